# The charvec serialized state ("LXV" raw format) through R's own serializer.

lifecycle_client <- function() load_client("charvec_slots")
foreign_charvec <- function(bytes, lengths, codes) {
  client_call(load_client("foreign_store"), "lf_wrap", bytes, as.integer(lengths),
              as.integer(codes))
}
record_of <- function(x, i) client_call(lifecycle_client(), "lc_record", x, i - 1)
store_backed <- function(x) is_charvec(x) && !lexiloom:::charvec_stats(x)$materialized

# ---- reading and crafting states inside real serialization streams -------------------

# The bytes of one serialized item (an object without the stream header).
item_of <- function(obj) {
  s <- serialize(obj, NULL, version = 3)
  nelen <- readBin(s[15:18], "integer", endian = "big")
  s[-seq_len(18 + nelen)]
}

# Where a charvec's raw state sits in a stream: the raw vector item starts 8 bytes before
# the magic, with its length just before the magic.
state_span <- function(stream) {
  at <- grepRaw(charToRaw("LXV"), stream, fixed = TRUE)
  len <- readBin(stream[(at - 4):(at - 1)], "integer", endian = "big")
  list(item = at - 8, from = at, to = at + len - 1)
}

state_of <- function(x) {
  s <- serialize(x, NULL, version = 3)
  span <- state_span(s)
  s[span$from:span$to]
}

# A charvec stream whose state is replaced by `state` (any R object).
stream_with_state <- function(state) {
  s <- serialize(charvec_alloc(0), NULL, version = 3)
  span <- state_span(s)
  c(s[seq_len(span$item - 1)], item_of(state), s[(span$to + 1):length(s)])
}
unserialize_state <- function(state) unserialize(stream_with_state(state))

le <- function(x, width) as.raw(vapply(seq_len(width) - 1, function(k) (x %/% 256^k) %% 256, 0))
be <- function(x, width) rev(le(x, width))

# A raw state: fields little-endian for flag 1, big-endian for flag 2.
lxv <- function(lengths, codes, payload = raw(), version = "2", flag = 1,
                count = le(length(codes), 8)) {
  field <- if (flag == 2) be else le
  if (flag == 2) count <- rev(count)
  c(charToRaw("LXV"), charToRaw(version), as.raw(flag), count,
    unlist(lapply(lengths, field, width = 4)), as.raw(codes), payload)
}

# ---- the writer -----------------------------------------------------------------------

test_that("the state of an empty charvec is the 13-byte header", {
  x <- charvec_alloc(0)
  expect_identical(state_of(x), c(charToRaw("LXV2"), as.raw(1), raw(8)))
  y <- unserialize(serialize(x, NULL, version = 3))
  expect_true(store_backed(y))
  expect_identical(length(y), 0L)
})

test_that("\"ab\", NA, \"\" serializes to its 30 bytes", {
  expected <- c(charToRaw("LXV2"), as.raw(1), le(3, 8),
                le(2, 4), le(0, 4), le(0, 4), as.raw(c(254, 255, 254)), charToRaw("ab"))
  expect_length(expected, 30)
  expect_identical(state_of(as_charvec(c("ab", NA, ""))), expected)
})

test_that("dead records are written as NA without reading their bytes", {
  # NULL pointer with a length, code 255 with a length, NA length with a pointer.
  raw <- list(charToRaw("ok"), NULL, charToRaw("xx"), charToRaw("yyy"))
  x <- foreign_charvec(raw, c(2, 5, 2, NA), c(1, 254, 255, 254))
  expect_identical(state_of(x), lxv(c(2, 0, 0, 0), c(1, 255, 255, 255), charToRaw("ok")))
  expect_identical(unserialize(serialize(x, NULL, version = 3))[], c("ok", NA, NA, NA))
})

test_that("round trips keep elements, encodings and NA", {
  latin1 <- iconv("caf\u00e9", "UTF-8", "latin1")
  bytes <- "\xff\xfe"
  Encoding(bytes) <- "bytes"
  v <- c("plain", NA, "", "\u00e9t\u00e9", latin1, bytes, strrep("long ", 100),
         rawToChar(as.raw(c(0xc3, 0xa9))))
  x <- as_charvec(v)
  charvec_assign(x, 1, "a replaced first element, longer than before")
  v[1] <- "a replaced first element, longer than before"
  file <- tempfile(fileext = ".rds")
  on.exit(unlink(file))
  saveRDS(x, file)
  back <- list(rds = readRDS(file), v3 = unserialize(serialize(x, NULL, version = 3)))
  for (how in names(back)) {
    y <- back[[how]]
    expect_true(store_backed(y), info = how)
    expect_identical(y[], v, info = how)
    expect_identical(Encoding(y), Encoding(v), info = how)
  }
  # Serializing neither reads elements nor changes x.
  expect_identical(client_call(lifecycle_client(), "lc_cache_slots", x), -1L)
  expect_true(store_backed(x))
})

test_that("codes are written and read back unchanged", {
  raw <- list(as.raw(c(0xc3, 0xa9)), as.raw(0xff), charToRaw("asc"))
  x <- foreign_charvec(raw, c(2, 1, 3), c(100, 3, 254))
  expect_identical(state_of(x)[26:28], as.raw(c(100, 3, 254)))
  y <- unserialize(serialize(x, NULL, version = 3))
  expect_identical(vapply(1:3, function(i) record_of(y, i)$code, 0L), c(100L, 3L, 254L))
  expect_identical(Encoding(y), c("UTF-8", "bytes", "unknown"))
})

test_that("a materialized charvec's state is its ordinary vector", {
  x <- as_charvec(c("a", NA))
  lexiloom_materialize(x)
  y <- unserialize(serialize(x, NULL, version = 3))
  expect_false(is_charvec(y))
  expect_identical(y, c("a", NA))
})

# ---- the reader -----------------------------------------------------------------------

test_that("version 1 and big-endian states are accepted", {
  payload <- charToRaw("abcde")
  for (version in c("1", "2")) {
    for (flag in 1:2) {
      state <- lxv(c(2, 0, 3, 0), c(254, 255, 1, 254), payload, version = version, flag = flag)
      y <- unserialize_state(state)
      expect_true(store_backed(y))
      expect_identical(y[], c("ab", NA, "cde", ""), info = paste(version, flag))
    }
  }
})

test_that("an ordinary vector given as state comes back as itself", {
  y <- unserialize_state(c("p", NA))
  expect_false(is_charvec(y))
  expect_identical(y, c("p", NA))
})

test_that("damaged states are refused with the first failing check's message", {
  one <- function(len, code, payload = raw()) lxv(len, code, payload)
  header <- function(version = "2", flag = 1, count = raw(8)) {
    c(charToRaw("LXV"), charToRaw(version), as.raw(flag), count)
  }
  cases <- list(
    list(list(1), "invalid serialized_state type"),
    list(c(1L, 2L), "invalid serialized_state type"),
    list(raw(12), "serialized_state is truncated"),
    list(c(charToRaw("LXW2"), as.raw(1), raw(8)), "invalid serialized_state format"),
    list(header(version = "3"), "invalid serialized_state format"),
    list(header(version = "0"), "invalid serialized_state format"),
    list(header(flag = 0), "invalid serialized_state endian flag"),
    list(header(flag = 3), "invalid serialized_state endian flag"),
    list(header(count = as.raw(c(rep(0, 7), 0x80))), "serialized_state length exceeds R_xlen_t"),
    list(header(count = as.raw(c(rep(0, 7), 0x40))), "serialized_state header overflow"),
    # 5n + 8 just fits in 64 bits, 13 + 5n does not: still only a truncated header.
    list(header(count = as.raw(c(49, rep(51, 7)))), "serialized_state header is truncated"),
    list(header(count = le(1, 8)), "serialized_state header is truncated"),
    list(c(header(count = le(1, 8)), raw(4)), "serialized_state header is truncated"),
    list(one(3, 1, charToRaw("ab")), "serialized_state payload is truncated"),
    list(one(3, 1, charToRaw("abcd")), "serialized_state has trailing bytes"),
    list(c(header(), as.raw(0)), "serialized_state has trailing bytes"),
    list(one(1, 255, charToRaw("a")), "serialized NA string must have zero length"),
    list(one(0, 4), "invalid string encoding in serialized_state"),
    list(one(0, 99), "invalid string encoding in serialized_state"),
    list(one(0, 101), "invalid string encoding in serialized_state"),
    list(one(0, 253), "invalid string encoding in serialized_state"),
    list(c(header(count = le(1, 8)), as.raw(c(0, 0, 0, 0x80, 1))),
         "serialized string size exceeds R string size"),
    # The length is checked before the code of the same element ...
    list(c(header(count = le(1, 8)), as.raw(c(0, 0, 0, 0x80, 7))),
         "serialized string size exceeds R string size"),
    # ... and the first failing element decides.
    list(c(header(count = le(2, 8)), as.raw(c(0, 0, 0, 0, 0, 0, 0, 0x80, 9, 1))),
         "invalid string encoding in serialized_state")
  )
  for (case in cases) {
    expect_error(unserialize_state(case[[1]]),
                 paste0("lexiloom charvec Unserialize: ", case[[2]]), fixed = TRUE)
  }
})

# ---- code 0 (native) against the native encoding ---------------------------------------

native_state <- function(version) lxv(2, 0, as.raw(c(0xc3, 0xa9)), version = version)

test_that("code 0 follows the version where the native encoding is UTF-8", {
  skip_if_not(l10n_info()$`UTF-8`)
  for (version in c("1", "2")) {
    y <- unserialize_state(native_state(version))
    expect_identical(record_of(y, 1)$code, 0L)
    expect_identical(Encoding(y), "unknown")
    expect_identical(charToRaw(y), as.raw(c(0xc3, 0xa9)))
  }
  x <- as_charvec(rawToChar(as.raw(c(0xc3, 0xa9))))
  expect_identical(state_of(x), native_state("2"))
})

test_that("code 0 follows the version where the native encoding is not UTF-8", {
  files <- c(v1 = tempfile(), v2 = tempfile())
  on.exit(unlink(files))
  writeBin(stream_with_state(native_state("1")), files[["v1"]])
  writeBin(stream_with_state(native_state("2")), files[["v2"]])
  out <- run_child_r(c(
    "library(lexiloom)",
    "cat('utf8', l10n_info()$`UTF-8`, '\\n')",
    sprintf("f <- c(%s)", paste(sprintf("%s = '%s'", names(files), files), collapse = ", ")),
    "for (v in names(f)) {",
    "  y <- unserialize(readBin(f[[v]], 'raw', file.size(f[[v]])))",
    "  cat(v, Encoding(y), paste(charToRaw(y), collapse = ''), is_charvec(y), '\\n')",
    "}",
    # The writer: a native non-ASCII string cannot go into a raw state here.
    "x <- as_charvec(c(rawToChar(as.raw(c(0x61, 0xe9))), NA, 'b'))",
    "y <- unserialize(serialize(x, NULL, version = 3))",
    "cat('plain', is_charvec(y), identical(y, x[]), Encoding(y)[1],",
    "    lexiloom:::charvec_stats(x)$materialized, '\\n')",
    "z <- unserialize(serialize(as_charvec(c('a', NA)), NULL, version = 3))",
    "cat('ascii', is_charvec(z), '\\n')"
  ), env = c(LC_ALL = "C"))
  expect_true("utf8 FALSE " %in% out, info = paste(out, collapse = "\n"))
  expect_true("v1 unknown c3a9 TRUE " %in% out, info = paste(out, collapse = "\n"))
  expect_true("v2 UTF-8 c3a9 TRUE " %in% out, info = paste(out, collapse = "\n"))
  expect_true("plain FALSE TRUE unknown FALSE " %in% out, info = paste(out, collapse = "\n"))
  expect_true("ascii TRUE " %in% out, info = paste(out, collapse = "\n"))
})
