# Worker builders, the join and the parallel split, through a compiled C++17 client that
# includes lexiloom.hpp before <iostream>, <sstream>, <fstream> and <regex>: rows built on
# worker threads and joined in order, and every way a build can stop halfway.

wb_client <- function() load_client("worker_builders", makevars = "CXX_STD = CXX17")
wb <- function(fn, ...) client_call(wb_client(), fn, ...)

expected_rows <- function(n) {
  i <- seq_len(n) - 1
  out <- paste("row", i)
  out[i %% 7 == 3] <- NA
  out
}

held <- function() {
  invisible(gc())
  lexiloom_memory()[["bytes"]]
}

test_that("rows built on one or more workers join in order into either class", {
  n <- 20000
  want <- expected_rows(n)
  for (threads in c(1L, 2L, 3L)) {
    x <- wb("wb_build", n, threads, 0L, 0L)
    expect_true(is_charvec(x))
    expect_identical(x[seq_len(n)], want, label = paste(threads, "threads, charvec"))
    # The workers' blocks are adopted, not copied into one: at least one per part.
    expect_gte(lexiloom:::charvec_stats(x)$n_slices, threads)
    y <- wb("wb_build", n, threads, 1L, 0L)
    expect_true(is_charpack(y))
    expect_identical(y[seq_len(n)], want, label = paste(threads, "threads, charpack"))
    # The same through one join_finish, its copies on the same threads.
    x <- wb("wb_build", n, threads, 2L, 0L)
    expect_true(is_charvec(x))
    expect_identical(x[seq_len(n)], want, label = paste(threads, "threads, join_finish charvec"))
    y <- wb("wb_build", n, threads, 3L, 0L)
    expect_true(is_charpack(y))
    expect_identical(y[seq_len(n)], want, label = paste(threads, "threads, join_finish charpack"))
  }
  expect_identical(wb("wb_build", 0, 2L, 1L, 0L)[], character())
  expect_identical(wb("wb_build", 0, 2L, 3L, 0L)[], character())
})

test_that("join_finish gives what joins one by one and a finish give, on any thread count", {
  start <- held()
  i <- seq_len(5000) - 1
  want <- c("own 0", NA, "own 2", paste("row", seq_len(3000) - 1), rep(c(NA, ""), 25),
            enc2utf8(paste0("w2 row ", i, " \u00e9")), "after")
  for (kind in 0:1) {
    for (threads in c(1L, 2L, 4L)) {
      r <- wb("wb_join_finish", kind, threads)
      label <- paste("kind", kind, "on", threads, "threads")
      expect_identical(r[[1]][], want, label = label)
      expect_identical(r[[1]][], r[[2]][], label = label)
      expect_identical(Encoding(r[[1]][3054]), "UTF-8")
      expect_identical(is_charpack(r[[1]]), kind == 1L, label = label)
    }
  }
  r <- NULL
  expect_identical(held(), start)
})

test_that("join_finish checks its arguments before anything moves", {
  start <- held()
  messages <- c("lexiloom builder join_finish: worker builder 1 is NULL",
                "lexiloom builder join_finish: negative count",
                "lexiloom builder join_finish: kind must be LEXILOOM_FINISH_CHARVEC or LEXILOOM_FINISH_CHARPACK")
  for (what in 0:2) {
    r <- wb("wb_join_finish_error", what)
    expect_identical(r[[1]], messages[what + 1])
    expect_identical(r[[2]][], c("b", "w"))
  }
  r <- NULL
  expect_identical(held(), start)
})

test_that("a build stopped halfway leaks nothing and the account returns to its start", {
  start <- held()
  expect_error(wb("wb_build", 50000, 2L, 0L, 1L), "^worker 1 failed at row 37500$")
  expect_error(wb("wb_build", 50000, 2L, 1L, 2L), "^stopped between two joins$")
  expect_null(wb("wb_build", 50000, 2L, 0L, 3L))
  expect_error(wb("wb_build", 50000, 2L, 0L, 4L),
               "^lexiloom::worker_builder::append_views: invalid encoding or negative length$")
  expect_identical(held(), start)
  x <- wb("wb_build", 50000, 2L, 0L, 0L)
  expect_gt(held(), start)
  rm(x)
  expect_identical(held(), start)
})

test_that("builds, joins and every stop halfway hold under gctorture", {
  n <- 3000
  want <- expected_rows(n)
  start <- held()
  client <- wb_client()
  outcome <- function(fn, ...) tryCatch(client_call(client, fn, ...), error = conditionMessage)
  gctorture(TRUE)
  got <- list(
    charvec = outcome("wb_build", n, 2L, 0L, 0L),
    charpack = outcome("wb_build", n, 2L, 1L, 0L),
    join_finish_charvec = outcome("wb_build", n, 2L, 2L, 0L),
    join_finish_charpack = outcome("wb_build", n, 2L, 3L, 0L),
    thrown = outcome("wb_build", n, 2L, 0L, 1L),
    between_joins = outcome("wb_build", n, 2L, 1L, 2L),
    abandoned = outcome("wb_build", n, 2L, 0L, 3L)
  )
  gctorture(FALSE)
  expect_identical(got$charvec[seq_len(n)], want)
  expect_identical(got$charpack[seq_len(n)], want)
  expect_identical(got$join_finish_charvec[seq_len(n)], want)
  expect_identical(got$join_finish_charpack[seq_len(n)], want)
  expect_identical(got$thrown, "worker 1 failed at row 2250")
  expect_identical(got$between_joins, "stopped between two joins")
  expect_null(got$abandoned)
  got <- NULL
  expect_identical(held(), start)
})

test_that("the worker table answers bad calls with status codes; the join checks its input", {
  r <- wb("wb_edges")
  # OK, a faulty view (index 2), negative n, NULL builder, NULL array, too long a string.
  expect_identical(r[[1]], c(0L, 1L, 3L, 3L, 3L, 3L))
  expect_identical(r[[2]], 2)
  expect_identical(r[[3]], 3)
  expect_identical(r[[4]][], c("ab", NA, "cde", "ab", NA, "cde"))
  expect_error(wb("wb_join_null"), "^lexiloom builder join: the worker builder is NULL$")
})

test_that("the classifier says where text goes wrong and the code helper refuses it", {
  cases <- list(
    list(bytes = charToRaw("plain"), class = 0, at = 5, code = 254),
    list(bytes = charToRaw("caf\u00e9"), class = 1, at = 5, code = 1),
    list(bytes = as.raw(c(0x61, 0x62, 0xe9, 0x63)), class = 2, at = 2, code = -1),
    list(bytes = as.raw(c(0x61, 0xc3, 0xa9, 0xf0, 0x9f)), class = 2, at = 3, code = -1),
    list(bytes = as.raw(c(0x61, 0x00, 0x62)), class = 3, at = 1, code = -1),
    # A zero byte after an invalid one: the class and the offset are the zero byte's.
    list(bytes = as.raw(c(0xff, 0x61, 0x00)), class = 3, at = 2, code = -1),
    list(bytes = raw(0), class = 0, at = 0, code = 254)
  )
  for (case in cases) {
    expect_identical(wb("wb_classify", case$bytes), c(case$class, case$at, case$code),
                     label = paste(case$bytes, collapse = " "))
  }
})

test_that("guard keeps long messages whole and standard headers work after lexiloom.hpp", {
  # R itself cuts error messages at getOption("warning.length") (1000 by default).
  withr::local_options(warning.length = 8000)
  msg <- tryCatch(wb("wb_long_message", 6000), error = conditionMessage)
  expect_identical(nchar(msg), 6000L)
  expect_identical(wb("wb_std_headers"), "a+b+c closed")
})
