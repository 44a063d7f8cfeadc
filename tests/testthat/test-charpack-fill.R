# Filling charpack placeholders: the native fills through a client of the C interface,
# the fill from R strings, and the all-NA fill.

cp_client <- function() load_client("charpack")
cp_views <- function(x, n, ptrs, lens, codes) {
  client_call(cp_client(), "cp_fill_views", x, n, ptrs, lens, codes)
}
cp_slices <- function(x, n, lens, codes, n_slices, slices, sizes) {
  client_call(cp_client(), "cp_fill_slices", x, n, lens, codes, n_slices, slices, sizes)
}
cp_fill_na <- function(x, n) client_call(cp_client(), "cp_fill_na", x, n)
cp_new <- function() client_call(cp_client(), "cp_placeholder")
bytes <- function(...) lapply(list(...), function(s) if (is.null(s)) NULL else charToRaw(s))
codes <- function(...) as.raw(c(...))

# Every failure must leave the placeholder unfilled and fillable.
expect_still_fillable <- function(x) {
  expect_identical(lexiloom:::charpack_state(x), "unfilled")
  expect_null(lexiloom:::charpack_payload(x))
  cp_views(x, 2, bytes("ok", NULL), c(2L, NA), codes(254, 255))
  expect_identical(lexiloom:::charpack_state(x), "filled")
  expect_identical(x[1:2], c("ok", NA))
}

test_that("views fill failures give their exact message and index, and change nothing", {
  big <- 2^21  # 2^21 strings of 2^31 - 1 bytes: more than a raw vector can hold
  cases <- list(
    list(n = -1, ptrs = NULL, lens = NULL, codes = NULL, msg = "negative length"),
    list(n = 2, ptrs = NULL, lens = c(1L, 1L), codes = codes(1, 1),
         msg = "input arrays must not be NULL"),
    list(n = 2, ptrs = bytes("a", "b"), lens = NULL, codes = codes(1, 1),
         msg = "input arrays must not be NULL"),
    list(n = 2, ptrs = bytes("a", "b"), lens = c(1L, 1L), codes = NULL,
         msg = "input arrays must not be NULL"),
    list(n = 3, ptrs = bytes("a", "b", NULL), lens = c(1L, 1L, 0L), codes = codes(1, 4, 1),
         msg = "invalid encoding at index 1"),
    # codes are examined even for NA elements
    list(n = 3, ptrs = bytes("a", "b", NULL), lens = c(1L, 1L, 0L), codes = codes(1, 1, 7),
         msg = "invalid encoding at index 2"),
    list(n = 3, ptrs = bytes("a", "b", "c"), lens = c(1L, -1L, 1L), codes = codes(1, 1, 1),
         msg = "negative length at index 1"),
    # elements are checked in order: the negative length at 0 before the bad code at 1
    list(n = 2, ptrs = bytes("a", "b"), lens = c(-2L, 1L), codes = codes(1, 99),
         msg = "negative length at index 0")
  )
  for (case in cases) {
    x <- cp_new()
    expect_error(cp_views(x, case$n, case$ptrs, case$lens, case$codes),
                 paste0("lexiloom charpack fill_views: ", case$msg), fixed = TRUE)
    expect_still_fillable(x)
  }
  x <- cp_new()
  expect_error(client_call(cp_client(), "cp_fill_views_repeated", x, as.raw(1), big,
                           .Machine$integer.max),
               "lexiloom charpack fill_views: vector exceeds the maximum raw vector size",
               fixed = TRUE)
  expect_still_fillable(x)
})

test_that("slices fill failures give their exact message, with element errors first", {
  s3 <- bytes("abc")
  cases <- list(
    list(n = -1, lens = NULL, codes = NULL, k = 0, slices = NULL, sizes = NULL,
         msg = "negative length"),
    list(n = 0, lens = NULL, codes = NULL, k = -1, slices = NULL, sizes = NULL,
         msg = "negative length"),
    list(n = 1, lens = NULL, codes = codes(1), k = 0, slices = NULL, sizes = NULL,
         msg = "input arrays must not be NULL"),
    list(n = 1, lens = 3L, codes = NULL, k = 0, slices = NULL, sizes = NULL,
         msg = "input arrays must not be NULL"),
    # the slice-array check comes before the element checks
    list(n = 1, lens = 3L, codes = codes(9), k = 1, slices = NULL, sizes = 3,
         msg = "slice arrays must not be NULL"),
    list(n = 1, lens = 3L, codes = codes(1), k = 1, slices = s3, sizes = NULL,
         msg = "slice arrays must not be NULL"),
    # element errors come before every other slice error
    list(n = 2, lens = c(3L, 1L), codes = codes(9, 1), k = 2, slices = list(s3[[1]], NULL),
         sizes = c(3, 1), msg = "invalid encoding at index 0"),
    list(n = 2, lens = c(3L, -1L), codes = codes(1, 1), k = 2, slices = list(s3[[1]], NULL),
         sizes = c(3, 1), msg = "negative length at index 1"),
    list(n = 2, lens = c(3L, 1L), codes = codes(1, 1), k = 2, slices = list(s3[[1]], NULL),
         sizes = c(3, 1), msg = "slice 1 is NULL"),
    list(n = 1, lens = 3L, codes = codes(1), k = 2, slices = list(s3[[1]], s3[[1]]),
         sizes = c(2^63, 2^63), msg = "total slice size overflows"),
    list(n = 0, lens = NULL, codes = NULL, k = 1, slices = s3, sizes = 3,
         msg = "slices hold 3 bytes but the lengths need 0"),
    # NA elements need no bytes, whatever their length says
    list(n = 2, lens = c(3L, 5L), codes = codes(1, 255), k = 1, slices = s3, sizes = 2,
         msg = "slices hold 2 bytes but the lengths need 3")
  )
  for (case in cases) {
    x <- cp_new()
    expect_error(cp_slices(x, case$n, case$lens, case$codes, case$k, case$slices, case$sizes),
                 paste0("lexiloom charpack fill_slices: ", case$msg), fixed = TRUE)
    expect_still_fillable(x)
  }
  # 2^21 strings of 2^31 - 1 bytes; the one slice is never read
  big <- 2^21
  x <- cp_new()
  expect_error(cp_slices(x, big, rep(.Machine$integer.max, big), as.raw(rep(3, big)), 1,
                         list(as.raw(0)), big * .Machine$integer.max),
               "lexiloom charpack fill_slices: vector exceeds the maximum raw vector size",
               fixed = TRUE)
  expect_still_fillable(x)
})

test_that("the native fills accept NULL arrays at n = 0, NA markers and empty NULL slices", {
  x <- cp_views(cp_new(), 0, NULL, NULL, NULL)
  expect_identical(lexiloom:::charpack_state(x), "filled")
  expect_identical(lexiloom:::charpack_payload(x), as.raw(rep(0, 8)))
  expect_length(x, 0L)

  x <- cp_slices(cp_new(), 0, NULL, NULL, 0, NULL, NULL)
  expect_identical(lexiloom:::charpack_payload(x), as.raw(rep(0, 8)))

  # element 2: NULL pointer with a negative length and a valid code is NA
  x <- cp_views(cp_new(), 3, bytes("ab", "", NULL), c(2L, 0L, -5L), codes(254, 1, 1))
  expect_identical(x[1:3], c("ab", "", NA))

  # lengths 3 and 4 over slices of 2, 0 (NULL pointer) and 5 bytes
  x <- cp_slices(cp_new(), 2, c(3L, 4L), codes(254, 254), 3,
                 list(charToRaw("ab"), NULL, charToRaw("cdefg")), c(2, 0, 5))
  expect_identical(x[1:2], c("abc", "defg"))
})

test_that("a second fill of any kind, or a fill of a non-charpack, is refused", {
  fills <- list(
    fill_views = function(x) cp_views(x, 1, bytes("a"), 1L, codes(254)),
    fill_slices = function(x) cp_slices(x, 1, 1L, codes(254), 1, bytes("a"), 1),
    fill_materialized_na = function(x) cp_fill_na(x, 1)
  )
  filled <- list(views = fills$fill_views, na = fills$fill_materialized_na,
                 r = function(x) charpack_fill(x, "a"))
  for (op in names(fills)) {
    for (how in names(filled)) {
      x <- cp_new()
      filled[[how]](x)
      expect_error(fills[[op]](x),
                   sprintf("lexiloom charpack %s: x is not an unfilled placeholder", op),
                   fixed = TRUE)
    }
    for (other in list(letters, as_charvec("a"), 1:3)) {
      expect_error(fills[[op]](other), sprintf("lexiloom charpack %s: x must be a charpack", op),
                   fixed = TRUE)
    }
  }
  x <- charpack_fill(cp_new(), "a")
  expect_error(native_fill_from(x, "b"),
               "lexiloom charpack fill_views: x is not an unfilled placeholder", fixed = TRUE)
  expect_error(native_fill_from(x, "b", n_slices = 2),
               "lexiloom charpack fill_slices: x is not an unfilled placeholder", fixed = TRUE)
})

test_that("the all-NA fill materializes n NAs and rejects counts that are not counts", {
  x <- cp_new()
  v <- cp_fill_na(x, 3)
  expect_identical(v, rep(NA_character_, 3))
  expect_identical(lexiloom:::charpack_state(x), "materialized")
  expect_null(lexiloom:::charpack_payload(x))
  expect_identical(x[1:3], rep(NA_character_, 3))

  for (n in list(NA, NaN, -1, -Inf, Inf, 1e300)) {
    x <- charpack_placeholder()
    expect_error(native_fill_na(x, n),
                 "lexiloom charpack fill_materialized_na: negative length", fixed = TRUE)
    expect_identical(lexiloom:::charpack_state(x), "unfilled")
  }
  x <- charpack_placeholder()
  native_fill_na(x, 2.7)
  expect_length(x, 2L)
  expect_error(cp_fill_na(cp_new(), -1),
               "lexiloom charpack fill_materialized_na: negative length", fixed = TRUE)
})

test_that("fill from R strings checks strings first and keeps encodings as codes", {
  expect_error(native_fill_from(letters, 1:3),
               "lexiloom charpack fill_from: strings must be a character vector", fixed = TRUE)
  expect_error(native_new_charpack(list("a")),
               "lexiloom charpack fill_from: strings must be a character vector", fixed = TRUE)

  native <- rawToChar(as.raw(c(0x63, 0xc3, 0xa9)))  # unmarked, not ASCII
  utf8 <- enc2utf8("\u00e9t\u00e9")
  latin1 <- iconv(utf8, "UTF-8", "latin1")
  raw_bytes <- "b\xffz"
  Encoding(raw_bytes) <- "bytes"
  strings <- c("ascii", native, utf8, latin1, raw_bytes, NA, "")
  x <- as_charpack(strings)
  p <- lexiloom:::charpack_payload(x)
  expect_identical(p[8 + 7 * 4 + 1:7], codes(254, 0, 1, 2, 3, 255, 254))
  back <- x[seq_along(strings)]
  expect_identical(back, strings)
  expect_identical(Encoding(back), Encoding(strings))
})

test_that("every slice count gives the payload of the views fill", {
  strings <- c("ab", NA, "cde", "", "\u00e9")
  reference <- lexiloom:::charpack_payload(as_charpack(strings))
  # Counts beyond one slice per byte cost nothing more: the largest takes no 32 GB of
  # slice arrays for these 8 bytes.
  for (k in c(1, 2, 3, 5, 7, 8, 40, .Machine$integer.max)) {
    x <- charpack_placeholder()
    expect_invisible(charpack_fill(x, strings, n_slices = k))
    expect_identical(lexiloom:::charpack_payload(x), reference, label = paste("n_slices", k))
  }
  expect_identical(lexiloom:::charpack_payload(native_new_charpack(strings, n_slices = NA)), reference)
  expect_identical(lexiloom:::charpack_payload(as_charpack(character(), n_slices = 3)),
                   as.raw(rep(0, 8)))
  expect_identical(lexiloom:::charpack_payload(as_charpack(c("", NA), n_slices = 1e9)),
                   lexiloom:::charpack_payload(as_charpack(c("", NA))))
  expect_identical(as_charpack(c("ab", NA, "cde"), n_slices = 7)[1:3], c("ab", NA, "cde"))
})

test_that("force_wide gives 64-bit offsets; NA does not count as TRUE", {
  wide <- lexiloom:::charpack_payload(as_charpack(c("ab", "c"), force_wide = TRUE))
  expect_identical(wide[8], as.raw(0x80))
  expect_length(wide, 8 + 2 * 9 + 3)
  narrow <- lexiloom:::charpack_payload(native_new_charpack(c("ab", "c"), force_wide = NA))
  expect_identical(narrow[8], as.raw(0))
  expect_length(narrow, 8 + 2 * 5 + 3)
})

test_that("an ALTREP source is materialized and then copied", {
  src <- as_charpack(c("x", NA, "yz"))
  x <- as_charpack(src)
  expect_identical(lexiloom:::charpack_state(src), "materialized")
  expect_identical(lexiloom:::charpack_state(x), "filled")
  expect_identical(x[1:3], c("x", NA, "yz"))
  expect_identical(as_charpack(as_charvec(c("p", "q")))[1:2], c("p", "q"))
})
