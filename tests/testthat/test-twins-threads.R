# The thread policy (lexiloom_threads()) and results that do not depend on the thread count.

test_that("lexiloom_threads() follows the option, then the environment variable, then the machine", {
  withr::local_envvar(c(`_R_CHECK_LIMIT_CORES_` = "", LEXILOOM_THREADS = ""))
  withr::local_options(lexiloom.threads = NULL)
  default <- lexiloom_threads()
  expect_true(is.integer(default) && default >= 1L && default <= 2L)
  withr::with_envvar(c(LEXILOOM_THREADS = "5"), expect_identical(lexiloom_threads(), 5L))
  withr::with_options(list(lexiloom.threads = 3), {
    expect_identical(lexiloom_threads(), 3L)
    withr::with_envvar(c(LEXILOOM_THREADS = "5"), expect_identical(lexiloom_threads(), 3L))
    withr::with_envvar(c(`_R_CHECK_LIMIT_CORES_` = "TRUE"), expect_identical(lexiloom_threads(), 2L))
    withr::with_envvar(c(`_R_CHECK_LIMIT_CORES_` = "false"), expect_identical(lexiloom_threads(), 3L))
  })
})

test_that("bad thread counts are errors naming the option or the variable", {
  withr::local_envvar(c(LEXILOOM_THREADS = ""))
  bad_options <- list(0, 1.5, -1, NA, "2", c(1, 2), 2000)
  for (value in bad_options) {
    withr::with_options(list(lexiloom.threads = value), expect_error(
      lexiloom_threads(), "^`options\\(lexiloom.threads\\)` must be a whole number between 1 and 1024",
      class = "lexiloom_error_argument"))
  }
  withr::local_options(lexiloom.threads = NULL)
  for (value in c("zero", "0", "2.5", " ")) {
    withr::with_envvar(c(LEXILOOM_THREADS = value), expect_error(
      lexiloom_threads(), "^`LEXILOOM_THREADS` must be a whole number between 1 and 1024",
      class = "lexiloom_error_argument"))
  }
})

test_that("every twin gives the same result with 1, 2, 3 and 7 threads", {
  s <- twins_inputs()$many
  forms <- list(plain = s, charvec = as_charvec(s), charpack = as_charpack(s),
                subset = as_charpack(rev(s))[rev(seq_along(s))])
  for (case in twins_cases) {
    twin <- getExportedValue("lexiloom", case$twin)
    for (form in names(forms)) {
      outcomes <- lapply(c(1L, 2L, 3L, 7L), function(n) {
        withr::with_options(list(lexiloom.threads = n),
                            twins_outcome(function() case$call(twin, forms[[form]])))
      })
      for (k in 2:4) expect_identical(outcomes[[k]], outcomes[[1]], label = paste(case$name, form))
    }
  }
})
