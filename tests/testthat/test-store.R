# The string store: record forms, encoding codes, block sizing and packing (seen through
# "lexiloom_charvec_get_store_v1" by a client), and the store operations no routine reaches
# on demand (through a probe compiled from the store's sources).

store_layout <- function(x) {
  layout <- client_call(load_client("foundation"), "fdn_store_layout", x)
  expect_false(is.null(layout))
  layout
}

# Payload bytes of a small block as malloc reports it: at least what was asked for, and
# less than 64 bytes more, so a payload size that is a multiple of 64 is recovered exactly.
block_payload_64 <- function(layout) {
  skip_if(anyNA(layout$block_usable), "malloc_usable_size is not available")
  (layout$block_usable - 8) %/% 64 * 64
}

store_probe <- function() {
  src <- package_src_dir()
  skip_if(is.null(src), "package sources are not available")
  load_client("store_probe", extra_include = src)
}

test_that("an empty vector gives an empty store: no arrays, no blocks", {
  layout <- store_layout(as_charvec(character()))
  expect_identical(c(layout$length, layout$capacity), c(0, 0))
  expect_identical(layout$arrays_null, c(TRUE, TRUE, TRUE))
  expect_length(layout$block_usable, 0)
})

test_that("NA and empty records take their forms and no block; \"\" shares one buffer", {
  a <- store_layout(as_charvec(c(NA, "", NA, "")))
  expect_identical(c(a$length, a$capacity), c(4, 4))
  expect_length(a$block_usable, 0)
  expect_identical(a$len, c(NA, 0L, NA, 0L))
  expect_identical(a$code, c(255L, 254L, 255L, 254L))
  expect_identical(is.na(a$ptr), c(TRUE, FALSE, TRUE, FALSE))
  # Every "" record of every store points at the same static buffer.
  b <- store_layout(as_charvec(c("x", "", "yz")))
  c1 <- store_layout(as_charvec(""))
  expect_identical(unique(c(a$ptr[c(2, 4)], b$ptr[2], c1$ptr)), a$ptr[2])
  expect_true(is.na(b$block[2]))
  expect_identical(b$offset[c(1, 3)], c(0, 1))
})

test_that("each element's encoding gets its code", {
  latin1 <- "\xe9"
  Encoding(latin1) <- "latin1"
  bytes <- "\xe9"
  Encoding(bytes) <- "bytes"
  x <- c("abc", rawToChar(as.raw(c(0xc3, 0xa9))), enc2utf8("\u00e9"), latin1, bytes)
  expect_identical(store_layout(as_charvec(x))$code, c(254L, 0L, 1L, 2L, 3L))
})

test_that("a one-record table gets a block just fitting its string, rounded to 64", {
  layout <- store_layout(as_charvec("hello"))
  expect_length(layout$block_usable, 1)
  expect_identical(block_payload_64(layout), 64)
  layout <- store_layout(as_charvec(strrep("x", 65)))
  expect_identical(block_payload_64(layout), 128)
})

test_that("the first block is sized for about 4 bytes per record, between 64 and 16384", {
  # Two 5-byte strings share one 64-byte block, the second right after the first.
  two <- store_layout(as_charvec(c("hello", "world")))
  expect_identical(two$block, c(0L, 0L))
  expect_identical(two$offset, c(0, 5))
  expect_identical(block_payload_64(two), 64)
  # 10 records: 4 * 10 rounds up to 64, so nine 7-byte strings fit and the tenth does not.
  ten <- store_layout(as_charvec(rep("1234567", 10)))
  expect_identical(ten$block, rep(0:1, c(9, 1)))
  expect_identical(ten$offset[9:10], c(56, 0))
  # 100 records: the next power of two above 400 is 512, which holds 85 six-byte strings.
  hundred <- store_layout(as_charvec(rep("123456", 100)))
  expect_identical(hundred$block, rep(0:1, c(85, 15)))
  # 5000 records: 4 * 5000 is cut to 16384 bytes, 4096 strings of 4 bytes.
  many <- store_layout(as_charvec(rep("1234", 5000)))
  expect_identical(tabulate(many$block + 1L), c(4096L, 904L))
})

test_that("a string longer than the computed size gets a block of its own length, rounded", {
  x <- c(strrep("a", 100), strrep("b", 10), strrep("c", 18), "d", rep("e", 6))
  layout <- store_layout(as_charvec(x))
  # 100 bytes give a 128-byte block; 10 and then 18 bytes fill its remaining 28 exactly.
  expect_identical(layout$block[1:4], c(0L, 0L, 0L, 1L))
  expect_identical(layout$offset[1:4], c(0, 100, 110, 0))
  expect_identical(block_payload_64(layout)[1], 128)
  # One byte more than the room left starts a new block.
  layout <- store_layout(as_charvec(c(strrep("a", 100), strrep("b", 10), strrep("c", 19),
                                      rep("e", 7))))
  expect_identical(layout$block[1:3], c(0L, 0L, 1L))
})

test_that("later blocks grow to half of what was copied, capped at 256 KiB", {
  # Ten 64-byte strings: blocks of 64, 64, 64, then half the total: 128, 192, 256.
  layout <- store_layout(as_charvec(strrep(letters[1:10], 64)))
  expect_identical(layout$block, c(0L, 1L, 2L, 3L, 3L, 4L, 4L, 4L, 5L, 5L))
  expect_identical(block_payload_64(layout), c(64, 64, 64, 128, 192, 256))
  expect_identical(lexiloom:::charvec_stats(as_charvec(strrep(letters[1:10], 64)))$n_slices, 6)
  # 4096-byte strings: once half the total passes 256 KiB every block holds exactly 64.
  layout <- store_layout(as_charvec(strrep(sprintf("%04d", 1:400), 1024)))
  counts <- tabulate(layout$block + 1L)
  expect_identical(max(counts), 64L)
  expect_identical(counts[length(counts) - 1:3], rep(64L, 3))
  expect_true(all(layout$offset[!duplicated(layout$block)] == 0))
})

test_that("the builder checks the length, then writes one of the forms", {
  probe <- store_probe()
  run <- function(len, code) client_call(probe, "sp_builder_append", len, code)
  expect_identical(run(2^31, 1)$error, "stored string length exceeds R string size")
  # Code 255 writes NA whatever it is given; length 0 points at the shared empty buffer.
  expect_identical(run(5, 255)[2:5], list(ptr_null = TRUE, len = NA_integer_,
                                          code = 255L, where = "no block"))
  expect_identical(run(0, 100)[2:5], list(ptr_null = FALSE, len = 0L, code = 100L,
                                          where = "no block"))
  expect_identical(run(5, 100)[2:5], list(ptr_null = FALSE, len = 5L, code = 100L,
                                          where = "block"))
})

test_that("store_reserve reuses a long enough string and else links an exact new block", {
  probe <- store_probe()
  x <- c("abcdef", NA, "")
  run <- function(index, len, code) client_call(probe, "sp_store_reserve", x, index, len, code)
  expect_identical(run(5, 2^31, 1)$error, "stored string length exceeds R string size")
  expect_identical(run(3, 2, 1)$error, "charvec store assignment out of bounds")
  expect_identical(run(0, 3, 1)[c("len", "code", "where")],
                   list(len = 3L, code = 1L, where = "reuse"))
  expect_identical(run(0, 6, 2)$where, "reuse")
  expect_identical(run(0, 0, 3)[c("len", "code", "where")],
                   list(len = 0L, code = 3L, where = "empty"))
  expect_identical(run(0, 4, 255)[c("ptr_null", "len", "code", "where")],
                   list(ptr_null = TRUE, len = NA_integer_, code = 255L, where = "null"))
  # Longer than the old string, or over an NA or "" record: a block of exactly 8 + len
  # bytes (not rounded to 64) at the head of the chain.
  for (case in list(c(0, 8), c(1, 3), c(2, 3), c(0, 40))) {
    out <- run(case[1], case[2], 1)
    expect_identical(out[c("len", "where")], list(len = as.integer(case[2]),
                                                  where = "new head block"))
    if (!is.na(out$block_usable)) {
      expect_gte(out$block_usable, 8 + case[2])
      expect_lt(out$block_usable, 8 + case[2] + 24)
    }
  }
})

test_that("reserve grows to exactly the count asked and leaves the table alone otherwise", {
  probe <- store_probe()
  run <- function(count) client_call(probe, "sp_reserve", count)
  expect_identical(run(2), list(error = NA_character_, capacity = 4, replaced = FALSE,
                                kept = TRUE))
  expect_identical(run(4)[2:4], list(capacity = 4, replaced = FALSE, kept = TRUE))
  expect_identical(run(10)[2:4], list(capacity = 10, replaced = TRUE, kept = TRUE))
  expect_identical(run(2^52 + 1), list(error = "charvec record table capacity exceeds maximum",
                                       capacity = 4, replaced = FALSE, kept = FALSE))
})
