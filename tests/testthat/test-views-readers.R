# The views each reader hands out (pointer, length, code), checked against the elements,
# and the agreement of all eight operations, index and range forms, for every reader.

views_dll <- function() load_client("views_client")
views_of <- function(x) client_call(views_dll(), "client_views", x)
ops_report <- function(x) client_call(views_dll(), "client_check_ops", x)
wrap <- function(x, depth) {
  for (i in seq_len(depth)) x <- .Internal(wrap_meta(x, 0L, 0L))
  x
}

# R strings of every encoding, with the codes their views must carry.
r_strings <- function() {
  native <- "caf\u00e9"
  Encoding(native) <- "unknown"
  latin1 <- rawToChar(as.raw(c(0x63, 0xe9)))
  Encoding(latin1) <- "latin1"
  bytes <- rawToChar(as.raw(c(0x62, 0xff)))
  Encoding(bytes) <- "bytes"
  list(
    strings = c("ab", NA, "", "caf\u00e9", native, latin1, bytes),
    codes = c(254L, 255L, 254L, 1L, 0L, 2L, 3L)
  )
}

# Views handed to the native constructors, with every code a caller may pass. The last two
# elements are NA by a NULL pointer and by an NA length alone.
native_parts <- function() {
  list(
    bytes = list(charToRaw("ab"), NULL, raw(0), charToRaw("caf\u00e9"), as.raw(c(0x63, 0xe9)),
                 as.raw(0xff), as.raw(c(0xc3, 0xa9)), charToRaw("zz"), NULL, charToRaw("q")),
    lens = c(2L, NA, 0L, 5L, 2L, 1L, 2L, 2L, 3L, NA),
    codes = c(254L, 255L, 1L, 100L, 2L, 3L, 0L, 254L, 1L, 1L),
    want_codes = c(254L, 255L, 1L, 100L, 2L, 3L, 0L, 254L, 255L, 255L)
  )
}

charvec_from_parts <- function(p) {
  client_call(views_dll(), "client_charvec_from_views", p$bytes, p$lens, p$codes)
}
charpack_from_parts <- function(p) {
  client_call(views_dll(), "client_charpack_from_views", p$bytes, p$lens, p$codes)
}

# Every view matches its element: NA is (NULL, NA_INTEGER, 255); any other element has a
# pointer to exactly its bytes, its byte length and its code.
expect_views <- function(v, bytes, codes) {
  na <- codes == 255L
  expect_identical(v$enc, codes)
  expect_identical(is.na(v$ptr), na)
  expect_identical(v$len, ifelse(na, NA_integer_, lengths(bytes)))
  bytes[na] <- list(NULL)
  expect_identical(v$bytes, bytes)
}

string_bytes <- function(s) lapply(s, function(e) if (is.na(e)) NULL else charToRaw(e))

test_that("views of R strings carry their bytes and codes in every reader", {
  f <- r_strings()
  cv <- as_charvec(f$strings)
  vectors <- list(
    ordinary = f$strings,
    charvec = cv,
    charpack = as_charpack(f$strings),
    charpack_wide = as_charpack(f$strings, force_wide = TRUE),
    wrapped_charvec = wrap(cv, 7),
    wrapped_ordinary = wrap(f$strings, 8)
  )
  for (name in names(vectors)) {
    expect_views(views_of(vectors[[name]]), string_bytes(f$strings), f$codes)
  }
  expect_false(lexiloom_info(cv)$is_materialized)
})

test_that("views of natively built vectors keep every code as stored", {
  p <- native_parts()
  for (x in list(charvec_from_parts(p), charpack_from_parts(p))) {
    expect_views(views_of(x), p$bytes, p$want_codes)
  }
})

test_that("empty strings of every own vector point at one shared buffer", {
  p <- native_parts()
  x <- c("", "a", "")
  ptrs <- c(
    views_of(as_charvec(x))$ptr[c(1, 3)],
    views_of(as_charpack(x))$ptr[c(1, 3)],
    views_of(as_charpack(x, force_wide = TRUE))$ptr[c(1, 3)],
    views_of(charvec_from_parts(p))$ptr[3],
    views_of(charpack_from_parts(p))$ptr[3]
  )
  expect_false(anyNA(ptrs))
  expect_length(unique(ptrs), 1)
})

test_that("all eight operations agree in index and range forms, for every reader", {
  f <- r_strings()
  p <- native_parts()
  dll <- views_dll()
  registered <- client_call(dll, "client_make", 0L, f$strings)
  client_call(dll, "client_register", 0L, TRUE, FALSE, FALSE, "")
  on.exit(client_call(dll, "client_unregister", 0L))
  unfilled_then_materialized <- charpack_placeholder()
  materialized_charvec <- as_charvec(f$strings)
  lexiloom_materialize(materialized_charvec)
  vectors <- list(
    ordinary = f$strings,
    empty = character(),
    charvec = as_charvec(f$strings),
    empty_charvec = as_charvec(character()),
    materialized_charvec = materialized_charvec,
    charvec_native = charvec_from_parts(p),
    charpack = as_charpack(f$strings),
    charpack_wide = as_charpack(f$strings, force_wide = TRUE),
    empty_charpack = as_charpack(character()),
    charpack_native = charpack_from_parts(p),
    unfilled_charpack = unfilled_then_materialized,
    wrapped = wrap(as_charvec(f$strings), 3),
    client_registered = registered
  )
  for (name in names(vectors)) {
    expect_identical(ops_report(vectors[[name]]), "", label = name)
  }
})

test_that("charpack views are the same with narrow and wide offsets, for long payloads too", {
  set.seed(1)
  x <- vapply(sample(0:40, 3000, replace = TRUE), function(n) strrep("x", n), "")
  x[sample(3000, 100)] <- NA
  narrow <- as_charpack(x)
  wide <- as_charpack(x, force_wide = TRUE)
  vn <- views_of(narrow)
  vw <- views_of(wide)
  expect_identical(vn[c("len", "enc", "bytes")], vw[c("len", "enc", "bytes")])
  expect_identical(vn$bytes, string_bytes(x))
  expect_identical(ops_report(narrow), "")
  expect_identical(ops_report(wide), "")
})

# A registered class's reader may report a failure. Whatever reads through it stops with
# an error naming the status and reads none of the views the reader left unwritten.
test_that("a reader that fails stops the export, the twins and the C++ reader with an error", {
  dll <- views_dll()
  x <- client_call(dll, "client_make", 0L, sprintf("row %d", 1:5000))
  client_call(dll, "client_register_failing", 0L, 5L)
  on.exit(client_call(dll, "client_unregister", 0L))
  if (requireNamespace("nanoarrow", quietly = TRUE)) {
    expect_error(lexiloom_to_arrow(x),
                 "lexiloom to_arrow: the vector's reader failed with status 5", fixed = TRUE)
  }
  for (twin in list(ll_nchar, ll_is.na, ll_duplicated, function(v) ll_order(v, method = "radix"))) {
    expect_error(twin(x), "the vector's reader failed with status 5", fixed = TRUE)
  }
  cpp <- load_client("cpp_layer", makevars = "CXX_STD = CXX17")
  expect_error(client_call(cpp, "kit_cpp_copy", x, 0L),
               "lexiloom::reader: the vector's reader failed with status 5", fixed = TRUE)
})
