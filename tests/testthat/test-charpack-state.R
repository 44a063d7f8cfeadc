# The serialized state of a charpack: its payload, validated byte by byte on the way in.

u32 <- function(v) writeBin(as.integer(v), raw(), size = 4)
u64 <- function(v, top_bit = FALSE) {
  halves <- c(u32(v), if (top_bit) u32(NA_integer_) else u32(0))
  if (.Platform$endian == "little") halves else c(halves[5:8], halves[1:4])
}
native_e <- function() rawToChar(as.raw(c(0xc3, 0xa9)))  # unmarked: code 0

round_trips <- list(
  saveRDS = function(x) {
    f <- tempfile(fileext = ".rds")
    on.exit(unlink(f))
    saveRDS(x, f)
    readRDS(f)
  },
  serialize = function(x) unserialize(serialize(x, NULL, version = 3))
)

test_that("a filled charpack comes back filled with an identical payload, source untouched", {
  sources <- list(
    narrow = function() as_charpack(c("ab", NA, "", enc2utf8("\u00e9t\u00e9"), native_e())),
    wide = function() as_charpack(c("ab", NA), force_wide = TRUE),
    empty = function() as_charpack(character())
  )
  for (how in names(round_trips)) {
    for (kind in names(sources)) {
      x <- sources[[kind]]()
      y <- round_trips[[how]](x)
      label <- paste(how, kind)
      expect_identical(lexiloom:::charpack_state(x), "filled", label = label)
      expect_identical(lexiloom:::charpack_state(y), "filled", label = label)
      expect_identical(lexiloom:::charpack_payload(y), lexiloom:::charpack_payload(x), label = label)
      expect_identical(as.vector(y), as.vector(x), label = label)
    }
  }
})

test_that("materialized and unfilled charpacks come back as ordinary character vectors", {
  for (how in names(round_trips)) {
    x <- as_charpack(c("a", NA))
    force(x[[1]])
    y <- round_trips[[how]](x)
    expect_false(is_charpack(y))
    expect_identical(y, c("a", NA))

    na <- charpack_fill_na(charpack_placeholder(), 2)
    expect_identical(round_trips[[how]](na), c(NA_character_, NA_character_))

    p <- round_trips[[how]](charpack_placeholder())
    expect_false(is_charpack(p))
    expect_identical(p, character())
  }
})

test_that("serialization version 2 writes the ordinary form, reading every element", {
  x <- as_charpack(c("a", "b"))
  y <- unserialize(serialize(x, NULL, version = 2))
  expect_false(is_charpack(y))
  expect_identical(y, c("a", "b"))
  expect_identical(lexiloom:::charpack_state(x), "materialized")
})

test_that("the state routine gives the payload of a filled charpack and nothing else", {
  x <- as_charpack(c("ab", native_e()))
  expect_identical(lexiloom:::charpack_serialized_state(x), lexiloom:::charpack_payload(x))
  y <- lexiloom:::charpack_from_state(lexiloom:::charpack_serialized_state(x))
  expect_identical(lexiloom:::charpack_state(y), "filled")
  expect_identical(lexiloom:::charpack_payload(y), lexiloom:::charpack_payload(x))
  expect_identical(Encoding(as.vector(y)), c("unknown", "unknown"))

  m <- as_charpack("a")
  force(m[[1]])
  for (other in list(charpack_placeholder(), m, letters, as_charvec("a"), 1)) {
    expect_error(lexiloom:::charpack_serialized_state(other),
                 "lexiloom charpack serialized_state: x must be a filled charpack", fixed = TRUE)
  }
})

test_that("every malformed raw state is rejected with its reason", {
  narrow1 <- function(end, code, data) c(u64(1), u32(end), as.raw(code), as.raw(data))
  cases <- list(
    list(state = as.raw(1:7), why = "state is truncated"),
    list(state = c(u64(2), u32(0), as.raw(1)), why = "state is truncated"),
    # bit 63 makes the one element need 9 bytes, not 5
    list(state = c(u64(1, top_bit = TRUE), u32(0), as.raw(254)), why = "state is truncated"),
    list(state = c(u64(0), as.raw(0)), why = "state has trailing bytes"),
    list(state = narrow1(2, 254, 1:3), why = "state has trailing bytes"),
    list(state = narrow1(3, 255, 1:3), why = "NA string must have zero length"),
    list(state = narrow1(3, 50, 1:3), why = "invalid string encoding"),
    list(state = narrow1(3, 4, 1:3), why = "invalid string encoding"),
    list(state = narrow1(4, 254, 1:3), why = "end offsets are out of order or past the payload"),
    list(state = c(u64(2), u32(3), u32(2), as.raw(c(1, 1)), as.raw(1:3)),
         why = "end offsets are out of order or past the payload"),
    # the first failing element decides, checks in order within an element
    list(state = c(u64(2), u32(1), u32(0), as.raw(c(50, 1)), as.raw(1)),
         why = "invalid string encoding")
  )
  for (case in cases) {
    before <- case$state
    expect_error(lexiloom:::charpack_from_state(case$state),
                 paste0("lexiloom charpack Unserialize: ", case$why), fixed = TRUE)
    expect_identical(case$state, before)
  }
  for (bad in list("a", 1:8, NULL, list(as.raw(0)))) {
    expect_error(lexiloom:::charpack_from_state(bad),
                 "lexiloom charpack from_state: state must be a raw vector", fixed = TRUE)
  }
  wrapped <- .Internal(wrap_meta(u64(0), 0L, 0L))
  expect_error(lexiloom:::charpack_from_state(wrapped),
               "lexiloom charpack Unserialize: serialized_state must be an ordinary raw vector",
               fixed = TRUE)
})

test_that("valid crafted states give filled charpacks, wide ones read with 64-bit offsets", {
  x <- lexiloom:::charpack_from_state(u64(0))
  expect_identical(lexiloom:::charpack_state(x), "filled")
  expect_length(x, 0L)

  state <- c(u64(3, top_bit = TRUE), u64(2), u64(2), u64(2), as.raw(c(100, 255, 2)),
             as.raw(c(0xc3, 0xa9)))
  y <- lexiloom:::charpack_from_state(state)
  expect_identical(lexiloom:::charpack_payload(y), state)
  v <- as.vector(y)
  expect_identical(v, c("\u00e9", NA, ""))
  expect_identical(Encoding(v[1]), "UTF-8")
})

# Replaces the state inside an ASCII serialization of an empty charpack (whose state is
# the 8-byte raw "24 / 8 / 00 x 8" followed by the attribute terminator 254).
unserialize_with_state <- function(state_lines) {
  stream <- rawToChar(serialize(as_charpack(character()), NULL, ascii = TRUE))
  pattern <- "24\n8\n(00\n){8}254\n$"
  stopifnot(grepl(pattern, stream))
  unserialize(charToRaw(sub(pattern, paste0(state_lines, "254\n"), stream)))
}

test_that("reading a stream validates the state R hands to the class", {
  expect_error(unserialize_with_state("13\n1\n5\n"),
               "lexiloom charpack Unserialize: invalid serialized_state type", fixed = TRUE)
  expect_error(unserialize_with_state("24\n7\n00\n00\n00\n00\n00\n00\n00\n"),
               "lexiloom charpack Unserialize: state is truncated", fixed = TRUE)
  # a character state is returned as it is
  expect_identical(unserialize_with_state("16\n1\n262153\n1\nz\n"), "z")
})

test_that("code 0 is written as payload and kept where the native encoding is UTF-8", {
  skip_if_not(l10n_info()[["UTF-8"]], "native encoding is not UTF-8")
  x <- as_charpack(native_e())
  state <- lexiloom:::charpack_payload(x)
  expect_identical(state[13], as.raw(0))
  expect_identical(lexiloom:::charpack_payload(lexiloom:::charpack_from_state(state))[13], as.raw(0))
  expect_identical(lexiloom:::charpack_payload(round_trips$serialize(x))[13], as.raw(0))
})

test_that("where the native encoding is not UTF-8, code 0 is written as strings and read as 1", {
  rds <- tempfile(fileext = ".rds")
  on.exit(unlink(rds))
  saveRDS(as_charpack(c("a", native_e())), rds)  # written here, code 0 in the payload
  code <- c(
    "suppressPackageStartupMessages(library(lexiloom))",
    "say <- function(...) cat(paste(...), '\\n', sep = '')",
    "say('utf8', l10n_info()[['UTF-8']])",
    "x <- as_charpack(c('a', rawToChar(as.raw(c(0xc3, 0xa9)))))",
    "p <- lexiloom:::charpack_payload(x)",
    "say('code', as.integer(p[8 + 2 * 4 + 2]))",
    "s <- lexiloom:::charpack_serialized_state(x)",
    "say('state', typeof(s), is_charpack(s), lexiloom:::charpack_state(x))",
    "y <- unserialize(serialize(x, NULL))",
    "say('roundtrip', is_charpack(y), typeof(y), lexiloom:::charpack_state(x))",
    "z <- lexiloom:::charpack_from_state(p)",
    "say('from_state', as.integer(lexiloom:::charpack_payload(z)[8 + 2 * 4 + 2]), as.integer(p[8 + 2 * 4 + 2]))",
    "say('encoding', Encoding(as.vector(z))[2])",
    sprintf("r <- readRDS('%s')", rds),
    "say('readRDS', lexiloom:::charpack_state(r), as.integer(lexiloom:::charpack_payload(r)[8 + 2 * 4 + 2]))",
    "say('bytes', paste(as.integer(charToRaw(as.vector(r)[2])), collapse = ' '))"
  )
  out <- run_child_r(code, env = c(LC_ALL = "C"))
  expect_identical(out, c(
    "utf8 FALSE",
    "code 0",
    "state character FALSE filled",
    "roundtrip FALSE character filled",
    "from_state 1 0",
    "encoding UTF-8",
    "readRDS filled 1",
    "bytes 195 169"
  ))
})
