# lexiloom.hpp through a compiled C++17 client: reader forms over every kind of vector,
# the builder class, threads only where the reader allows them, and errors of both worlds
# ending a build with every destructor run.

cpp_client <- function() load_client("cpp_layer", makevars = "CXX_STD = CXX17")
cpp <- function(fn, ...) client_call(cpp_client(), fn, ...)

kinds_of <- function(words) {
  list(plain = words, charvec = as_charvec(words), charpack = as_charpack(words),
       wrapped = .Internal(wrap_meta(words, 0L, 0L)))
}

test_that("the reader's range, index and callback forms read every kind of vector", {
  set.seed(5)
  words <- c(vapply(sample(0:12, 1500, TRUE),
                    function(k) paste(sample(c(letters, "\u00e9"), k, TRUE), collapse = ""), ""),
             NA, "", "NA")
  words[sample(1500, 40)] <- NA
  idx <- c(0, 1502, 1501, 1500, 7, 7, 1200)
  for (kind in names(kinds <- kinds_of(words))) {
    x <- kinds[[kind]]
    for (k in 0:1) {
      expect_identical(cpp("kit_cpp_copy", x, k)[seq_along(words)], words, label = kind)
    }
    expect_identical(cpp("kit_cpp_pick", x, idx)[seq_along(idx)], words[idx + 1], label = kind)
    part <- words[701:1300]
    expect_identical(cpp("kit_cpp_count", x, 700, 600),
                     as.numeric(c(sum(is.na(part)), sum(nchar(part[!is.na(part)], "bytes")))),
                     label = kind)
  }
  expect_identical(length(cpp("kit_cpp_copy", character(0), 1L)), 0L)
})

test_that("parallel_for uses threads only for readers with concurrent access", {
  words <- rep(c("abc", "\u00e9t\u00e9", NA, ""), 5000)
  bytes <- sum(nchar(words[!is.na(words)], "bytes"))
  kinds <- kinds_of(words)
  expected_parts <- c(plain = 1, charvec = 4, charpack = 4, wrapped = 1)
  for (kind in names(kinds)) {
    expect_identical(cpp("kit_cpp_parallel_bytes", kinds[[kind]], 4L),
                     c(expected_parts[[kind]], bytes), label = kind)
  }
  expect_identical(cpp("kit_cpp_parallel_bytes", kinds$charvec, 1L), c(1, bytes))
})

test_that("append_utf8 stores what classifies as ASCII or UTF-8 and skips the rest", {
  texts <- list(charToRaw("abc"), charToRaw("\u00e9"), as.raw(0xff), as.raw(c(0x61, 0)), raw(0))
  out <- cpp("kit_cpp_utf8", texts)
  expect_identical(out[[2]], c(0L, 1L, 2L, 3L, 0L))
  expect_identical(out[[1]][1:3], c("abc", "\u00e9", ""))
  expect_identical(Encoding(out[[1]][1:3]), c("unknown", "UTF-8", "unknown"))
})

test_that("R errors, C++ exceptions and worker failures end a build cleanly", {
  before <- cpp("kit_cpp_destroyed")
  expect_error(cpp("kit_cpp_fail", "r", quote(stop("input vanished"))), "input vanished")
  expect_error(cpp("kit_cpp_fail", "cpp", NULL), "parser failed at row 3")
  expect_error(cpp("kit_cpp_fail", "bad", 1:3), "character vector")
  expect_error(cpp("kit_cpp_fail", "thread", quote(as_charvec(rep("a", 4000)))), "worker failed")
  # Every body's sentinel was destroyed before R saw the error.
  expect_identical(cpp("kit_cpp_destroyed") - before, 4L)
  # R's condition classes and handlers see the original R error.
  cond <- tryCatch(cpp("kit_cpp_fail", "r", quote(stop(structure(
    class = c("custom", "error", "condition"), list(message = "mine", call = NULL))))),
    custom = function(e) "caught custom")
  expect_identical(cond, "caught custom")
  expect_true(is_charvec(cpp("kit_cpp_fail", "none", NULL)))
})

test_that("lexiloom.hpp compiles as C++17 and C++20 with -Wall -Wextra -pedantic -Werror", {
  include <- system.file("include", package = "lexiloom")
  src <- tempfile(fileext = ".cpp")
  file.copy(test_path("client", "cpp_layer.cpp"), src)
  for (std in c("-std=c++17", "-std=c++20")) {
    out <- suppressWarnings(system2(
      "g++", c(std, "-Wall", "-Wextra", "-pedantic", "-Werror", "-O2", "-c",
               paste0("-isystem", shQuote(R.home("include"))), paste0("-I", shQuote(include)),
               shQuote(src), "-o", shQuote(tempfile(fileext = ".o"))),
      stdout = TRUE, stderr = TRUE))
    expect_null(attr(out, "status"), label = paste(c(std, out), collapse = "\n"))
  }
})
