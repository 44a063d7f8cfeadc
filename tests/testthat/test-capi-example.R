# The example client package shipped in inst/examples/lexiloomclient is built, installed
# into a temporary library and used, exactly as a package author would, so that it keeps
# working with the header and the C interface it demonstrates.
#
# The client is loaded by the name its own DESCRIPTION gives, read at run time: it is built
# by the test, not a dependency of lexiloom, so no literal library() or loadNamespace() call
# names it (R CMD check asks that every package a test loads by name be declared).

example_src <- function() {
  src <- system.file("examples", "lexiloomclient", package = "lexiloom")
  skip_if(src == "", "the example client is not installed")
  src
}

example_pkg <- function() unname(read.dcf(file.path(example_src(), "DESCRIPTION"))[1, "Package"])

example_lib <- local({
  lib <- NULL
  function() {
    if (!is.null(lib)) return(lib)
    src <- example_src()
    build <- tempfile("lexiloomclient-")
    lib_dir <- file.path(build, "lib")
    dir.create(lib_dir, recursive = TRUE)
    file.copy(src, build, recursive = TRUE)
    makevars <- file.path(build, "Makevars")
    writeLines(c("CFLAGS = -O2 -Wall -Wextra -pedantic"), makevars)
    out <- withr::with_envvar(
      c(R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep),
        R_MAKEVARS_USER = makevars),
      system2(file.path(R.home("bin"), "R"),
              c("CMD", "INSTALL", paste0("--library=", shQuote(lib_dir)),
                shQuote(file.path(build, "lexiloomclient"))),
              stdout = TRUE, stderr = TRUE))
    status <- attr(out, "status")
    if (!is.null(status) && status != 0) {
      stop("installing the example client failed:\n", paste(out, collapse = "\n"))
    }
    expect_identical(compiler_warnings(out), character(0))
    loadNamespace(example_pkg(), lib.loc = lib_dir)
    lib <<- lib_dir
    lib
  }
})

example_fn <- function(name) {
  example_lib()
  getExportedValue(example_pkg(), name)
}

test_that("the example splits a text buffer into a charvec of its lines", {
  lines_charvec <- example_fn("lines_charvec")
  text <- "alpha\nbeta\r\n\nNA\ngamma \u00e9\n"
  x <- lines_charvec(text, na = "NA")
  expect_true(is_charvec(x))
  expect_false(lexiloom:::charvec_stats(x)$materialized)
  expect_identical(x[1:5], c("alpha", "beta", "", NA, "gamma \u00e9"))
  expect_identical(Encoding(x[[5]]), "UTF-8")
  expect_identical(lines_charvec(charToRaw(text))[4], "NA")
  expect_identical(length(lines_charvec(raw(0))), 0L)
  expect_identical(lines_charvec("no newline")[1], "no newline")
})

test_that("the example fills charpacks from views and from slices alike", {
  lines_charpack <- example_fn("lines_charpack")
  text <- paste0(c("one", "", "NA", "fo\u00fcr", strrep("x", 300)), "\n", collapse = "")
  expected <- c("one", "", NA, "fo\u00fcr", strrep("x", 300))
  for (slices in c(FALSE, TRUE)) {
    x <- lines_charpack(text, na = "NA", slices = slices)
    expect_true(is_charpack(x))
    expect_identical(lexiloom:::charpack_state(x), "filled")
    expect_identical(x[seq_along(x)], expected)
  }
})

test_that("the example reads every kind of character vector alike through resolve", {
  lines_charvec <- example_fn("lines_charvec")
  lines_charpack <- example_fn("lines_charpack")
  text_summary <- example_fn("text_summary")
  set.seed(2)
  words <- vapply(sample(0:40, 3000, replace = TRUE),
                  function(k) paste(sample(c(letters, "\u00e9"), k, replace = TRUE),
                                    collapse = ""), "")
  text <- paste0(words, "\n", collapse = "")
  plain <- enc2utf8(words)
  kinds <- list(
    plain = plain,
    charvec = lines_charvec(text),
    charpack_views = lines_charpack(text),
    charpack_slices = lines_charpack(text, slices = TRUE),
    wrapped = .Internal(wrap_meta(plain, 0L, 0L))
  )
  summaries <- lapply(kinds, text_summary)
  fields <- c("length", "na", "empty", "ascii", "bytes", "hash")
  for (kind in names(kinds)) {
    expect_identical(summaries[[kind]][fields], summaries$plain[fields], label = kind)
  }
  expect_identical(summaries$plain$length, 3000)
  expect_identical(summaries$plain$bytes, sum(as.numeric(nchar(words, type = "bytes"))))
  expect_identical(summaries$plain$empty, as.numeric(sum(words == "")))
  # lexiloom's own vectors are read as views, not materialized.
  expect_false(lexiloom_info(kinds$charvec)$is_materialized)
  expect_identical(lexiloom:::charpack_state(kinds$charpack_views), "filled")
  expect_true(summaries$charvec$concurrent_access)
  expect_false(summaries$plain$concurrent_access)
  # One changed element changes the hash; an NA differs from the string "NA".
  changed <- plain
  changed[1500] <- paste0(changed[1500], "!")
  expect_false(identical(text_summary(changed)$hash, summaries$plain$hash))
  expect_false(identical(text_summary(NA_character_)$hash, text_summary("NA")$hash))
  expect_identical(text_summary(c("a", NA))$na, 1)
})

test_that("the example reads a file's column into a charpack or a charvec", {
  read_column <- example_fn("read_column")
  f <- withr::local_tempfile()
  rows <- c("id\tname\tnote", "1\talpha\tx", "2\tNA\ty", "3\t\u00e9t\u00e9\r", "4", "5\t\t",
            paste0("6\t", strrep("z", 70000)))
  writeBin(charToRaw(paste0(rows, "\n", collapse = "")), f)
  expected <- c("alpha", NA, "\u00e9t\u00e9", NA, "", strrep("z", 70000))
  for (into in c("charpack", "charvec")) {
    x <- read_column(f, 2, into = into)
    expect_true(if (into == "charpack") is_charpack(x) else is_charvec(x))
    expect_identical(x[seq_along(expected)], expected, label = into)
    expect_identical(Encoding(x[c(1, 3)]), c("unknown", "UTF-8"))
  }
  expect_identical(read_column(f, 3, skip = 0, na = NULL)[1:3], c("note", "x", "y"))
  expect_identical(read_column(f, 1, skip = 0)[1:2], c("id", "1"))
  writeBin(c(charToRaw("h\nok\nbad\xff\n"), as.raw(c(0x61, 0, 0x0a))), f)
  expect_error(read_column(f, 1), "line 3: the field is not UTF-8")
  writeBin(c(charToRaw("h\nok\n"), as.raw(c(0x61, 0, 0x0a))), f)
  expect_error(read_column(f, 1), "line 3: the field holds a zero byte")
  expect_error(read_column(file.path(tempdir(), "no-such-file"), 1), "cannot open")
})

test_that("the example's C++ routines read any vector and use threads only where allowed", {
  count_containing <- example_fn("count_containing")
  longest <- example_fn("longest")
  words <- rep(c("apple", "banana", NA, "cherry", "\u00e9clair"), 4000)
  expected <- sum(grepl("an", words[!is.na(words)], fixed = TRUE))
  for (x in list(words, as_charvec(words), as_charpack(words))) {
    n <- count_containing(x, "an", threads = 3L)
    expect_identical(as.numeric(n), as.numeric(expected))
    expect_identical(attr(n, "parts"), if (is_charvec(x) || is_charpack(x)) 3L else 1L)
  }
  expect_identical(longest(as_charpack(c("a", NA, "\u00e9\u00e9\u00e9", "bcd")))[1], "\u00e9\u00e9\u00e9")
  expect_identical(length(longest(c(NA_character_, NA))), 0L)
})

test_that("the example's parallel reader reads quoted CSV fields on any number of threads", {
  read_csv_column <- example_fn("read_csv_column")
  f <- withr::local_tempfile()
  set.seed(21)
  n <- 30000
  words <- c("plain", "with, comma", "say \"hi\"", "\u00e9t\u00e9", "", NA)
  pick <- sample(words, n, TRUE)
  quote_it <- function(w) {
    ifelse(is.na(w), "", ifelse(grepl("[,\"]", w) | w == "",
                                paste0("\"", gsub("\"", "\"\"", w), "\""), w))
  }
  ends <- sample(c("\n", "\r\n"), n, TRUE)
  writeBin(charToRaw(enc2utf8(paste0("id,text\n",
    paste0(seq_len(n), ",", quote_it(pick), ends, collapse = "")))), f)
  for (threads in c(1L, 2L, 4L)) {
    for (into in c("charpack", "charvec")) {
      x <- read_csv_column(f, 2, into = into, threads = threads)
      expect_identical(x[seq_len(n)], pick, label = paste(into, threads))
    }
  }
  expect_identical(read_csv_column(f, 1, threads = 2L)[c(1, n)], c("1", as.character(n)))
  expect_identical(read_csv_column(f, 3)[1:2], c(NA_character_, NA_character_))
  # Errors name the line of the file and the byte (1-based) where the field goes wrong,
  # also when the bad line is in the second thread's part.
  bad_at <- function(line_text, at_row = 25000) {
    bad <- if (is.raw(line_text)) line_text else charToRaw(line_text)
    before <- paste0("id,text\n", strrep("1,ok\n", at_row - 1))
    writeBin(c(charToRaw(before), bad, charToRaw(strrep("\n1,ok", 30000 - at_row)),
               as.raw(0x0a)), f)
    offset <- nchar(before, "bytes")
    list(line = at_row + 1, offset = offset)
  }
  cases <- list(
    list(row = as.raw(c(0x31, 0x2c, 0x61, 0xff)), at = 4, what = "the field is not UTF-8"),
    # "a""b<NUL>": the offset counts the doubled quote as the two bytes it is in the file.
    list(row = as.raw(c(0x31, 0x2c, 0x22, 0x61, 0x22, 0x22, 0x62, 0x00, 0x22)), at = 8,
         what = "the field holds a zero byte"),
    list(row = "1,\"open", at = 3, what = "a quoted field is not closed on its line"),
    list(row = "1,\"x\"y", at = 6, what = "text follows a closing quote"),
    list(row = "1,a\"b", at = 4, what = "a double quote inside an unquoted field")
  )
  for (case in cases) {
    where <- bad_at(case$row)
    for (threads in c(1L, 2L)) {
      expect_error(read_csv_column(f, 2, threads = threads),
                   sprintf("^line %d, byte %d: %s$", where$line, where$offset + case$at, case$what),
                   label = case$what)
    }
  }
  expect_error(read_csv_column(file.path(tempdir(), "no-such-file"), 1), "cannot open")
})
