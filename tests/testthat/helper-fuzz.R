# Fuzzing of the two serialized forms: the charvec "LXV" raw state and the charpack payload.
#
# Valid states are taken from real vectors (and a few written by hand for the forms the
# writers never emit: version "1", big-endian fields, code 100), mutated, and fed to R's
# own unserialize() inside a real version-3 stream, and for charpack also to
# lexiloom:::charpack_from_state(). A reference reader written here from the format description says
# for every input what must happen: the exact rejection message, or the elements (bytes,
# code, NA) the new vector must hold. Every input then has one of three outcomes:
#   "accepted"  the vector was made, its views (through the test client) and its elements
#               (through R) read back as the reference says, and it survives a round trip;
#   "rejected"  the exact message the reference predicts;
#   "nul"       accepted, and reading an element with a zero byte raised R's own
#               "embedded nul in string" error, as the reference predicts.
# Anything else (another message, a different element, a warning) is a failure, kept
# with its input so that it can be replayed.
#
# tools/fuzz.R runs the long version of the same loop.

# ---------------------------------------------------------------------------------------
# Serialization stream surgery (XDR, format version 3)

fuzz_xdr_int <- function(s, pos) {
  readBin(s[pos + 0:3], "integer", n = 1L, size = 4L, endian = "big")
}

fuzz_xdr_bytes <- function(value) writeBin(as.integer(value), raw(), size = 4L, endian = "big")

# Position of the first byte after the stream header ("X\n", three version numbers, the
# native encoding name).
fuzz_stream_body_start <- function(s) {
  stopifnot(identical(s[1:2], charToRaw("X\n")), fuzz_xdr_int(s, 3L) == 3L)
  15L + 4L + fuzz_xdr_int(s, 15L)
}

# Position after the serialized item that starts at `pos`. Knows the item kinds that occur
# around an ALTREP state: pseudo-objects, references, symbols, strings, pairlists, vectors.
fuzz_skip_item <- function(s, pos) {
  flags <- fuzz_xdr_int(s, pos)
  pos <- pos + 4L
  type <- bitwAnd(flags, 0xFF)
  has_attr <- bitwAnd(flags, 512L) != 0L
  has_tag <- bitwAnd(flags, 1024L) != 0L
  if (type %in% c(241L, 242L, 250L:254L)) return(pos)
  if (type == 255L) return(if (bitwShiftR(flags, 8L) == 0L) pos + 4L else pos)
  if (type == 1L) return(fuzz_skip_item(s, pos))
  if (type == 9L) return(pos + 4L + max(fuzz_xdr_int(s, pos), 0L))
  if (type == 2L) {
    if (has_attr) pos <- fuzz_skip_item(s, pos)
    if (has_tag) pos <- fuzz_skip_item(s, pos)
    return(fuzz_skip_item(s, fuzz_skip_item(s, pos)))
  }
  len <- fuzz_xdr_int(s, pos)
  pos <- pos + 4L
  if (len == -1L) stop("long vectors do not occur in fuzz streams")
  width <- c("10" = 4, "13" = 4, "14" = 8, "15" = 16, "24" = 1)[as.character(type)]
  if (!is.na(width)) {
    pos <- pos + as.integer(width * len)
  } else if (type %in% c(16L, 19L, 20L)) {
    for (k in seq_len(len)) pos <- fuzz_skip_item(s, pos)
  } else {
    stop("unexpected item type ", type, " in a fuzz stream")
  }
  if (has_attr) pos <- fuzz_skip_item(s, pos)
  pos
}

# Splits the version-3 stream of one ALTREP object into the bytes before its state item,
# the state's raw bytes and the bytes after it (the attributes).
fuzz_split_stream <- function(s) {
  pos <- fuzz_stream_body_start(s)
  stopifnot(bitwAnd(fuzz_xdr_int(s, pos), 0xFF) == 238L)
  start <- fuzz_skip_item(s, pos + 4L)
  stopifnot(bitwAnd(fuzz_xdr_int(s, start), 0xFF) == 24L)
  len <- fuzz_xdr_int(s, start + 4L)
  end <- start + 8L + len
  list(prefix = s[seq_len(start - 1L)], state = s[start + 7L + seq_len(len)],
       suffix = s[end:length(s)])
}

# The stream with the state item replaced by a raw vector holding `bytes`.
fuzz_join_stream <- function(parts, bytes) {
  c(parts$prefix, fuzz_xdr_bytes(24L), fuzz_xdr_bytes(length(bytes)), bytes, parts$suffix)
}

# The stream with the state item replaced by the serialized form of any R object.
fuzz_join_stream_object <- function(parts, object) {
  s <- serialize(object, NULL, version = 3L)
  c(parts$prefix, s[fuzz_stream_body_start(s):length(s)], parts$suffix)
}

# ---------------------------------------------------------------------------------------
# Byte helpers

fuzz_le_u32 <- function(values) writeBin(as.integer(values), raw(), size = 4L, endian = "little")

# The signed 32-bit integer with the bits of v modulo 2^32 (0x80000000 is R's NA).
fuzz_as_i32 <- function(v) {
  v <- v %% 2^32
  if (v == 2^31) NA_integer_ else if (v > 2^31) as.integer(v - 2^32) else as.integer(v)
}

# Unsigned 64-bit value as 8 little-endian bytes; `hi` and `lo` are its two 32-bit halves.
fuzz_u64_bytes <- function(hi, lo, endian = "little") {
  half <- function(v) writeBin(fuzz_as_i32(v), raw(), size = 4L, endian = endian)
  if (endian == "little") c(half(lo), half(hi)) else c(half(hi), half(lo))
}

# Unsigned little-endian fields of `width` bytes starting at 0-based `offset`, as doubles
# (exact below 2^53, and of the right magnitude above).
fuzz_unsigned <- function(b, offset, count, width) {
  if (count == 0) return(numeric())
  m <- matrix(as.numeric(b[offset + seq_len(count * width)]), nrow = width)
  colSums(m * 256^(seq_len(width) - 1))
}

fuzz_valid_codes <- c(0L, 1L, 2L, 3L, 100L, 254L, 255L)

# The R encoding name a string made from `bytes` with `code` reports.
fuzz_expected_encoding <- function(code, bytes) {
  if (code == 255L || all(bytes < as.raw(128))) return("unknown")
  switch(as.character(code), "1" = , "100" = "UTF-8", "2" = "latin1", "3" = "bytes",
         "unknown")
}

# What an accepted state must read back as: per element its length (NA for NA), its code
# and its bytes.
fuzz_expect_elements <- function(lengths, codes, starts, area) {
  bytes <- lapply(seq_along(codes), function(i) {
    if (codes[i] == 255L) NULL else area[starts[i] + seq_len(lengths[i])]
  })
  lengths[codes == 255L] <- NA_integer_
  list(lengths = as.integer(lengths), codes = as.integer(codes), bytes = bytes,
       has_nul = any(vapply(bytes, function(b) any(b == as.raw(0)), logical(1))))
}

# ---------------------------------------------------------------------------------------
# Reference readers

fuzz_reject <- function(prefix, reason) list(error = paste0(prefix, reason))

# The charvec "LXV" raw state: the exact message, or the elements.
fuzz_model_charvec <- function(b, native_utf8 = TRUE) {
  no <- function(reason) fuzz_reject("lexiloom charvec Unserialize: ", reason)
  size <- length(b)
  if (size < 13) return(no("serialized_state is truncated"))
  if (!identical(b[1:3], charToRaw("LXV"))) return(no("invalid serialized_state format"))
  version <- as.integer(b[4])
  if (!version %in% c(0x31L, 0x32L)) return(no("invalid serialized_state format"))
  flag <- as.integer(b[5])
  if (!flag %in% 1:2) return(no("invalid serialized_state endian flag"))
  endian <- if (flag == 1L) "little" else "big"
  halves <- fuzz_unsigned(if (flag == 1L) b[6:13] else rev(b[6:13]), 0, 2, 4)
  lo <- halves[1]
  hi <- halves[2]
  if (hi >= 2^31) return(no("serialized_state length exceeds R_xlen_t"))
  # 5n + 8 must fit in 64 bits: n <= 0x3333333333333331.
  if (hi > 0x33333333 || (hi == 0x33333333 && lo > 0x33333331)) {
    return(no("serialized_state header overflow"))
  }
  if (hi > 0 || size < 13 + 5 * lo) {
    if (hi > 0 || lo > 0) return(no("serialized_state header is truncated"))
  }
  n <- lo
  lengths <- readBin(b[13 + seq_len(4 * n)], "integer", n = n, size = 4L, endian = endian)
  codes <- as.integer(b[13 + 4 * n + seq_len(n)])
  avail <- size - 13 - 5 * n
  live <- ifelse(codes == 255L, 0, as.numeric(lengths))
  before <- cumsum(c(0, live))[seq_len(n)]
  bad_length <- is.na(lengths) | lengths < 0
  bad_code <- !codes %in% fuzz_valid_codes
  bad_na <- codes == 255L & !is.na(lengths) & lengths != 0L
  short <- codes != 255L & !is.na(lengths) & avail - before < lengths
  first <- which(bad_length | bad_code | bad_na | short)
  if (length(first) > 0) {
    i <- first[1]
    reason <- if (bad_length[i]) "serialized string size exceeds R string size"
      else if (bad_code[i]) "invalid string encoding in serialized_state"
      else if (bad_na[i]) "serialized NA string must have zero length"
      else "serialized_state payload is truncated"
    return(no(reason))
  }
  if (sum(live) != avail) return(no("serialized_state has trailing bytes"))
  if (version == 0x32L && !native_utf8) codes[codes == 0L] <- 1L
  fuzz_expect_elements(lengths, codes, before, b[13 + 5 * n + seq_len(avail)])
}

# The charpack payload: the exact message, or the elements.
fuzz_model_charpack <- function(b, native_utf8 = TRUE,
                                prefix = "lexiloom charpack Unserialize: ") {
  no <- function(reason) fuzz_reject(prefix, reason)
  size <- length(b)
  if (size < 8) return(no("state is truncated"))
  halves <- fuzz_unsigned(b, 0, 2, 4)
  wide <- halves[2] >= 2^31
  w <- if (wide) 8 else 4
  hi <- halves[2] - if (wide) 2^31 else 0
  if (hi > 0 || (size - 8) %/% (w + 1) < halves[1]) return(no("state is truncated"))
  n <- halves[1]
  D <- size - 8 - n * (w + 1)
  ends <- fuzz_unsigned(b, 8, n, w)
  codes <- as.integer(b[8 + n * w + seq_len(n)])
  prev <- c(0, ends)[seq_len(n)]
  disorder <- ends < prev | ends > D
  too_long <- ends - prev >= 2^31
  bad_code <- !codes %in% fuzz_valid_codes
  bad_na <- codes == 255L & ends != prev
  first <- which(disorder | too_long | bad_code | bad_na)
  if (length(first) > 0) {
    i <- first[1]
    reason <- if (disorder[i]) "end offsets are out of order or past the payload"
      else if (too_long[i]) "string size exceeds R string size"
      else if (bad_code[i]) "invalid string encoding"
      else "NA string must have zero length"
    return(no(reason))
  }
  if ((if (n == 0) 0 else ends[n]) != D) return(no("state has trailing bytes"))
  if (!native_utf8) codes[codes == 0L] <- 1L
  fuzz_expect_elements(ends - prev, codes, prev, b[8 + n * (w + 1) + seq_len(D)])
}

# ---------------------------------------------------------------------------------------
# Seeds

# Seed vectors; `max_elements` leaves out the longer ones (for slow runs, e.g. under
# gctorture).
fuzz_seed_strings <- function(max_elements = Inf) {
  latin <- "caf\xe9"
  Encoding(latin) <- "latin1"
  raw_bytes <- "\xff\xfe\x01"
  Encoding(raw_bytes) <- "bytes"
  long <- strrep("lexiloom-", 20)
  seeds <- list(
    character(0), NA_character_, "", c("ab", NA, ""), c("a", "b", "c", "d", "e"),
    c("ascii", "\u00e9t\u00e9", latin, raw_bytes, NA, "", "\u4e2d\u6587"),
    c(long, "x", long, NA), rep(c("k", NA, "", "longer string"), 30),
    sprintf("element %d", 1:1100)
  )
  Filter(function(x) length(x) <= max_elements, seeds)
}

# A hand-written LXV state from lengths, codes and a payload (version and byte order as
# given); used for the forms the writer never emits.
fuzz_lxv_bytes <- function(lengths, codes, payload, version = "2", big_endian = FALSE) {
  endian <- if (big_endian) "big" else "little"
  n <- length(codes)
  c(charToRaw(paste0("LXV", version)), as.raw(if (big_endian) 2L else 1L),
    fuzz_u64_bytes(0, n, endian), writeBin(as.integer(lengths), raw(), size = 4L, endian = endian),
    as.raw(codes), payload)
}

# The parts of a real charvec stream plus valid states to mutate.
fuzz_charvec_corpus <- function(max_elements = Inf) {
  parts <- fuzz_split_stream(serialize(as_charvec(c("seed", NA)), NULL, version = 3L))
  states <- lapply(fuzz_seed_strings(max_elements), function(x) {
    fuzz_split_stream(serialize(as_charvec(x), NULL, version = 3L))$state
  })
  handmade <- list(
    fuzz_lxv_bytes(c(2L, 0L, 3L), c(100L, 255L, 0L), charToRaw("hi\xc3\xa9x")[1:5],
                   version = "1"),
    fuzz_lxv_bytes(c(2L, 0L, 1L), c(254L, 255L, 0L), charToRaw("ab\xc3")[1:3],
                   big_endian = TRUE),
    fuzz_lxv_bytes(c(3L, 0L), c(100L, 3L), as.raw(c(0x61, 0x00, 0x62)))
  )
  list(parts = parts, states = c(states, handmade))
}

# A hand-written charpack payload from lengths (NA for NA) and codes.
fuzz_payload_bytes <- function(lengths, codes, bytes, wide = FALSE) {
  n <- length(codes)
  ends <- cumsum(ifelse(is.na(lengths), 0, lengths))
  offsets <- if (wide) unlist(lapply(ends, function(e) fuzz_u64_bytes(0, e))) else fuzz_le_u32(ends)
  c(fuzz_u64_bytes(if (wide) 2^31 else 0, n), offsets, as.raw(codes), bytes)
}

fuzz_charpack_corpus <- function(max_elements = Inf) {
  parts <- fuzz_split_stream(serialize(as_charpack(c("seed", NA)), NULL, version = 3L))
  strings <- fuzz_seed_strings(max_elements)
  states <- c(lapply(strings, function(x) lexiloom:::charpack_payload(as_charpack(x))),
              lapply(strings[intersect(c(3, 4, 6, 8), seq_along(strings))], function(x) {
                lexiloom:::charpack_payload(as_charpack(x, force_wide = TRUE))
              }))
  handmade <- list(
    fuzz_payload_bytes(c(2L, NA, 1L), c(100L, 255L, 0L), charToRaw("hi\xc3")[1:3]),
    fuzz_payload_bytes(c(3L, 0L), c(100L, 3L), as.raw(c(0x61, 0x00, 0x62)), wide = TRUE)
  )
  list(parts = parts, states = c(states, handmade))
}

# ---------------------------------------------------------------------------------------
# Mutations

fuzz_interesting_u64 <- function(n) {
  # (hi, lo) pairs: small counts around n, 32-bit and signed edges, the 5n + 8 edge of the
  # LXV header check and its neighbours, the largest counts.
  pairs <- list(c(0, 0), c(0, 1), c(0, n + 1), c(0, max(n - 1, 0)), c(0, 2^31 - 1),
                c(0, 2^31), c(0, 2^32 - 1), c(1, 0), c(2^20, 0), c(0x33333333, 0x33333330),
                c(0x33333333, 0x33333331), c(0x33333333, 0x33333332), c(2^31 - 1, 2^32 - 1),
                c(2^31, 0), c(2^32 - 1, 2^32 - 1), c(0, n * 2), c(0, 0x19999999))
  pairs[[sample.int(length(pairs), 1L)]]
}

fuzz_interesting_i32 <- function(current, avail) {
  pool <- c(0, 1, -1, -2^31, 2^31 - 1, current + 1, current - 1, avail, avail + 1,
            sample.int(64, 1))
  fuzz_as_i32(pool[sample.int(length(pool), 1L)])
}

fuzz_random_code <- function() {
  pool <- c(fuzz_valid_codes, 4L, 99L, 101L, 253L, sample.int(256L, 1L) - 1L)
  as.raw(pool[sample.int(length(pool), 1L)])
}

fuzz_put <- function(b, at, bytes) {
  # Writes `bytes` at 0-based `at`, clipped to the vector.
  idx <- at + seq_along(bytes)
  keep <- idx <= length(b)
  b[idx[keep]] <- bytes[keep]
  b
}

fuzz_generic_mutation <- function(b, corpus_states) {
  len <- length(b)
  kind <- sample.int(9L, 1L)
  if (len == 0L && kind <= 3L) kind <- 4L
  switch(kind,
    { # flip bits
      for (k in seq_len(sample.int(4L, 1L))) {
        p <- sample.int(len, 1L)
        b[p] <- xor(b[p], as.raw(bitwShiftL(1L, sample.int(8L, 1L) - 1L)))
      }
      b
    },
    { # overwrite bytes
      k <- sample.int(min(len, 4L), 1L)
      b[sample.int(len, k)] <- as.raw(sample(c(0L, 1L, 0x7fL, 0x80L, 0xffL,
                                               sample.int(256L, k) - 1L), k))
      b
    },
    b[seq_len(sample.int(len, 1L) - 1L)], # truncate
    c(b, as.raw(sample.int(256L, sample.int(16L, 1L), replace = TRUE) - 1L)), # extend
    c(b, raw(sample.int(8L, 1L))), # extend with zeros
    { # insert bytes in the middle
      at <- sample.int(len + 1L, 1L) - 1L
      c(b[seq_len(at)], as.raw(sample.int(256L, sample.int(6L, 1L)) - 1L), b[-seq_len(at)])
    },
    { # delete bytes in the middle
      if (len < 2L) return(b)
      at <- sample.int(len, 1L)
      b[-(at:min(len, at + sample.int(6L, 1L) - 1L))]
    },
    { # splice: this state's head, another state's tail
      other <- corpus_states[[sample.int(length(corpus_states), 1L)]]
      c(b[seq_len(sample.int(len + 1L, 1L) - 1L)],
        other[-seq_len(sample.int(length(other) + 1L, 1L) - 1L)])
    },
    as.raw(sample.int(256L, sample.int(48L, 1L) - 1L, replace = TRUE) - 1L) # random bytes
  )
}

# Mutations that know the LXV layout.
fuzz_charvec_mutation <- function(b) {
  len <- length(b)
  if (len < 13L) return(c(charToRaw("LXV2"), as.raw(1L), b))
  big <- b[5] == as.raw(2L)
  endian <- if (big) "big" else "little"
  n <- fuzz_unsigned(if (big) rev(b[6:13]) else b[6:13], 0, 1, 4)
  n <- if (n > 2^20) 0 else n
  switch(sample.int(6L, 1L),
    { # version and byte-order flag
      b[4] <- as.raw(sample(c(0x30L, 0x31L, 0x32L, 0x33L, 0L, 0xffL), 1L))
      if (sample.int(2L, 1L) == 1L) b[5] <- as.raw(sample(c(0L, 1L, 2L, 3L, 255L), 1L))
      b
    },
    { # count
      v <- fuzz_interesting_u64(n)
      fuzz_put(b, 5L, fuzz_u64_bytes(v[1], v[2], endian))
    },
    { # one element's length
      if (n == 0 || 13 + 4 * n > len) return(b)
      i <- sample.int(n, 1L) - 1L
      at <- 13L + 4L * i
      cur <- readBin(b[at + 1:4], "integer", size = 4L, endian = endian)
      value <- fuzz_interesting_i32(if (is.na(cur)) 0 else cur, len - 13 - 5 * n)
      fuzz_put(b, at, writeBin(value, raw(), size = 4L, endian = endian))
    },
    { # one element's code
      if (n == 0 || 13 + 5 * n > len) return(b)
      fuzz_put(b, 13L + 4L * n + sample.int(n, 1L) - 1L, fuzz_random_code())
    },
    { # the same state with big-endian fields (a valid form the writer never emits)
      if (big || 13 + 4 * n > len) return(b)
      lengths <- readBin(b[13 + seq_len(4 * n)], "integer", n = n, size = 4L, endian = "little")
      b[5] <- as.raw(2L)
      b[6:13] <- rev(b[6:13])
      fuzz_put(b, 13L, writeBin(lengths, raw(), size = 4L, endian = "big"))
    },
    { # version "1"
      b[4] <- charToRaw("1")
      b
    }
  )
}

# Mutations that know the payload layout.
fuzz_charpack_mutation <- function(b) {
  len <- length(b)
  if (len < 8L) return(c(b, raw(8L - len)))
  halves <- fuzz_unsigned(b, 0, 2, 4)
  wide <- halves[2] >= 2^31
  w <- if (wide) 8L else 4L
  n <- if (halves[2] %% 2^31 > 0 || halves[1] > 2^20) 0 else halves[1]
  switch(sample.int(5L, 1L),
    { # count, keeping or toggling the wide bit
      v <- fuzz_interesting_u64(n)
      hi <- v[1] %% 2^31 + if (xor(wide, sample.int(4L, 1L) == 1L)) 2^31 else 0
      fuzz_put(b, 0L, fuzz_u64_bytes(hi, v[2]))
    },
    { # toggle the wide bit only
      b[8] <- xor(b[8], as.raw(0x80))
      b
    },
    { # one end offset
      if (n == 0 || 8 + w * n > len) return(b)
      i <- sample.int(n, 1L) - 1L
      at <- 8L + w * i
      cur <- fuzz_unsigned(b, at, 1, w)
      D <- len - 8 - n * (w + 1)
      pool <- c(0, cur + 1, max(cur - 1, 0), D, D + 1, 2^31, 2^32 - 1,
                if (wide) c(2^32, 2^63, 2^64 - 1))
      v <- pool[sample.int(length(pool), 1L)]
      bytes <- if (wide) fuzz_u64_bytes(floor(v / 2^32), v %% 2^32) else fuzz_u64_bytes(0, v)[1:4]
      fuzz_put(b, at, bytes)
    },
    { # one element's code
      if (n == 0 || 8 + (w + 1) * n > len) return(b)
      fuzz_put(b, 8L + w * n + sample.int(n, 1L) - 1L, fuzz_random_code())
    },
    { # the same payload with 64-bit offsets (valid)
      if (wide || 8 + 5 * n > len) return(b)
      ends <- fuzz_unsigned(b, 8, n, 4)
      offsets <- unlist(lapply(ends, function(e) fuzz_u64_bytes(0, e)))
      c(fuzz_u64_bytes(2^31, n), offsets, b[-seq_len(8 + 4 * n)])
    }
  )
}

fuzz_mutate <- function(format, b, corpus_states) {
  specific <- if (format == "charvec") fuzz_charvec_mutation else fuzz_charpack_mutation
  for (k in seq_len(sample(1:3, 1L, prob = c(0.6, 0.3, 0.1)))) {
    b <- if (sample.int(2L, 1L) == 1L) specific(b) else fuzz_generic_mutation(b, corpus_states)
  }
  b
}

# ---------------------------------------------------------------------------------------
# Running one input

fuzz_views_client <- new.env(parent = emptyenv())

# The test client that reads every view of a vector through a resolved reader (NULL when it
# cannot be built).
fuzz_views_dll <- function() {
  if (is.null(fuzz_views_client$dll)) {
    fuzz_views_client$dll <- tryCatch(load_client("views_reader"), error = function(e) FALSE)
  }
  if (isFALSE(fuzz_views_client$dll)) NULL else fuzz_views_client$dll
}

# Compares a vector's views and elements with the reference; returns NULL when they agree,
# else a description of the first difference.
fuzz_compare <- function(x, expect) {
  dll <- fuzz_views_dll()
  if (!is.null(dll)) {
    views <- client_call(dll, "harden_read_views", x)
    if (!isTRUE(views$consistent)) return("the reader's operations disagree with each other")
    if (!identical(views$lengths, expect$lengths)) return("view lengths differ")
    if (!identical(views$codes, expect$codes)) return("view codes differ")
    if (!identical(views$bytes, unlist(expect$bytes) %||% raw())) return("view bytes differ")
  }
  read <- tryCatch(list(enc = Encoding(x), bytes = iconv(x, "latin1", "latin1", toRaw = TRUE)),
                   error = function(e) conditionMessage(e))
  if (expect$has_nul) {
    if (is.character(read) && startsWith(read, "embedded nul in string")) return(NULL)
    return("an element with a zero byte read back without R's error")
  }
  if (is.character(read)) return(paste("reading the elements failed:", read))
  if (!identical(length(x), length(expect$codes))) return("length differs")
  expected_enc <- mapply(fuzz_expected_encoding, expect$codes,
                         lapply(expect$bytes, function(b) b %||% raw()), USE.NAMES = FALSE)
  if (!identical(read$enc, as.character(expected_enc))) return("element encodings differ")
  if (!identical(read$bytes, expect$bytes)) return("element bytes differ")
  NULL
}

`%||%` <- function(a, b) if (is.null(a)) b else a

fuzz_accept_outcome <- function(x, expect, format) {
  if (format == "charvec" && !is_charvec(x)) return("the result is not a charvec")
  if (format != "charvec" && !identical(lexiloom:::charpack_state(x), "filled")) {
    return("the result is not a filled charpack")
  }
  again <- unserialize(serialize(x, NULL, version = 3L))
  problem <- fuzz_compare(again, expect) %||% fuzz_compare(x, expect)
  if (!is.null(problem)) return(problem)
  if (expect$has_nul) "nul" else "accepted"
}

# Feeds one state to one entry point; returns the outcome word or a failure description.
fuzz_feed <- function(format, path, bytes, parts, native_utf8) {
  expect <- if (format == "charvec") fuzz_model_charvec(bytes, native_utf8)
    else fuzz_model_charpack(bytes, native_utf8)
  argument <- rev(rev(bytes)) # a copy: charpack_from_state must leave its argument alone
  made <- tryCatch(
    if (path == "stream") unserialize(fuzz_join_stream(parts, bytes))
    else lexiloom:::charpack_from_state(argument),
    error = function(e) structure(conditionMessage(e), class = "fuzz_error"),
    warning = function(w) structure(conditionMessage(w), class = "fuzz_warning"))
  if (inherits(made, "fuzz_warning")) return(paste("unexpected warning:", made))
  if (inherits(made, "fuzz_error")) {
    if (!is.null(expect$error) && identical(unclass(made), expect$error)) {
      return(structure("rejected", reason = expect$error))
    }
    return(paste0("unexpected error: ", made, if (!is.null(expect$error))
      paste0(" (expected: ", expect$error, ")")))
  }
  if (!is.null(expect$error)) return(paste("accepted, expected:", expect$error))
  if (!identical(argument, bytes)) return("charpack_from_state changed its argument")
  tryCatch(fuzz_accept_outcome(made, expect, format),
           error = function(e) paste("error while reading back:", conditionMessage(e)))
}

# A state of another type in place of the raw vector: the character vector comes back as
# it is, everything else is refused.
fuzz_feed_other_type <- function(format, parts) {
  objects <- list(NULL, 1:3, list("a"), TRUE, 2.5, c("plain", NA))
  object <- objects[[sample.int(length(objects), 1L)]]
  made <- tryCatch(unserialize(fuzz_join_stream_object(parts, object)),
                   error = function(e) structure(conditionMessage(e), class = "fuzz_error"))
  if (is.character(object)) {
    if (identical(made, object)) return("accepted")
    return("a character-vector state did not come back as itself")
  }
  expected <- if (format == "charvec") "lexiloom charvec Unserialize: invalid serialized_state type"
    else "lexiloom charpack Unserialize: invalid serialized_state type"
  if (inherits(made, "fuzz_error") && identical(unclass(made), expected)) {
    return(structure("rejected", reason = expected))
  }
  paste("non-raw state:", if (inherits(made, "fuzz_error")) made else "accepted")
}

# ---------------------------------------------------------------------------------------
# The loop

fuzz_corpus <- function(format, max_elements = Inf) {
  stopifnot(format %in% c("charvec", "charpack"))
  if (format == "charvec") fuzz_charvec_corpus(max_elements)
  else fuzz_charpack_corpus(max_elements)
}

# Input k of the run started from `seed`: every input has its own random stream, so any one
# can be made again without the ones before it. `kind` is "other_type" (a state of another
# type than raw), else the entry point the bytes go to ("stream" or "from_state").
fuzz_input <- function(format, corpus, seed, k) {
  set.seed((seed * 1000003 + k) %% .Machine$integer.max)
  states <- corpus$states
  base <- states[[sample.int(length(states), 1L)]]
  bytes <- if (sample.int(20L, 1L) == 1L) base else fuzz_mutate(format, base, states)
  roll <- sample.int(100L, 1L)
  kind <- if (roll == 100L) "other_type"
    else if (format == "charpack" && roll <= 40L) "from_state" else "stream"
  list(bytes = bytes, kind = kind)
}

# Feeds input k (from fuzz_input) and returns its outcome.
fuzz_feed_input <- function(format, corpus, input, native_utf8) {
  if (input$kind == "other_type") return(fuzz_feed_other_type(format, corpus$parts))
  fuzz_feed(format, input$kind, input$bytes, corpus$parts, native_utf8)
}

# Runs inputs `first` to `first + count - 1` of one format from `seed`. Returns the counts
# of the outcomes, how often each rejection message was met, and the failures (each with
# its input, so that it can be replayed with fuzz_input() and fuzz_feed_input()).
# `progress`, when given, is called with the input number before each input runs;
# `max_elements` limits the seeds (see fuzz_seed_strings()).
fuzz_run <- function(format, count, seed, first = 1L, progress = NULL,
                     max_elements = Inf) {
  native_utf8 <- isTRUE(l10n_info()[["UTF-8"]])
  corpus <- fuzz_corpus(format, max_elements)
  counts <- c(accepted = 0, rejected = 0, nul = 0, failed = 0)
  failures <- list()
  reasons <- list()
  for (k in first - 1L + seq_len(count)) {
    if (!is.null(progress)) progress(k)
    input <- fuzz_input(format, corpus, seed, k)
    outcome <- fuzz_feed_input(format, corpus, input, native_utf8)
    if (outcome %in% names(counts)) {
      counts[[outcome]] <- counts[[outcome]] + 1
      reason <- attr(outcome, "reason")
      if (!is.null(reason)) reasons[[reason]] <- (reasons[[reason]] %||% 0) + 1
    } else {
      counts[["failed"]] <- counts[["failed"]] + 1
      failures[[length(failures) + 1L]] <- c(list(format = format, seed = seed, input = k,
                                                  problem = outcome), input)
    }
  }
  list(counts = counts, reasons = unlist(reasons), failures = failures)
}

# A short description of failures for test output: the problem and the input's bytes.
fuzz_describe <- function(failures, max = 5L) {
  lines <- vapply(utils::head(failures, max), function(f) {
    sprintf("input %d (%s): %s\n  bytes: %s", f$input, f$kind, f$problem,
            paste(format(f$bytes), collapse = " "))
  }, character(1))
  paste(c(sprintf("%d failing inputs", length(failures)), lines), collapse = "\n")
}
