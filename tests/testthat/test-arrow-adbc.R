# A real engine round trip: a lexiloom column written into SQLite through ADBC and read
# back into a charpack, with no R string made on either side.

test_that("a charpack column goes into SQLite and comes back as a charpack, unchanged", {
  skip_without_nanoarrow()
  skip_if_not_installed("adbcdrivermanager")
  skip_if_not_installed("adbcsqlite")
  x <- c("alpha", NA, "", "h\u00e9llo", strrep("long", 5000), "\u4e2d\u6587", "\U0001F600",
         sprintf("row %d", 1:2000))
  p <- as_charpack(x)
  column <- lexiloom_to_arrow(p)
  schema <- nanoarrow::na_struct(list(s = nanoarrow::infer_nanoarrow_schema(column)))
  batch <- nanoarrow::nanoarrow_array_modify(nanoarrow::nanoarrow_array_init(schema),
                                             list(length = column$length, children = list(s = column)))

  db <- adbcdrivermanager::adbc_database_init(adbcsqlite::adbcsqlite(), uri = ":memory:")
  con <- adbcdrivermanager::adbc_connection_init(db)
  on.exit({
    adbcdrivermanager::adbc_connection_release(con)
    adbcdrivermanager::adbc_database_release(db)
  })
  adbcdrivermanager::write_adbc(batch, con, "words")
  stream <- adbcdrivermanager::read_adbc(con, "SELECT s FROM words")
  batches <- nanoarrow::collect_array_stream(stream)
  stream$release()
  columns <- lapply(batches, function(b) b$children$s)
  back <- lexiloom_from_arrow(nanoarrow::basic_array_stream(
    columns, schema = nanoarrow::infer_nanoarrow_schema(columns[[1]])))

  # Neither side made R strings: both charpacks are still filled from their payloads.
  expect_identical(lexiloom:::charpack_state(p), "filled")
  expect_identical(lexiloom:::charpack_state(back), "filled")
  expect_identical(lexiloom:::charpack_payload(back), lexiloom:::charpack_payload(as_charpack(enc2utf8(x))))
  expect_identical(back[], x)
})
