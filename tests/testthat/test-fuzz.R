# Damaged serialized states: mutated "LXV" charvec states and charpack payloads are fed to
# unserialize() inside real version-3 streams (and to lexiloom:::charpack_from_state()); each must be
# refused with its exact message or give a vector that reads back as the reference reader
# in helper-fuzz.R says. LEXILOOM_FUZZ_INPUTS sets the inputs per format (default 10,000);
# `make fuzz` runs the long version.

fuzz_inputs <- function() as.integer(Sys.getenv("LEXILOOM_FUZZ_INPUTS", "10000"))

test_that("stream surgery finds the state and rebuilds the stream byte for byte", {
  s <- serialize(as_charvec(c("ab", NA, "")), NULL, version = 3L)
  parts <- fuzz_split_stream(s)
  expect_identical(fuzz_join_stream(parts, parts$state), s)
  expect_identical(length(parts$state), 30L)
  x <- as_charpack(c("ab", NA))
  parts <- fuzz_split_stream(serialize(x, NULL, version = 3L))
  expect_identical(parts$state, lexiloom:::charpack_payload(x))
})

test_that("counts at the edges of the header arithmetic are refused, not trusted", {
  parts <- fuzz_split_stream(serialize(as_charvec("a"), NULL, version = 3L))
  lxv <- function(hi, lo) c(charToRaw("LXV2"), as.raw(1L), fuzz_u64_bytes(hi, lo), raw(16))
  cases <- list(
    # 13 + 5n wraps around to 2 for this n, although 5n + 8 still fits.
    list(c(0x33333333, 0x33333331), "serialized_state header is truncated"),
    list(c(0x33333333, 0x33333332), "serialized_state header overflow"),
    list(c(0x7fffffff, 0xffffffff), "serialized_state header overflow"),
    list(c(0x80000000, 0), "serialized_state length exceeds R_xlen_t"),
    list(c(1, 0), "serialized_state header is truncated"),
    list(c(0, 0xffffffff), "serialized_state header is truncated")
  )
  for (case in cases) {
    expect_error(unserialize(fuzz_join_stream(parts, lxv(case[[1]][1], case[[1]][2]))),
                 paste0("lexiloom charvec Unserialize: ", case[[2]]), fixed = TRUE)
  }
  # Counts whose offsets and codes need more bytes than the vector has, narrow and wide:
  # the largest counts, and counts for which n * (w + 1) wraps around 2^64 to a few bytes.
  parts <- fuzz_split_stream(serialize(as_charpack("a"), NULL, version = 3L))
  counts <- list(c(0x7fffffff, 0xffffffff), c(0xffffffff, 0xffffffff),
                 c(0x33333333, 0x33333334), c(0x9c71c71c, 0x71c71c72), c(0, 5),
                 c(0x80000000, 3))
  for (count in counts) {
    payload <- c(fuzz_u64_bytes(count[1], count[2]), raw(24))
    expect_error(lexiloom:::charpack_from_state(payload),
                 "lexiloom charpack Unserialize: state is truncated", fixed = TRUE)
    expect_error(unserialize(fuzz_join_stream(parts, payload)),
                 "lexiloom charpack Unserialize: state is truncated", fixed = TRUE)
  }
})

test_that("fuzzed charvec states are refused with their message or read back whole", {
  run <- fuzz_run("charvec", fuzz_inputs(), seed = 8L)
  expect(run$counts[["failed"]] == 0, fuzz_describe(run$failures))
  expect_gt(run$counts[["accepted"]], 0)
  expect_gt(run$counts[["rejected"]], 0)
})

test_that("fuzzed charpack payloads are refused with their message or read back whole", {
  run <- fuzz_run("charpack", fuzz_inputs(), seed = 8L)
  expect(run$counts[["failed"]] == 0, fuzz_describe(run$failures))
  expect_gt(run$counts[["accepted"]], 0)
  expect_gt(run$counts[["rejected"]], 0)
})
