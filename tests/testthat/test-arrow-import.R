# Arrow arrays and streams into charpacks and charvecs.

import_inputs <- list(
  empty = character(),
  one = "a",
  one_na = NA_character_,
  mixed = c("a", NA, "", "h\u00e9llo", strrep("xyz", 5e4), "\u4e2d\u6587", "\U0001F600"),
  latin1 = latin1(c("caf\u00e9", "plain", NA))
)
# The three string types, by name (a function: nanoarrow may be absent when the file loads).
string_types <- function() {
  list(string = nanoarrow::na_string(), large_string = nanoarrow::na_large_string(),
       string_view = nanoarrow::na_string_view())
}

test_that("arrays nanoarrow builds from R strings import to the same strings", {
  skip_without_nanoarrow()
  for (input in names(import_inputs)) {
    x <- import_inputs[[input]]
    expected <- enc2utf8(x)
    for (type in names(string_types())) {
      array <- nanoarrow::as_nanoarrow_array(x, schema = string_types()[[type]])
      label <- paste(input, type)
      p <- lexiloom_from_arrow(array)
      expect_true(is_charpack(p), label = label)
      expect_identical(lexiloom:::charpack_state(p), "filled", label = label)
      expect_identical(p[], expected, label = label)
      v <- lexiloom_from_arrow(array, class = "charvec")
      expect_true(is_charvec(v), label = label)
      expect_identical(v[], expected, label = label)
    }
    # Anything nanoarrow can make a stream of: here the R strings themselves.
    expect_identical(lexiloom_from_arrow(x)[], expected, label = input)
  }
})

test_that("ASCII and UTF-8 are decided per element; binary elements become bytes", {
  skip_without_nanoarrow()
  x <- c("ascii", "\u00e9", NA, "", "a\u00e9")
  for (type in names(string_types())) {
    p <- lexiloom_from_arrow(nanoarrow::as_nanoarrow_array(x, schema = string_types()[[type]]))
    expect_identical(payload_codes(p), c(254L, 1L, 255L, 254L, 1L), label = type)
  }
  bytes <- list(as.raw(c(0xff, 0x41)), charToRaw("ok"), NULL)
  for (type in list(nanoarrow::na_binary(), nanoarrow::na_large_binary())) {
    array <- nanoarrow::as_nanoarrow_array(bytes, schema = type)
    p <- lexiloom_from_arrow(array)
    expect_identical(payload_codes(p), c(3L, 3L, 255L))
    expect_identical(p[], c(as_bytes_string("\xffA"), as_bytes_string("ok"), NA))
  }
})

test_that("sliced arrays, chunked streams and non-empty null slots import correctly", {
  skip_without_nanoarrow()
  x <- c("ab", "cd", NA, "ef", "\u00e9", "gh")
  for (type in names(string_types())) {
    array <- nanoarrow::as_nanoarrow_array(x, schema = string_types()[[type]])
    sliced <- nanoarrow::nanoarrow_array_modify(array, list(offset = 2, length = 3))
    expect_identical(lexiloom_from_arrow(sliced)[], x[3:5], label = type)
    expect_identical(lexiloom_from_arrow(sliced, class = "charvec")[], x[3:5], label = type)
  }
  chunks <- list(x[1:2], character(), x[3:6])
  stream <- nanoarrow::basic_array_stream(lapply(chunks, nanoarrow::as_nanoarrow_array))
  expect_identical(lexiloom_from_arrow(stream)[], x)
  # Own streams, chunked at offsets, come back whole.
  expect_identical(lexiloom_from_arrow(lexiloom_to_arrow_stream(as_charpack(x), 4))[], x)
  # A null whose slot still spans bytes: the bytes are skipped.
  plain <- nanoarrow::as_nanoarrow_array(c("ab", "cd", "ef"))
  masked <- nanoarrow::nanoarrow_array_modify(plain, list(
    null_count = 1,
    buffers = list(nanoarrow::as_nanoarrow_array(c(TRUE, FALSE, TRUE))$buffers[[2]],
                   plain$buffers[[2]], plain$buffers[[3]])))
  expect_identical(lexiloom_from_arrow(masked)[], c("ab", NA, "ef"))
  expect_identical(lexiloom_from_arrow(masked, class = "charvec")[], c("ab", NA, "ef"))
})

# An array of `type` whose data buffer holds `bytes` for the elements of lengths `lens`.
raw_string_array <- function(bytes, lens, type = nanoarrow::na_string()) {
  plain <- nanoarrow::as_nanoarrow_array(strrep("x", lens), schema = type)
  nanoarrow::nanoarrow_array_modify(plain, list(
    buffers = list(NULL, plain$buffers[[2]], nanoarrow::as_nanoarrow_buffer(bytes))))
}

test_that("bad bytes are refused with the element named, and nothing is left behind", {
  skip_without_nanoarrow()
  cases <- list(
    list(bytes = c(charToRaw("okay"), as.raw(c(0xc3, 0x28))), lens = c(2, 2, 2),
         message = "element 2 (0-based; 3 1-based) is not valid UTF-8"),
    list(bytes = c(charToRaw("ab"), as.raw(c(0xed, 0xa0, 0x80))), lens = c(2, 3),
         message = "element 1 (0-based; 2 1-based) is not valid UTF-8"), # a surrogate
    list(bytes = c(charToRaw("ab"), as.raw(c(0xc0, 0xaf))), lens = c(2, 2),
         message = "element 1 (0-based; 2 1-based) is not valid UTF-8"), # overlong
    list(bytes = c(charToRaw("a"), as.raw(c(0x62, 0x00, 0x63))), lens = c(1, 3),
         message = "element 1 (0-based; 2 1-based) contains a zero byte")
  )
  for (case in cases) {
    array <- raw_string_array(case$bytes, case$lens)
    for (class in c("charpack", "charvec")) {
      expect_error(lexiloom_from_arrow(array, class = class), case$message, fixed = TRUE)
    }
  }
  # Binary elements may hold any byte but zero.
  zero <- nanoarrow::as_nanoarrow_array(list(as.raw(c(1, 0))), schema = nanoarrow::na_binary())
  expect_error(lexiloom_from_arrow(zero), "element 0 (0-based; 1 1-based) contains a zero byte",
               fixed = TRUE)
  # In a stream, elements are counted across chunks.
  stream <- nanoarrow::basic_array_stream(list(
    nanoarrow::as_nanoarrow_array(c("a", "b")), raw_string_array(as.raw(0xff), 1)))
  expect_error(lexiloom_from_arrow(stream), "element 2 (0-based; 3 1-based) is not valid UTF-8",
               fixed = TRUE)
})

test_that("malformed arrays are refused where the C Data Interface shows the fault", {
  skip_without_nanoarrow()
  # Input of another type is a bad argument (see test-arguments.R); the native import
  # refuses it too, for clients of the C interface.
  int_schema <- nanoarrow::infer_nanoarrow_schema(nanoarrow::as_nanoarrow_array(1:3))
  expect_error(.Call(lexiloom:::C_lexiloom_from_arrow, list(nanoarrow::as_nanoarrow_array(1:3)),
                     int_schema, FALSE),
               "format \"i\" is not a string or binary type", fixed = TRUE)
  plain <- nanoarrow::as_nanoarrow_array(c("ab", "cd"))
  backwards <- nanoarrow::nanoarrow_array_modify(plain, list(
    buffers = list(NULL, nanoarrow::as_nanoarrow_buffer(c(0L, 3L, 2L)), plain$buffers[[3]])),
    validate = FALSE)
  expect_error(lexiloom_from_arrow(backwards), "malformed array (chunk 0, 0-based): offsets",
               fixed = TRUE)
  # View arrays carry the sizes of their data buffers: a view past the end of its buffer
  # (here the second view's offset moved one byte on) is caught before a byte is read.
  long <- c("first string past twelve bytes", "second string past twelve bytes")
  views <- nanoarrow::as_nanoarrow_array(long, schema = nanoarrow::na_string_view())
  bytes <- as.raw(views$buffers[[2]])
  bytes[29] <- as.raw(as.integer(bytes[29]) + 1L)
  past <- nanoarrow::nanoarrow_array_modify(views, list(
    buffers = c(list(NULL, nanoarrow::as_nanoarrow_buffer(bytes)), views$buffers[-(1:2)])),
    validate = FALSE)
  for (class in c("charpack", "charvec")) {
    expect_error(lexiloom_from_arrow(past, class = class),
                 "malformed array (chunk 0, 0-based): a view points outside its data buffers",
                 fixed = TRUE)
  }
})
