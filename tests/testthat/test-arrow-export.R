# Character vectors out to Arrow arrays, checked against nanoarrow's own reading.

long_string <- strrep("abcdefghij", 1e4)
export_inputs <- list(
  empty = character(),
  one = "a",
  one_na = NA_character_,
  mixed = c("a", NA, "", "h\u00e9llo", long_string, "\u4e2d\u6587", NA),
  all_na = rep(NA_character_, 9),
  empty_strings = rep("", 3)
)

test_that("every class exports to arrays that pass full validation and read back identical", {
  skip_without_nanoarrow()
  makers <- list(ordinary = identity, charvec = as_charvec, charpack = as_charpack,
                 wide_charpack = function(x) as_charpack(x, force_wide = TRUE))
  for (input in names(export_inputs)) {
    x <- export_inputs[[input]]
    for (maker in names(makers)) {
      for (type in list(NULL, "large_utf8")) {
        label <- paste(input, maker, if (is.null(type)) "auto" else type)
        array <- lexiloom_to_arrow(makers[[maker]](x), type = type)
        expect_identical(nanoarrow::infer_nanoarrow_schema(array)$format,
                         if (is.null(type)) "u" else "U", label = label)
        expect_identical(array$length, length(x), label = label)
        expect_identical(array$null_count, sum(is.na(x)), label = label)
        expect_identical(nanoarrow::convert_array(arrow_full_validate(array)), x, label = label)
        expect_identical(nanoarrow::convert_array(array), x, label = label)
      }
    }
  }
})

test_that("a narrow charpack exports its offsets and bytes from the payload, not copies", {
  skip_without_nanoarrow()
  cl <- load_client("arrow_client")
  x <- c("alpha", NA, "", "\u00e9t\u00e9")
  for (input in list(x, x[-2])) {
    p <- as_charpack(input)
    array <- lexiloom_to_arrow(p)
    inside <- client_call(cl, "arrow_client_points_into", array, lexiloom:::charpack_payload(p))
    # The validity bitmap is made (when there is an NA); offsets and data are the payload's.
    expect_identical(inside, c(FALSE, TRUE, TRUE))
    expect_identical(array$buffers[[1]]$size_bytes == 0, !anyNA(input))
    expect_identical(lexiloom:::charpack_state(p), "filled")
  }
  # 64-bit offsets are made, but the bytes still come from the payload.
  p <- as_charpack(x)
  array <- lexiloom_to_arrow(p, type = "large_utf8")
  expect_identical(client_call(cl, "arrow_client_points_into", array, lexiloom:::charpack_payload(p)),
                   c(FALSE, FALSE, TRUE))
  # Elements that need translating are exported from made buffers.
  p <- as_charpack(c("a", latin1("\u00e9")))
  array <- lexiloom_to_arrow(p)
  expect_identical(client_call(cl, "arrow_client_points_into", array, lexiloom:::charpack_payload(p)),
                   c(FALSE, FALSE, FALSE))
})

test_that("the array keeps the payload alive after the charpack is gone or materialized", {
  skip_without_nanoarrow()
  x <- sprintf("string %d", 1:1000)
  p <- as_charpack(x)
  array <- lexiloom_to_arrow(p)
  invisible(p[1]) # materializes p: its payload is no longer referenced by it
  rm(p)
  gc(full = TRUE)
  expect_identical(nanoarrow::convert_array(array), x)
})

test_that("Latin-1 and UTF-8 inputs export as UTF-8; bytes only when binary is asked for", {
  skip_without_nanoarrow()
  utf8 <- c("caf\u00e9", "na\u00efve", "plain", NA)
  inputs <- list(latin1 = latin1(utf8), utf8 = utf8, mixed = c(latin1(utf8[1]), utf8[2:4]))
  for (input in names(inputs)) {
    for (make in list(identity, as_charvec, as_charpack)) {
      array <- lexiloom_to_arrow(make(inputs[[input]]))
      back <- nanoarrow::convert_array(arrow_full_validate(array))
      expect_identical(back, utf8, label = input)
      expect_identical(Encoding(back[1:2]), c("UTF-8", "UTF-8"), label = input)
    }
  }
  raw_bytes <- as_bytes_string(c("ok", "\xff\xfe"))
  for (make in list(identity, as_charvec, as_charpack)) {
    expect_error(lexiloom_to_arrow(make(raw_bytes)),
                 "element 1 (0-based; 2 1-based) is marked as bytes", fixed = TRUE)
  }
  # binary exports every element's stored bytes, whatever its encoding.
  stored <- c(as_bytes_string("\xff\xfe"), latin1("\u00e9"), "a", NA)
  for (type in c("binary", "large_binary")) {
    for (make in list(identity, as_charvec, as_charpack)) {
      array <- lexiloom_to_arrow(make(stored), type = type)
      expect_identical(nanoarrow::infer_nanoarrow_schema(array)$format,
                       if (type == "binary") "z" else "Z")
      back <- nanoarrow::convert_array(arrow_full_validate(array))
      expect_identical(lapply(back, function(b) if (is.null(b)) NULL else as.raw(b)),
                       list(as.raw(c(0xff, 0xfe)), as.raw(0xe9), charToRaw("a"), NULL))
    }
  }
})

test_that("streams cut the vector into chunks that share the export's buffers", {
  skip_without_nanoarrow()
  x <- c(sprintf("s%03d", 1:23), NA, "", "\u00e9")
  for (make in list(identity, as_charvec, as_charpack)) {
    for (chunk_size in c(1, 5, 26, 100)) {
      stream <- lexiloom_to_arrow_stream(make(x), chunk_size = chunk_size)
      chunks <- nanoarrow::collect_array_stream(stream)
      expect_length(chunks, ceiling(length(x) / chunk_size))
      starts <- (seq_along(chunks) - 1) * chunk_size
      expect_identical(vapply(chunks, function(a) a$offset, 0L), as.integer(starts))
      for (k in seq_along(chunks)) {
        part <- x[seq(starts[k] + 1, min(starts[k] + chunk_size, length(x)))]
        expect_identical(chunks[[k]]$null_count, sum(is.na(part)))
        expect_identical(nanoarrow::convert_array(chunks[[k]]), part)
      }
    }
    expect_identical(nanoarrow::convert_array_stream(lexiloom_to_arrow_stream(make(x), 4)), x)
  }
  empty <- nanoarrow::collect_array_stream(lexiloom_to_arrow_stream(character()))
  expect_length(empty, 1)
  expect_identical(empty[[1]]$length, 0L)
})

test_that("an unfilled placeholder exports as an empty array and can still be filled", {
  skip_without_nanoarrow()
  p <- charpack_placeholder()
  expect_identical(lexiloom_to_arrow(p)$length, 0L)
  expect_identical(lexiloom:::charpack_state(p), "unfilled")
  charpack_fill(p, c("a", "b"))
  expect_identical(nanoarrow::convert_array(lexiloom_to_arrow(p)), c("a", "b"))
})

test_that("arguments are checked before anything is exported", {
  skip_without_nanoarrow()
  expect_error(lexiloom_to_arrow(1:3), "`x` must be a character vector, not a",
               fixed = TRUE)
  expect_error(lexiloom_to_arrow("a", type = "utf16"), "`type` must be `NULL` or one of",
               fixed = TRUE)
  expect_error(lexiloom_to_arrow("a", type = c("utf8", "binary")), "`type` must be", fixed = TRUE)
  expect_error(lexiloom_to_arrow_stream("a", chunk_size = 0), "`chunk_size` must be", fixed = TRUE)
  expect_error(lexiloom_to_arrow_stream("a", chunk_size = 1.5), "`chunk_size` must be",
               fixed = TRUE)
})
