# The charpack object: placeholder, class test, state words and the payload byte layout.

cp_client <- function() load_client("charpack")

# Payload fields in the machine's byte order. A 64-bit field is written as two 32-bit
# halves; the top bit of the high half is the bit pattern of NA_integer_.
u32 <- function(v) writeBin(as.integer(v), raw(), size = 4)
u64 <- function(v, top_bit = FALSE) {
  halves <- c(u32(v), if (top_bit) u32(NA_integer_) else u32(0))
  if (.Platform$endian == "little") halves else c(halves[5:8], halves[1:4])
}
# R prints its own prefix (address, type, flags) before the method's one line.
expect_inspect_line <- function(x, line) {
  out <- capture.output(.Internal(inspect(x)))
  expect_length(out, 1L)
  expect_true(endsWith(out, paste0("] ", line)), label = out)
}
expected_payload <- function(ends, codes, bytes, wide = FALSE) {
  offsets <- if (wide) lapply(ends, u64) else lapply(ends, u32)
  c(u64(length(ends), top_bit = wide), unlist(offsets), as.raw(codes), charToRaw(bytes))
}

test_that("a placeholder is an empty, unfilled charpack without payload", {
  x <- charpack_placeholder()
  expect_true(is_charpack(x))
  expect_identical(lexiloom:::charpack_state(x), "unfilled")
  expect_length(x, 0L)
  expect_null(lexiloom:::charpack_payload(x))
  expect_inspect_line(x, "lexiloom charpack (len=0, unfilled)")
  y <- client_call(cp_client(), "cp_placeholder")
  expect_identical(lexiloom:::charpack_state(y), "unfilled")
  expect_true(client_call(cp_client(), "cp_is_charpack", y))
})

test_that("anything that is not a charpack has no state, no payload and fails the test", {
  for (other in list(letters, character(), as_charvec("a"), 1:3, list("a"), NULL,
                     .Internal(wrap_meta(c("a", "b"), 0L, 0L)))) {
    expect_false(is_charpack(other))
    expect_false(client_call(cp_client(), "cp_is_charpack", other))
    expect_identical(lexiloom:::charpack_state(other), NA_character_)
    expect_null(lexiloom:::charpack_payload(other))
  }
})

test_that("narrow payloads hold header, 32-bit end offsets, codes and bytes exactly", {
  x <- as_charpack(c("ab", NA, "", "cde"))
  expect_identical(lexiloom:::charpack_payload(x),
                   expected_payload(c(2, 2, 2, 5), c(254, 255, 254, 254), "abcde"))
  expect_identical(lexiloom:::charpack_state(x), "filled")
  expect_length(x, 4L)
  expect_inspect_line(x, "lexiloom charpack (len=4, filled)")

  # a views fill copies the caller's codes as given (0 and 100 included) and writes 255
  # for every NA marker: a NULL pointer, an NA length or code 255
  x <- client_call(cp_client(), "cp_fill_views", charpack_placeholder(), 5,
                   list(charToRaw("xy"), NULL, charToRaw("zz"), charToRaw("q"), raw()),
                   c(2L, 1L, NA, 1L, 0L), as.raw(c(100, 1, 1, 0, 2)))
  expect_identical(lexiloom:::charpack_payload(x),
                   expected_payload(c(2, 2, 2, 3, 3), c(100, 255, 255, 0, 2), "xyq"))
})

test_that("forced-wide payloads set bit 63 and use 64-bit end offsets", {
  x <- as_charpack(c("ab", NA, "", "cde"), force_wide = TRUE)
  expect_identical(lexiloom:::charpack_payload(x),
                   expected_payload(c(2, 2, 2, 5), c(254, 255, 254, 254), "abcde", wide = TRUE))
  expect_identical(x[1:4], c("ab", NA, "", "cde"))
})

test_that("a fill of zero elements is the 8-byte header alone", {
  expect_identical(lexiloom:::charpack_payload(as_charpack(character())), u64(0))
  wide <- as_charpack(character(), force_wide = TRUE)
  expect_identical(lexiloom:::charpack_payload(wide), u64(0, top_bit = TRUE))
  expect_identical(lexiloom:::charpack_state(wide), "filled")
  expect_length(wide, 0L)
})

test_that("a placeholder materialized before any fill stays empty and unfillable", {
  x <- charpack_placeholder()
  client_call(cp_client(), "cp_dataptr", x)
  expect_identical(lexiloom:::charpack_state(x), "materialized")
  expect_length(x, 0L)
  expect_inspect_line(x, "lexiloom charpack (len=0, materialized)")
  for (op in c("fill_views", "fill_slices")) {
    expect_error(native_fill_from(x, "a", n_slices = if (op == "fill_slices") 1 else 0),
                 sprintf("lexiloom charpack %s: x is not an unfilled placeholder", op),
                 fixed = TRUE)
  }
  expect_error(native_fill_na(x, 1),
               "lexiloom charpack fill_materialized_na: x is not an unfilled placeholder",
               fixed = TRUE)
})

test_that("copies of a filled charpack share its very payload; other copies are plain", {
  x <- as_charpack(c("a", "b"))
  y <- x
  attr(y, "note") <- "copy"  # R duplicates the shared object before changing it
  expect_true(is_charpack(y))
  expect_true(client_call(cp_client(), "cp_same_object", lexiloom:::charpack_payload(x),
                          lexiloom:::charpack_payload(y)))

  p <- charpack_placeholder()
  q <- p
  attr(q, "note") <- "copy"
  expect_false(is_charpack(q))
  expect_identical(as.vector(q), character())
  expect_identical(lexiloom:::charpack_state(p), "unfilled")
})
