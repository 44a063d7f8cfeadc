# Payloads past the 32-bit boundary. These need several GB of memory and run only when
# LEXILOOM_LARGE_TESTS=true.

skip_unless_large <- function() {
  skip_if_not(identical(Sys.getenv("LEXILOOM_LARGE_TESTS"), "true"),
              "large tests run only with LEXILOOM_LARGE_TESTS=true")
}

u32 <- function(v) writeBin(as.integer(v), raw(), size = 4)
u64 <- function(v, top_bit = FALSE) {
  halves <- c(u32(v), if (top_bit) u32(NA_integer_) else u32(0))
  if (.Platform$endian == "little") halves else c(halves[5:8], halves[1:4])
}

# A charpack of n elements that all copy the same `len` bytes, the last of which is 7.
fill_repeated <- function(n, len) {
  src <- raw(len)
  src[len] <- as.raw(7)
  client_call(load_client("charpack"), "cp_fill_views_repeated", charpack_placeholder(), src,
              n, len)
}

test_that("4294967295 string bytes fit a narrow payload; 4294967296 make it wide", {
  skip_unless_large()
  x <- fill_repeated(3, 1431655765)  # 3 * 1431655765 = 2^32 - 1
  p <- lexiloom:::charpack_payload(x)
  expect_identical(length(p), 8 + 3 * 5 + 2^32 - 1)
  expect_identical(p[1:8], u64(3))
  expect_identical(p[8 + 2 * 4 + 1:4], as.raw(rep(0xff, 4)))
  expect_identical(p[length(p)], as.raw(7))
  rm(x, p)
  invisible(gc())

  x <- fill_repeated(4, 2^30)  # 4 * 2^30 = 2^32
  p <- lexiloom:::charpack_payload(x)
  expect_identical(length(p), 8 + 4 * 9 + 2^32)
  expect_identical(p[1:8], u64(4, top_bit = TRUE))
  last_end <- as.raw(c(0, 0, 0, 0, 1, 0, 0, 0))  # 2^32, little-endian
  if (.Platform$endian == "big") last_end <- rev(last_end)
  expect_identical(p[8 + 3 * 8 + 1:8], last_end)
  expect_identical(p[length(p)], as.raw(7))
  # a subset whose bytes fit 32-bit offsets is narrow again
  y <- lexiloom:::charpack_payload(x[2L])
  expect_equal(length(y), 8 + 5 + 2^30)
  expect_identical(y[1:8], u64(1))
  rm(y)
  rm(x, p)
  invisible(gc())
})

test_that("a state element of 2^31 bytes is rejected as too long for an R string", {
  skip_unless_large()
  state <- c(u64(1), u32(NA_integer_), as.raw(1), raw(2^31))  # end offset 2^31
  expect_error(lexiloom:::charpack_from_state(state),
               "lexiloom charpack Unserialize: string size exceeds R string size", fixed = TRUE)
  rm(state)
  invisible(gc())
})
