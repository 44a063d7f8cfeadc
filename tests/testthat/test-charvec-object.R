# The charvec object: construction routines and their messages, element reads through the
# chunked cache, no_NA, Inspect, Dataptr_or_null, the store hand-over of the C interface,
# finalization and the package's staying loaded.

fdn <- function() load_client("charvec_probe")
fdw <- function() load_client("store_handover")

# Materializes x the way R does when it needs the whole array; skips while that is not
# built yet.
materialize_or_skip <- function(x) {
  err <- tryCatch({ as_charvec(x); NULL }, error = conditionMessage)
  if (!is.null(err) && grepl("not implemented yet", err, fixed = TRUE)) {
    skip("charvec materialization is not built yet")
  }
  expect_null(err)
  invisible(x)
}

test_that("as_charvec keeps every element, encoding and NA, and no attributes", {
  latin1 <- "\xe9"
  Encoding(latin1) <- "latin1"
  x <- c(a = "abc", b = NA, c = "", d = enc2utf8("h\u00e9"), e = latin1,
         f = rawToChar(as.raw(c(0xc3, 0xa9))), g = strrep("long", 100))
  cv <- as_charvec(x)
  expect_true(is_charvec(cv))
  expect_identical(length(cv), 7L)
  expect_null(attributes(cv))
  for (i in seq_along(x)) expect_identical(cv[[i]], unname(x[[i]]))
  expect_identical(Encoding(c(cv[[4]], cv[[5]], cv[[6]])), c("UTF-8", "latin1", "unknown"))
  expect_identical(lexiloom:::charvec_stats(cv), list(length = 7, n_slices = 2, materialized = FALSE))
})

test_that("the routines fail with their messages, and work normally afterwards", {
  cases <- list(
    list(quote(native_as_charvec(1)), "lexiloom as_charvec: x must be a character vector"),
    list(quote(native_as_charvec(NULL)), "lexiloom as_charvec: x must be a character vector"),
    list(quote(native_as_charvec(list("a"))), "lexiloom as_charvec: x must be a character vector"),
    list(quote(native_as_charvec(factor("a"))), "lexiloom as_charvec: x must be a character vector"),
    list(quote(native_charvec_alloc(-1)), "lexiloom charvec_alloc: invalid length"),
    list(quote(native_charvec_alloc(NA)), "lexiloom charvec_alloc: invalid length"),
    list(quote(native_charvec_alloc(NaN)), "lexiloom charvec_alloc: invalid length"),
    list(quote(native_charvec_alloc(Inf)), "lexiloom charvec_alloc: invalid length"),
    list(quote(native_charvec_alloc(2^64)), "lexiloom charvec_alloc: invalid length"),
    list(quote(native_charvec_alloc(2^52 + 1)),
         "lexiloom charvec_alloc: charvec record table capacity exceeds maximum"),
    list(quote(native_charvec_alloc(2^63)),
         "lexiloom charvec_alloc: charvec record table capacity exceeds maximum"),
    list(quote(native_charvec_alloc(NULL)), "lexiloom charvec_alloc: invalid length"),
    list(quote(lexiloom:::charvec_stats(letters)), "lexiloom charvec_stats: x must be a charvec"),
    list(quote(lexiloom:::charvec_stats(NULL)), "lexiloom charvec_stats: x must be a charvec")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
  expect_identical(as_charvec("again")[[1]], "again")
  expect_identical(length(charvec_alloc(1)), 1L)
})

test_that("charvec_alloc truncates its length and fills NA without any block", {
  x <- native_charvec_alloc(2.9)
  expect_identical(length(x), 2L)
  expect_identical(c(x[[1]], x[[2]]), c(NA_character_, NA_character_))
  expect_identical(lexiloom:::charvec_stats(x), list(length = 2, n_slices = 0, materialized = FALSE))
  empty <- charvec_alloc(0)
  expect_identical(length(empty), 0L)
  expect_identical(lexiloom:::charvec_stats(empty), list(length = 0, n_slices = 0, materialized = FALSE))
  expect_identical(client_call(fdn(), "fdn_no_na", empty), 1L)
  expect_identical(length(native_charvec_alloc(TRUE)), 1L)
})

test_that("is_charvec tells charvecs from everything else", {
  expect_true(is_charvec(as_charvec("a")))
  expect_true(is_charvec(charvec_alloc(0)))
  for (other in list(letters, 1:3, NULL, list("a"), .Internal(wrap_meta(letters, 0L, 0L)))) {
    expect_false(is_charvec(other))
  }
  expect_false(is_charvec(as_charpack("a")))
})

test_that("reading element 1500 of 2000 makes a 2-slot cache holding only chunk 1", {
  x <- as_charvec(sprintf("s%04d", 0:1999))
  expect_null(client_call(fdn(), "fdn_cache", x))
  expect_identical(client_call(fdn(), "fdn_elt", x, 1500), "s1500")
  cache <- client_call(fdn(), "fdn_cache", x)
  expect_type(cache, "list")
  expect_length(cache, 2)
  expect_null(cache[[1]])
  expect_length(cache[[2]], 976)
  expect_identical(cache[[2]][1500 - 1024 + 1], "s1500")
  expect_true(all(cache[[2]][-(1500 - 1024 + 1)] == ""))
  # The last element lives at the end of the short last chunk.
  expect_identical(client_call(fdn(), "fdn_elt", x, 1999), "s1999")
  expect_identical(client_call(fdn(), "fdn_cache", x)[[2]][976], "s1999")
})

test_that("an element is made once: later reads return the cached CHARSXP", {
  x <- as_charvec(c("first", NA, "", "fourth"))
  for (i in c(0, 1, 3)) {
    expect_identical(client_call(fdn(), "fdn_read_twice", x, i), c(TRUE, TRUE, FALSE))
  }
  # "" is never cached: R_BlankString is the "not made yet" mark.
  expect_identical(client_call(fdn(), "fdn_read_twice", x, 2), c(TRUE, TRUE, TRUE))
  expect_identical(client_call(fdn(), "fdn_cache", x)[[1]], c("first", NA, "", "fourth"))
  # A read answers from the cache entry and does not make the string again.
  client_call(fdn(), "fdn_plant", x, 0, "planted")
  expect_identical(x[[1]], "planted")
})

test_that("the store is handed out only while the charvec is fresh", {
  x <- as_charvec(c("a", "b"))
  expect_false(is.na(client_call(fdn(), "fdn_store_address", x)))
  # no_NA, length and Dataptr_or_null make no element and keep the store fresh.
  expect_identical(client_call(fdn(), "fdn_no_na", x), 1L)
  expect_identical(client_call(fdn(), "fdn_no_na", as_charvec(c("a", NA))), 0L)
  expect_identical(client_call(fdn(), "fdn_no_na", charvec_alloc(3)), 0L)
  expect_true(client_call(fdn(), "fdn_dataptr_or_null_is_null", x))
  expect_identical(length(x), 2L)
  expect_false(is.na(client_call(fdn(), "fdn_store_address", x)))
  expect_false(lexiloom:::charvec_stats(x)$materialized)
  # The first element read creates the cache; then no store is handed out.
  x[[2]]
  expect_true(is.na(client_call(fdn(), "fdn_store_address", x)))
  for (other in list(letters, 1L, NULL)) {
    expect_true(is.na(client_call(fdn(), "fdn_store_address", other)))
  }
})

test_that("Inspect prints one line with the length, the store address and the state", {
  x <- as_charvec(c("a", NA, ""))
  address <- client_call(fdn(), "fdn_store_address", x)
  out <- capture.output(.Internal(inspect(x)))
  expect_length(out, 1)
  expect_match(out, paste0(" lexiloom charvec \\(len=3, ptr=", address,
                           ", not materialized\\)$"))
})

test_that("a materialized charvec reports its state and hands out no store", {
  x <- as_charvec(c("a", NA, "c"))
  materialize_or_skip(x)
  expect_true(is_charvec(x))
  expect_identical(lexiloom:::charvec_stats(x), list(length = 3, n_slices = NA_real_,
                                          materialized = TRUE))
  expect_true(is.na(client_call(fdn(), "fdn_store_address", x)))
  expect_false(client_call(fdn(), "fdn_dataptr_or_null_is_null", x))
  expect_identical(client_call(fdn(), "fdn_no_na", x), 0L)
  expect_match(capture.output(.Internal(inspect(x)))[1],
               " lexiloom charvec \\(len=3, ptr=(0x0|\\(nil\\)), materialized\\)$")
  # as_charvec of a charvec gives a new, store-backed charvec with the same elements.
  y <- as_charvec(x)
  expect_false(lexiloom:::charvec_stats(y)$materialized)
  expect_identical(c(y[[1]], y[[2]], y[[3]]), c("a", NA, "c"))
})

test_that("a handed-over store becomes a charvec and the source is left empty", {
  codes <- c(0L, 1L, 2L, 3L, 100L, 254L)
  bytes <- list(as.raw(c(0xc3, 0xa9)), charToRaw(enc2utf8("\u00e9")), as.raw(0xe9),
                as.raw(0xe9), charToRaw(enc2utf8("\u00e9")), charToRaw("abc"))
  wrapped <- client_call(fdw(), "fdw_wrap", bytes, lengths(bytes), codes)
  expect_true(wrapped$src_zeroed)
  x <- wrapped$x
  expect_true(is_charvec(x))
  expect_identical(Encoding(vapply(1:6, function(i) x[[i]], "")),
                   c("unknown", "UTF-8", "latin1", "bytes", "UTF-8", "unknown"))
  expect_identical(charToRaw(x[[1]]), as.raw(c(0xc3, 0xa9)))
  expect_identical(x[[6]], "abc")
  expect_error(client_call(fdw(), "fdw_wrap_null"), "charvec MoveStore: source is NULL",
               fixed = TRUE)
})

test_that("NA and \"\" records read back right for every code", {
  codes <- c(0L, 1L, 2L, 3L, 100L, 254L)
  empty <- client_call(fdw(), "fdw_wrap", rep(list(raw(0)), 6), rep(0L, 6), codes)$x
  expect_identical(vapply(1:6, function(i) empty[[i]], ""), rep("", 6))
  # Any one of the three NA marks makes NA: code 255, a NULL pointer, length NA_INTEGER.
  marked <- client_call(fdw(), "fdw_wrap",
                        c(rep(list(charToRaw("abc")), 6), list(NULL, NULL, charToRaw("x"))),
                        c(rep(3L, 6), 3L, 0L, NA_integer_), c(rep(255L, 6), 1L, 254L, 100L))$x
  expect_identical(vapply(1:9, function(i) marked[[i]], ""), rep(NA_character_, 9))
  expect_identical(client_call(fdn(), "fdn_no_na", marked), 0L)
  expect_identical(client_call(fdn(), "fdn_cache", marked)[[1]], rep(NA_character_, 9))
})

test_that("a negative stored length fails the element read", {
  x <- client_call(fdw(), "fdw_wrap", list(charToRaw("abc")), -2L, 1L)$x
  expect_error(x[[1]], "string size exceeds R string size", fixed = TRUE)
})

test_that("charvec_stats reports a store-backed charvec whose store is gone", {
  x <- as_charvec(c("a", "b"))
  client_call(fdw(), "fdw_drop_store", x)
  expect_error(lexiloom:::charvec_stats(x), "lexiloom charvec_stats: charvec store pointer is null",
               fixed = TRUE)
})

test_that("element reads survive a garbage collection at every allocation", {
  gctorture(TRUE)
  on.exit(gctorture(FALSE))
  x <- as_charvec(c("alpha", NA, "", enc2utf8("h\u00e9"), strrep("z", 100)))
  got <- c(x[[1]], x[[2]], x[[3]], x[[4]], x[[5]], x[[1]], x[[4]])
  y <- charvec_alloc(2)
  na <- y[[2]]
  gctorture(FALSE)
  expect_identical(got, c("alpha", NA, "", "h\u00e9", strrep("z", 100), "alpha", "h\u00e9"))
  expect_identical(na, NA_character_)
})

test_that("dropped charvecs give their memory back", {
  skip_if_not(file.exists("/proc/self/status"), "no /proc/self/status")
  out <- run_child_r(c(
    "library(lexiloom)",
    "rss_mb <- function() {",
    "  line <- grep('^VmRSS:', readLines('/proc/self/status'), value = TRUE)",
    "  as.numeric(gsub('[^0-9]', '', line)) / 1024",
    "}",
    "x <- strrep(sprintf('%04d', 1:2000), 125)  # 2000 strings of 500 bytes: 1 MB",
    "churn <- function(k) for (i in seq_len(k)) {",
    "  v <- as_charvec(x)",
    "  if (i %% 50 == 0) invisible(gc())",
    "}",
    "churn(100); invisible(gc()); before <- rss_mb()",
    "churn(1000); invisible(gc()); after <- rss_mb()",
    "cat(sprintf('growth: %.0f MB\\n', after - before))"
  ))
  expect_null(attr(out, "status"))
  growth <- as.numeric(sub("growth: ([-0-9.]+) MB", "\\1", grep("^growth:", out, value = TRUE)))
  expect_length(growth, 1)
  # A leak of the stores would be about 1000 MB.
  expect_lt(growth, 250)
})

test_that("the namespace unloads and reloads while charvecs live, without a crash", {
  out <- run_child_r(c(
    "library(lexiloom)",
    "x <- as_charvec(c('kept', NA, '', strrep('y', 300)))",
    "y <- charvec_alloc(3)",
    "unloadNamespace('lexiloom')",
    "stopifnot(!'lexiloom' %in% loadedNamespaces(), 'lexiloom' %in% names(getLoadedDLLs()))",
    "library(lexiloom)",
    "stopifnot(is_charvec(x), identical(x[[1]], 'kept'), is.na(x[[2]]), identical(x[[3]], ''),",
    "          identical(x[[4]], strrep('y', 300)), length(y) == 3, is.na(y[[3]]))",
    "z <- as_charvec('new')",
    "rm(x, y); invisible(gc()); invisible(gc())",
    "stopifnot(identical(z[[1]], 'new'))",
    "cat('reload ok\\n')"
  ))
  expect_null(attr(out, "status"))
  expect_true("reload ok" %in% out)
})
