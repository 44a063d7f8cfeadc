# The scanning twins (ll_is.na, ll_nzchar, ll_nchar, ll_startsWith, ll_endsWith, ll_grepl)
# against base R, over the inputs and forms of helper-twins.R, in a UTF-8 and in the C
# locale; then that they leave lazy vectors lazy and make no R string, and what they refuse.

# Runs `cases` (the name of a list in helper-twins.R) in a child R process under `locale`,
# with two threads; returns the rows of twins_run().
twins_in_locale <- function(locale, cases = "twins_scan_cases") {
  run <- child_value_in_locale(test_path("helper-twins.R"), sprintf("twins_run(%s)", cases),
                               locale, setup = "options(lexiloom.threads = 2L)")
  list(ctype = run$ctype, rows = run$value)
}

test_that("each scanning twin gives base's outcome on every input and form, in both locales", {
  for (locale in c("C.UTF-8", "C")) {
    run <- twins_in_locale(locale)
    expect_identical(run$ctype, locale)
    bad <- run$rows
    expect_identical(nrow(bad), 0L, label = paste(
      c(locale, utils::head(sprintf("%s on %s (%s): %s", bad$case, bad$input, bad$form, bad$diff),
                            20)), collapse = "\n"))
  }
})

test_that("the scanning twins leave lazy vectors lazy and make no R string", {
  for (class in c("charpack", "charvec")) {
    for (name in names(twins_lazy_calls)) {
      x <- twins_fresh(1e5, class)
      state <- lexiloom_info(x)$state
      growth <- twins_heap_growth(twins_lazy_calls[[name]], x)
      expect_identical(growth$state, state, label = paste(name, "on a", class))
      # One R string per element would take over 700,000 cells.
      expect_lt(growth$extra_cells, 5000, label = paste(name, "on a", class))
    }
  }
})

test_that("modes the twins cannot reproduce exactly are refused, naming the argument", {
  x <- as_charpack(c("apple", "b\u00e9"))
  refusals <- list(
    list(quote(ll_grepl("a", x)), "`fixed = FALSE, perl = FALSE` is not supported by ll_grepl()"),
    list(quote(ll_grepl("a", x, perl = 0)), "`fixed = FALSE, perl = FALSE`"),
    list(quote(ll_nchar(x, "width")), "`type = \"width\"` is not supported by ll_nchar()"),
    list(quote(ll_nchar(x, "w")), "`type = \"width\"`")
  )
  for (r in refusals) {
    expect_error(eval(r[[1]]), r[[2]], fixed = TRUE, class = "lexiloom_error_argument")
  }
  expect_identical(lexiloom_info(x)$state, "filled")
})

test_that("PCRE2's match errors are base's warnings, element by element", {
  s <- c("ok", paste0(strrep("a", 30), "b"), "aaa")
  for (x in list(s, as_charpack(s))) {
    got <- twins_outcome(function() ll_grepl("^(a+)+$", x, perl = TRUE))
    want <- twins_outcome(function() grepl("^(a+)+$", s, perl = TRUE))
    expect_identical(got, want)
  }
  expect_match(unlist(want$warnings), "match limit exceeded", all = FALSE)
})

test_that("the scanning twins agree with base under gctorture, on two threads", {
  out <- run_child_r(c(
    sprintf("source(%s)", deparse(normalizePath(test_path("helper-twins.R")))),
    "options(lexiloom.threads = 2L)",
    "inputs <- twins_inputs()['named']",
    "forms <- twins_forms[c('charpack', 'charvec_subset')]",
    "names <- c('is.na(x)', 'nzchar(x)', 'nchar(x)', 'startsWith(x, utf8)', 'endsWith(x, ascii)',",
    "           'grepl(utf8, x, fixed)', 'grepl(utf8, x, perl)', 'grepl(bad, x, perl)')",
    "cases <- Filter(function(case) case$name %in% names, twins_scan_cases)",
    "invisible(twins_run(cases, inputs, forms))",
    "gctorture(TRUE)",
    "rows <- twins_run(cases, inputs, forms)",
    "gctorture(FALSE)",
    "cat(sprintf('%s on %s (%s): %s', rows$case, rows$input, rows$form, rows$diff), sep = '\\n')",
    "cat('done', nrow(rows), '\\n')"
  ))
  expect(identical(out[length(out)], "done 0 "), paste(out, collapse = "\n"))
})

test_that("ll_is.na finds NA at every position of its 64-element runs and of each thread's part", {
  # Long enough for two threads' parts (a part needs 2^20 elements); NA at run edges, in a
  # run of NA, at each part's edges and in the tail that no run covers.
  n <- 2^21 + 100
  s <- rep(c("a", "bb", "\u00e9"), length.out = n)
  at <- c(1, 2, 63, 64, 65, 128, 129, 130:200, 2^20 - 1, 2^20, 2^20 + 1, 2^20 + 2, n - 1, n)
  s[at] <- NA
  for (x in list(as_charpack(s), as_charvec(s))) {
    for (threads in 1:2) {
      old <- options(lexiloom.threads = threads)
      expect_identical(ll_is.na(x), is.na(s))
      expect_identical(ll_is.na(x[at[3]:n]), is.na(s[at[3]:n]))
      options(old)
    }
  }
  short <- c(NA, "a", NA)
  expect_identical(ll_is.na(as_charpack(short)), is.na(short))
  expect_identical(ll_is.na(character()), logical())
})
