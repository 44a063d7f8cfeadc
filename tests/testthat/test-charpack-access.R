# How R reads, writes and copies a charpack: answers from the payload until the first
# element access, then one materialization of the whole vector.

cp_client <- function() load_client("charpack")
# c(no NA known, data pointer available without materializing), as R's accessors see them
cp_probe <- function(x) client_call(cp_client(), "cp_probe", x)
cp_views <- function(bytes, lens, codes) {
  client_call(cp_client(), "cp_fill_views", charpack_placeholder(), length(lens), bytes, lens,
              as.raw(codes))
}

test_that("length and NA answers come from the payload; the first element read materializes", {
  x <- as_charpack(c("a", NA, ""))
  expect_length(x, 3L)
  expect_identical(cp_probe(x), c(FALSE, FALSE))
  expect_identical(lexiloom:::charpack_state(x), "filled")

  expect_identical(x[[1]], "a")
  expect_identical(lexiloom:::charpack_state(x), "materialized")
  expect_null(lexiloom:::charpack_payload(x))
  expect_identical(cp_probe(x), c(FALSE, TRUE))
  # the empty element reads back as "", not NA
  expect_identical(x[[3]], "")
  expect_identical(as.vector(x), c("a", NA, ""))
  expect_length(x, 3L)
})

test_that("no-NA is known for empty and NA-free vectors in every state", {
  expect_identical(cp_probe(as_charpack(character())), c(TRUE, FALSE))
  expect_identical(cp_probe(as_charpack(c("a", ""))), c(TRUE, FALSE))
  expect_identical(cp_probe(charpack_placeholder()), c(TRUE, FALSE))
  na <- charpack_fill_na(charpack_placeholder(), 2)
  expect_identical(cp_probe(na), c(FALSE, TRUE))
  y <- as_charpack(c("a", "b"))
  force(y[[2]])
  expect_identical(cp_probe(y), c(TRUE, TRUE))
})

test_that("codes become the encodings of the strings R is given", {
  e_utf8 <- as.raw(c(0xc3, 0xa9))
  x <- cp_views(list(charToRaw("ab"), e_utf8, e_utf8, as.raw(0xe9), as.raw(0xff), e_utf8),
                c(2L, 2L, 2L, 1L, 1L, 2L), c(254, 100, 1, 2, 3, 0))
  v <- as.vector(x)
  expect_identical(Encoding(v), c("unknown", "UTF-8", "UTF-8", "latin1", "bytes", "unknown"))
  expect_identical(v[1:3], c("ab", "\u00e9", "\u00e9"))
  expect_identical(enc2utf8(v[4]), "\u00e9")
  expect_identical(charToRaw(v[5]), as.raw(0xff))
  expect_identical(charToRaw(v[6]), e_utf8)
})

test_that("a zero byte stops materialization with R's error and leaves the object filled", {
  x <- cp_views(list(charToRaw("ok"), as.raw(c(0x61, 0x00, 0x62))), c(2L, 3L), c(254, 254))
  payload <- lexiloom:::charpack_payload(x)
  expect_error(x[[1]], "embedded nul")
  expect_identical(lexiloom:::charpack_state(x), "filled")
  expect_identical(lexiloom:::charpack_payload(x), payload)
})

test_that("assigning an element materializes, and only in the copy that is written", {
  x <- as_charpack(c("a", "b", NA))
  y <- x
  y[2] <- "z"
  expect_identical(as.vector(y), c("a", "z", NA))
  expect_identical(lexiloom:::charpack_state(x), "filled")
  expect_identical(x[1:3], c("a", "b", NA))

  z <- as_charpack(c("p", "q"))
  z[1] <- NA
  expect_identical(lexiloom:::charpack_state(z), "materialized")
  expect_identical(as.vector(z), c(NA, "q"))
})

test_that("a materialized charpack copies as an ordinary character vector", {
  x <- as_charpack(c("a", "b"))
  force(x[[1]])
  y <- x
  attr(y, "note") <- "copy"
  expect_false(is_charpack(y))
  expect_identical(as.vector(y), c("a", "b"))
  expect_true(is_charpack(x))
})
