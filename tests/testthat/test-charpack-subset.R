# Subsetting a filled charpack by position builds a new filled charpack from the selected
# bytes, without materializing the source.

u32 <- function(v) writeBin(as.integer(v), raw(), size = 4)
u64 <- function(v) if (.Platform$endian == "little") c(u32(v), u32(0)) else c(u32(0), u32(v))

subset_probe <- function() {
  src <- package_src_dir()
  skip_if(is.null(src), "package sources not available")
  load_client("charpack_subset_probe", src)
}

test_that("integer positions select elements; NA and positions past the end give NA", {
  x <- as_charpack(c("ab", NA, "cde"))
  y <- x[c(3L, 1L, 3L)]
  expect_identical(lexiloom:::charpack_state(y), "filled")
  p <- lexiloom:::charpack_payload(y)
  expect_length(p, 8 + 3 * 5 + 8)
  expect_identical(p[8 + 3 * 4 + 1:3], as.raw(c(254, 254, 254)))
  expect_identical(y[1:3], c("cde", "ab", "cde"))

  z <- x[c(NA, 4L, 2L, 1L, 1000L)]
  expect_identical(lexiloom:::charpack_state(z), "filled")
  expect_identical(lexiloom:::charpack_payload(z)[8 + 5 * 4 + 1:5], as.raw(c(255, 255, 255, 254, 255)))
  expect_identical(as.vector(z), c(NA, NA, NA, "ab", NA))

  expect_identical(lexiloom:::charpack_state(x), "filled")
  expect_identical(x[-2][1:2], c("ab", "cde"))
  expect_identical(x[c(TRUE, FALSE, TRUE)][1:2], c("ab", "cde"))
})

test_that("double positions truncate toward zero; R keeps doubles past INT_MAX", {
  x <- as_charpack(c("ab", "q", "cde"))
  # the large position makes R hand over a double index vector
  y <- x[c(2.9, 3e9, NA, 1, 3.5)]
  expect_identical(lexiloom:::charpack_state(y), "filled")
  expect_identical(as.vector(y), c("q", NA, NA, "ab", "cde"))
})

test_that("an empty index gives the bare header; names are kept by R", {
  x <- as_charpack(c("a", "b"))
  e <- x[integer()]
  expect_identical(lexiloom:::charpack_state(e), "filled")
  expect_identical(lexiloom:::charpack_payload(e), as.raw(rep(0, 8)))
  names(x) <- c("first", "second")
  y <- x[c("second", "first")]
  expect_identical(lexiloom:::charpack_state(y), "filled")
  expect_identical(y[1:2], c(second = "b", first = "a"))
})

test_that("a subset of a wide payload is narrow when its bytes fit", {
  x <- as_charpack(c("ab", NA, "cde"), force_wide = TRUE)
  y <- x[c(3L, 2L)]
  expect_identical(lexiloom:::charpack_payload(y),
                   c(u64(2), u32(3), u32(3), as.raw(c(254, 255)), charToRaw("cde")))
})

test_that("materialized and unfilled sources fall back to R's own subsetting", {
  x <- as_charpack(c("a", "b", "c"))
  force(x[[1]])
  y <- x[c(3L, 1L)]
  expect_false(is_charpack(y))
  expect_identical(y, c("c", "a"))

  p <- charpack_placeholder()
  expect_identical(p[integer()], character())
  expect_false(is_charpack(p[integer()]))
})

test_that("the method itself selects only finite positions within 1..n", {
  probe <- subset_probe()
  x <- as_charpack(c("ab", NA, "cde"))
  ints <- c(NA, 0L, -1L, 4L, 2L, 3L)
  reals <- c(NA, NaN, Inf, -Inf, 0.5, 0.99, -2, 4, 3.999, 2.9, 1)
  y <- client_call(probe, "probe_extract_subset", x, ints)
  expect_identical(as.vector(y), c(NA, NA, NA, NA, NA, "cde"))
  z <- client_call(probe, "probe_extract_subset", x, reals)
  expect_identical(as.vector(z), c(rep(NA, 8), "cde", NA, "ab"))
  for (declined in list(c(TRUE, FALSE), "1", list(1L))) {
    expect_identical(client_call(probe, "probe_extract_subset", x, declined), "declined")
  }
  force(x[[1]])
  expect_identical(client_call(probe, "probe_extract_subset", x, 1L), "declined")
  expect_identical(client_call(probe, "probe_extract_subset", charpack_placeholder(), 1L),
                   "declined")
})
