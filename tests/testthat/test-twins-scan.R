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
    expect_no_twin_differences(run$ctype, run$rows, locale)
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

test_that("ll_grepl's mode follows the marks wherever they are, and each match runs as base's", {
  # Long enough for two threads' parts; the elements that decide the mode (the first UTF-8
  # one, a Latin-1 one, a bytes one, an ASCII one marked bytes) sit at each part's start,
  # after the text that is known, and in the last chunk. Some UTF-8 ones are invalid.
  n <- 40000
  base_s <- rep(c("ab 123abc x", "zz", "9a"), length.out = n)
  utf8 <- enc2utf8("\u00e9ab 123b ")
  bad <- twins_mark("ab \xff 456a ", "UTF-8")
  bytes <- twins_mark("ab\xe9 789c ", "bytes")
  latin1 <- twins_latin1("caf\u00e9 ab")
  put <- function(s, at, value) { s[at] <- value; s }
  inputs <- list(
    ascii = base_s,
    utf8_late = put(base_s, c(n - 1, n), c(utf8, bad)),
    utf8_then_bytes = put(put(base_s, c(3, 20001), utf8), c(20002, n), bytes),
    bytes_first = put(put(base_s, 1, bytes), c(2, 30000), utf8),
    ascii_marked_bytes = put(put(base_s, 5, twins_mark("ab", "bytes")), 10, c(utf8)),
    latin1 = put(put(base_s, 20001, latin1), c(7, 8, 9), c(utf8, bad, bad)),
    invalid = put(base_s, c(1, 20001:20006, n), bad),
    na = put(put(base_s, c(1, 20001, n), NA), 2, utf8)
  )
  calls <- list(
    fixed = function(f, x) f("ab", x, fixed = TRUE),
    perl = function(f, x) f("[0-9]{3}[a-c]+ ", x, perl = TRUE),
    no_jit = function(f, x) f("(*NO_JIT)[0-9]{3}[a-c]+ ", x, perl = TRUE),
    utf_in_pattern = function(f, x) f("(*UTF)b ", x, perl = TRUE)
  )
  for (input in names(inputs)) {
    s <- inputs[[input]]
    for (call in names(calls)) {
      want <- twins_outcome(function() calls[[call]](grepl, s))
      for (x in list(as_charpack(s), as_charvec(s))) {
        for (threads in 1:2) {
          got <- withr::with_options(list(lexiloom.threads = threads),
                                     twins_outcome(function() calls[[call]](ll_grepl, x)))
          expect_identical(got, want, label = paste(call, "on", input, threads, "threads"))
        }
      }
    }
  }
  x <- as_charpack(inputs$latin1)
  without_jit <- withr::with_options(list(PCRE_use_JIT = FALSE),
                                     twins_outcome(function() ll_grepl("b ", x, perl = TRUE)))
  expect_identical(without_jit, twins_outcome(function() grepl("b ", inputs$latin1, perl = TRUE)))
})
