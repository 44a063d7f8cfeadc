# The string builder through a compiled client: contents and codes in both finishes for
# every way of appending, misuse errors, and an R error in the middle of a build.

build <- function(texts, codes, batch, kind) {
  client_call(load_client("builder"), "kit_build", texts, as.integer(codes),
              as.integer(batch), as.integer(kind))
}

test_that("appends in any batch size finish into equal charvecs and charpacks", {
  set.seed(3)
  n <- 5000
  words <- vapply(sample(0:30, n, replace = TRUE),
                  function(k) paste(sample(c(letters, "\u00e9", "\u20ac"), k, TRUE), collapse = ""), "")
  words[sample(n, 3)] <- c(strrep("long", 70000), strrep("\u00e9", 40000), "")
  na <- sample(n, 200)
  texts <- lapply(words, charToRaw)
  texts[na] <- list(NULL)
  codes <- ifelse(vapply(words, function(w) all(charToRaw(w) < 0x80), TRUE, USE.NAMES = FALSE),
                254L, 1L)
  codes[na] <- 1L # an NA pointer makes the element NA whatever its code
  expected <- words
  expected[na] <- NA
  for (batch in c(1, 7, n)) {
    v <- build(texts, codes, batch, 0)
    p <- build(texts, codes, batch, 1)
    expect_true(is_charvec(v))
    expect_identical(lexiloom_info(p)$state, "filled")
    expect_identical(v[seq_len(n)], expected, label = paste("charvec, batch", batch))
    expect_identical(p[seq_len(n)], expected, label = paste("charpack, batch", batch))
  }
  enc <- Encoding(v[seq_len(n)][-na])
  expect_identical(enc, ifelse(codes[-na] == 1L, "UTF-8", "unknown"))
  for (kind in 0:1) expect_identical(length(build(list(), integer(0), 1, kind)), 0L)
})

test_that("builders fed in turn keep their own elements", {
  x <- client_call(load_client("builder"), "kit_build_two", 3000)
  expect_identical(x[[1]][1:3000], paste0("a", 0:2999))
  expect_identical(x[[2]][1:6000], paste0("b", 0:5999))
})

test_that("misuse is an R error that names the builder's step", {
  misuse <- function(what) client_call(load_client("builder"), "kit_builder_misuse", what)
  cases <- c(
    code = "lexiloom builder append: invalid encoding at index 1",
    length = "lexiloom builder append: negative length at index 0",
    null = "lexiloom builder append: input arrays must not be NULL",
    negative = "lexiloom builder append: negative length",
    kind = "lexiloom builder finish: kind must be",
    after_finish = "lexiloom builder append: the builder was already finished or abandoned",
    twice = "lexiloom builder finish: the builder was already finished or abandoned",
    abandoned = "lexiloom builder length: the builder was already finished or abandoned",
    not_builder = "lexiloom builder length: not a lexiloom builder",
    huge = "a string of 3000000000 bytes is longer than R strings can be"
  )
  for (what in names(cases)) {
    expect_error(misuse(what), cases[[what]], fixed = TRUE, label = what)
  }
})

test_that("a failed batch leaves nothing behind, whatever blocks it had started", {
  client <- load_client("builder")
  for (kind in 0:1) for (big in c(10, 5000, 300000)) {
    out <- client_call(client, "kit_build_after_failed_batch", big, kind)
    expect_identical(out[[1]][seq_along(out[[1]])], c("a", "b"),
                     label = paste("kind", kind, "big", big))
    expect_identical(conditionMessage(out[[2]]),
                     "lexiloom builder append: invalid encoding at index 2")
  }
})

test_that("the memory account follows a builder's columns and blocks to their end", {
  client <- load_client("builder")
  n <- 4097 # just past a doubling of the columns: the store keeps no spare records
  texts <- rep(list(charToRaw("a")), n)
  gc()
  base <- lexiloom_memory()[["bytes"]]
  v <- build(texts, rep(254L, n), 7, 0)
  held <- lexiloom_memory()[["bytes"]] - base
  expect_gte(held, 13 * n + n)
  expect_lt(held, 13 * n * 1.25)
  rm(v)
  gc()
  expect_identical(lexiloom_memory()[["bytes"]], base)
  p <- build(texts, rep(254L, n), 7, 1)
  expect_identical(lexiloom_memory()[["bytes"]], base)
  out <- client_call(client, "kit_build_after_failed_batch", 300000, 0)
  rm(out)
  gc()
  expect_identical(lexiloom_memory()[["bytes"]], base)
})

test_that("an R error in the middle of a build leaves the builder to the collector", {
  client <- load_client("builder")
  for (kind in 0:1) {
    expect_error(client_call(client, "kit_build_interrupted", 20000, quote(stop("parser gave up")),
                             kind), "parser gave up")
    gc()
    x <- client_call(client, "kit_build_interrupted", 3, quote(invisible()), kind)
    expect_identical(x[1:3], c("row 0", "row 1", "row 2"))
  }
})

test_that("building, finishing and an interrupted build survive gctorture", {
  client <- getLoadedDLLs()[[load_client("builder")]][["path"]]
  out <- run_child_r(c(
    "suppressPackageStartupMessages(library(lexiloom))",
    sprintf("dll <- dyn.load(%s)[['name']]", deparse(client)),
    "words <- c(paste0('w', 1:150), paste0('\\u00e9', 1:150))",
    "texts <- lapply(words, charToRaw); texts[c(5, 200)] <- list(NULL)",
    "expected <- words; expected[c(5, 200)] <- NA",
    "codes <- rep(c(254L, 1L), each = 150)",
    "ok <- logical(0)",
    "gctorture(TRUE)",
    "for (kind in 0:1) for (batch in c(1L, 50L)) {",
    "  x <- .Call('kit_build', texts, codes, batch, kind, PACKAGE = dll)",
    "  ok <- c(ok, identical(x[seq_along(x)], expected))",
    "  e <- tryCatch(.Call('kit_build_interrupted', 40, quote(stop('halt')), kind, PACKAGE = dll),",
    "                error = conditionMessage)",
    "  ok <- c(ok, identical(e, 'halt'))",
    "}",
    "gctorture(FALSE)",
    "cat(ok, '\\n')"
  ))
  expect_identical(tail(out, 1), paste(c(rep("TRUE", 8), ""), collapse = " "))
})

# Every code at the lengths where the byte copy changes (and around the shortest, inline
# appends' limit of 32 bytes), each also as NA by its pointer and by its code, shuffled, and
# enough of them to fill several blocks; with the strings base R makes of the same bytes.
builder_fixture <- function() {
  set.seed(11)
  codes <- c(0L, 1L, 2L, 3L, 100L, 254L, 255L)
  marks <- c("unknown", "UTF-8", "latin1", "bytes", "UTF-8", "unknown", NA)
  cases <- expand.grid(len = c(0:4, 7:9, 15:17, 31:33, 64, 300), code = seq_along(codes),
                       copy = 1:6)
  cases <- cases[sample(nrow(cases)), ]
  text_of <- function(len, code) {
    if (codes[code] %in% c(0L, 1L, 100L)) {
      # UTF-8, an "\u00e9" (two bytes) at every other position
      bytes <- rep_len(as.raw(c(0x61, 0xc3, 0xa9)), len)
      if (len > 0 && bytes[len] == as.raw(0xc3)) bytes[len] <- as.raw(0x62)
      bytes
    } else if (codes[code] == 2L) {
      rep_len(as.raw(c(0x61, 0xe9)), len)
    } else if (codes[code] == 3L) {
      as.raw(sample(1:255, len, TRUE))
    } else {
      as.raw(sample(0x20:0x7e, len, TRUE))
    }
  }
  texts <- Map(text_of, cases$len, cases$code)
  na_pointer <- sample(length(texts), 40)
  texts[na_pointer] <- list(NULL)
  want <- vapply(seq_along(texts), function(i) {
    if (is.null(texts[[i]]) || is.na(marks[cases$code[i]])) return(NA_character_)
    s <- rawToChar(texts[[i]])
    Encoding(s) <- marks[cases$code[i]]
    s
  }, "")
  list(texts = texts, codes = codes[cases$code], want = want)
}

expect_same_strings <- function(got, want, label) {
  expect_identical(got, want, label = label)
  expect_identical(Encoding(got), Encoding(want), label = label)
  expect_identical(lapply(got, charToRaw), lapply(want, charToRaw), label = label)
}

test_that("every code and copy length comes out as base R makes it, one at a time or in batches", {
  f <- builder_fixture()
  n <- length(f$want)
  for (kind in 0:1) for (batch in c(1, 2, 7, n)) {
    x <- build(f$texts, f$codes, batch, kind)
    expect_same_strings(x[seq_len(n)], f$want, paste("builder, kind", kind, "batch", batch))
  }
  for (kind in 0:1) for (threads in 1:2) for (batch in c(1, 7, 4096)) {
    x <- client_call(load_client("worker_builders", makevars = "CXX_STD = CXX17"),
                     "wb_build_views", f$texts, f$codes, threads, batch, kind)
    expect_same_strings(x[seq_len(n)], f$want,
                        paste("workers, kind", kind, "threads", threads, "batch", batch))
  }
})
