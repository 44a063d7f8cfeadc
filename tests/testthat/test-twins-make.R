# The twins that make strings (ll_toupper, ll_tolower, ll_casefold, ll_substr, ll_substring,
# ll_strtrim, ll_trimws, ll_paste, ll_paste0, ll_sub, ll_gsub) against base R over the inputs and forms
# of helper-twins.R (and the padded strings of helper-twins-make.R), in a UTF-8 and in the
# C locale; then their result class,
# that they stay lazy and make no R string, thread counts, refusals and the memory account.

twins_make_in_locale <- function(locale) {
  child_value_in_locale(
    test_path("helper-twins.R"), "twins_run(twins_make_cases(), twins_make_inputs())", locale,
    setup = c(sprintf("source(%s)", deparse(normalizePath(test_path("helper-twins-make.R")))),
              "options(lexiloom.threads = 2L)"))
}

test_that("each string-making twin gives base's outcome on every input and form, in both locales", {
  for (locale in c("C.UTF-8", "C")) {
    run <- twins_make_in_locale(locale)
    expect_no_twin_differences(run$ctype, run$value, locale)
  }
})

test_that("the result is a charpack for a charpack input, else a charvec, and saves as compactly", {
  s <- c("Alpha ", " b\u00e9ta", NA, "")
  calls <- list(function(x) ll_toupper(x), function(x) ll_substr(x, 1, 3),
                function(x) ll_trimws(x), function(x) ll_substring(x, 1:8, 2),
                function(x) ll_strtrim(x, 4))
  for (call in calls) {
    expect_identical(lexiloom_info(call(as_charpack(s)))$class, "charpack")
    expect_identical(lexiloom_info(call(as_charvec(s)))$class, "charvec")
    expect_identical(lexiloom_info(call(s))$class, "charvec")
  }
  big <- as_charpack(sprintf("  row %d d\u00e9j\u00e0  ", seq_len(2e4)))
  out <- ll_trimws(big)
  expect_identical(lexiloom_info(out)$state, "filled")
  back <- unserialize(serialize(out, NULL))
  expect_identical(lexiloom_info(back)$class, "charpack")
  expect_identical(back, trimws(as.character(big)))
  expect_lt(length(serialize(out, NULL)), 1.1 * length(serialize(big, NULL)))
  # paste: the first lazy argument decides, whatever comes before it.
  expect_identical(lexiloom_info(ll_paste(1:2, "a", as_charpack(s), as_charvec(s)))$class,
                   "charpack")
  expect_identical(lexiloom_info(ll_paste0(s, as_charvec(s), as_charpack(s)))$class, "charvec")
  expect_identical(lexiloom_info(ll_paste0(as_charpack(s), collapse = "+"))$class, "charpack")
})

test_that("the twins leave lazy inputs lazy, give lazy results and make no R string", {
  calls <- list(
    "ll_toupper(x)" = function(x) ll_toupper(x),
    "ll_tolower(x)" = function(x) ll_tolower(x),
    "ll_substr(x, 3, 9)" = function(x) ll_substr(x, 3, 9),
    "ll_substring(x, 2)" = function(x) ll_substring(x, 2),
    "ll_strtrim(x, c(7, 30))" = function(x) ll_strtrim(x, c(7, 30)),
    "ll_trimws(x)" = function(x) ll_trimws(x),
    "ll_paste0(x, \"-\", x)" = function(x) ll_paste0(x, "-", x),
    "ll_paste(x, 1:3, collapse = \"\")" = function(x) ll_paste(x, 1:3, collapse = ""),
    "ll_gsub(\"\u00e9\", \"e\", x, fixed = TRUE)" = function(x) {
      ll_gsub("\u00e9", "e", x, fixed = TRUE)
    },
    "ll_sub(\"(\\\\d+) (d)\", \"\\\\U\\\\2\\\\1\", x, perl = TRUE)" = function(x) {
      ll_sub("(\\d+) (d)", "\\U\\2\\1", x, perl = TRUE)
    }
  )
  for (class in c("charpack", "charvec")) {
    for (name in names(calls)) {
      x <- twins_fresh(1e5, class)
      state <- lexiloom_info(x)$state
      invisible(gc())
      before <- gc()[2, 1]
      out <- calls[[name]](x)
      grown <- gc()[2, 1] - before
      # A charpack result's payload lives on R's heap; one R string per element would take
      # over 700,000 cells more.
      payload <- if (is_charpack(out)) length(lexiloom:::charpack_payload(out)) / 8 else 0
      expect_lt(grown - payload, 5000, label = paste(name, "on a", class))
      expect_identical(lexiloom_info(x)$state, state, label = paste(name, "on a", class))
      expect_identical(lexiloom_info(out)$class, class, label = paste(name, "on a", class))
      expect_false(lexiloom_info(out)$is_materialized, label = paste(name, "on a", class))
    }
  }
})

test_that("results of many megabytes come out whole and in order, on one thread and on two", {
  # About 21 MB of result: its builders' blocks grow to their largest, several per thread,
  # and a worker's come from the main thread's supply until it runs dry. Two strings in the
  # worker's half are longer than a supplied block and take blocks of their own.
  # An ordinary vector's views are taken on the main thread, in more than one round.
  s <- sprintf("%06d %s\u00e9", seq_len(3e5), strrep("Ab-", 20))
  s[c(2e5, 2.9e5)] <- strrep("long\u00e9", 7e4)
  want <- toupper(s)
  inputs <- list(charpack = as_charpack(s), charvec = as_charvec(s), plain = s)
  for (input in names(inputs)) {
    class <- if (input == "charpack") "charpack" else "charvec"
    for (threads in 1:2) {
      out <- withr::with_options(list(lexiloom.threads = threads), ll_toupper(inputs[[input]]))
      label <- sprintf("a %s on %d thread(s)", input, threads)
      expect_identical(lexiloom_info(out)$class, class, label = label)
      expect_identical(out[], want, label = label)
    }
  }
})

test_that("ll_strtrim counts every code point as wide as strtrim does in this session", {
  skip_if_not(isTRUE(l10n_info()[["UTF-8"]]), "not a UTF-8 locale")
  # Each character before "ab", cut at 1 and at 2 columns: a wrong width for any code point
  # (or a wrong decoding of its bytes) shows.
  s <- paste0(intToUtf8(c(1:0xD7FF, 0xE000:0x10FFFF), multiple = TRUE), "ab")
  width <- rep_len(1:2, length(s))
  out <- ll_strtrim(as_charpack(s), width)
  want <- strtrim(s, width)
  expect_identical(as.character(out), want)
  expect_identical(Encoding(out), Encoding(want))
})

test_that("ll_strtrim hands the call to base R where the session's widths are not the table's", {
  key <- paste(lexiloom:::strtrim_locale(), Sys.getlocale("LC_CTYPE"))
  checked <- lexiloom:::strtrim_checked
  # This session's locale agrees with the table (the differential tables rely on it)...
  expect_true(lexiloom:::strtrim_widths_hold(lexiloom:::strtrim_locale()))
  expect_true(checked[[key]])
  x <- as_charpack(c("\u4e2d\u6587", "abc", NA))
  out <- ll_strtrim(x, 2)
  expect_identical(lexiloom_info(x)$state, "filled")
  # ...and one that does not (as East Asian locales widen characters of ambiguous width)
  # has base answer: the lazy input is read through R's strings, the result the same.
  assign(key, FALSE, envir = checked)
  withr::defer(assign(key, TRUE, envir = checked))
  expect_identical(ll_strtrim(x, 2), out)
  expect_identical(lexiloom_info(x)$state, "materialized")
  expect_identical(lexiloom_info(ll_strtrim(x, 2))$class, "charpack")
})

test_that("every string-making twin gives the same result with 1, 2, 3 and 7 threads", {
  # 50,000 elements: up to three parts of at least 16,384.
  s <- twins_make_inputs()$many[seq_len(5e4)]
  forms <- list(plain = s, charvec = as_charvec(s), charpack = as_charpack(s),
                subset = as_charpack(rev(s))[rev(seq_along(s))])
  for (case in twins_make_cases()) {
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

test_that("a result abandoned on a worker's fault leaves the memory account where it was", {
  withr::local_options(lexiloom.threads = 2L)
  s <- c(sprintf("row %d \u00e9", seq_len(2e5)), twins_mark("caf\xe9", "bytes"))
  for (x in list(as_charpack(s), as_charvec(s))) {
    invisible(gc())
    before <- lexiloom_memory()[["bytes"]]
    expect_error(ll_toupper(x), "translating strings with \"bytes\" encoding is not allowed")
    invisible(gc())
    expect_identical(lexiloom_memory()[["bytes"]], before)
  }
})

test_that("modes the string-making twins cannot reproduce exactly are refused, naming the argument", {
  x <- as_charpack(c(" a ", "b\u00a0"))
  expect_error(ll_gsub("a", "b", x), "`fixed = FALSE, perl = FALSE` is not supported by ll_gsub()",
               fixed = TRUE, class = "lexiloom_error_argument")
  # A logical NA: no flag before R 4.5, base's own error from then on.
  if (getRversion() < "4.5.0") {
    expect_error(ll_sub("a", "b", x, fixed = NA), "`fixed = FALSE, perl = FALSE`", fixed = TRUE,
                 class = "lexiloom_error_argument")
  } else {
    expect_error(ll_sub("a", "b", x, fixed = NA), "NA in coercion to boolean", fixed = TRUE)
  }
  expect_error(ll_trimws(x, whitespace = "[\\h\\v]"),
               "`whitespace = \"[\\\\h\\\\v]\"` is not supported by ll_trimws()", fixed = TRUE,
               class = "lexiloom_error_argument")
  expect_identical(lexiloom_info(x)$state, "filled")
})

test_that("a result string beyond 2^31 - 1 bytes is base's error", {
  skip_if_not(identical(Sys.getenv("LEXILOOM_LARGE_TESTS"), "true"),
              "large tests run only with LEXILOOM_LARGE_TESTS=true")
  x <- strrep("a", 2^30)
  expect_error(ll_paste0(x, x), "result would exceed 2^31-1 bytes", fixed = TRUE)
  expect_error(ll_paste(c("a", x), collapse = x), "result would exceed 2^31-1 bytes", fixed = TRUE)
})

test_that("the string-making twins agree with base under gctorture, on two threads", {
  out <- run_child_r(c(
    sprintf("source(%s)", deparse(normalizePath(test_path("helper-twins.R")))),
    sprintf("source(%s)", deparse(normalizePath(test_path("helper-twins-make.R")))),
    "options(lexiloom.threads = 2L)",
    "inputs <- twins_make_inputs()[c('named', 'spaced')]",
    "forms <- twins_forms[c('plain', 'charpack', 'charvec_subset')]",
    "names <- c('toupper(x)', 'substr(x, recycled, NA)', 'substring(x, 1:3, 3:5)', 'trimws(x)',",
    "           'strtrim(x, recycled)',",
    "           'paste(x, 1:3, NA, sep = \"-\")', 'paste0(x, \"a\", collapse = utf8)',",
    "           'gsub(ascii, ascii, x, fixed)', 'gsub(groups, x, perl)', 'gsub(bad, x, perl)',",
    "           'gsub(bytes, x, fixed)')",
    "cases <- Filter(function(case) case$name %in% names, twins_make_cases())",
    "invisible(twins_run(cases, inputs, forms))",
    "gctorture(TRUE)",
    "rows <- twins_run(cases, inputs, forms)",
    "gctorture(FALSE)",
    "cat(sprintf('%s on %s (%s): %s', rows$case, rows$input, rows$form, rows$diff), sep = '\\n')",
    "cat('done', length(cases), nrow(rows), '\\n')"
  ))
  expect(identical(out[length(out)], "done 11 0 "), paste(out, collapse = "\n"))
})
