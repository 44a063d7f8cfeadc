# Readers under load from many threads at once (client/views_reader.c): eight threads read
# the same resolved reader several times over, through the range and index forms of all
# eight operations, and each must see exactly what a single read on the main thread saw.
# `make asan` runs this under AddressSanitizer too.

test_that("eight threads reading one vector at once see what one thread sees, in every reader state", {
  dll <- load_client("views_reader")
  s <- torture_make(torture_strings(20000L))
  edited <- as_charvec(s)
  for (i in c(5L, 700L, 19999L)) charvec_assign(edited, i, strrep("longer than before ", 3))
  charvec_assign(edited, 6L, NA_character_)
  charvec_compact(edited)
  every_third <- seq(1L, length(s), by = 3L)
  same_strings <- list(
    charvec = as_charvec(s), charpack = as_charpack(s),
    wide_charpack = as_charpack(s, force_wide = TRUE),
    charvec_from_views = client_call(dll, "harden_from_views", s),
    charpack_from_slices = client_call(dll, "harden_fill_slices", s, 4093L),
    wrapped_charvec = .Internal(wrap_meta(as_charvec(s), 0L, 0L)),
    unserialized_charvec = unserialize(serialize(as_charvec(s), NULL))
  )
  others <- list(edited_charvec = edited, charvec_subset = as_charvec(s)[every_third],
                 charpack_subset = as_charpack(s)[every_third])
  hashes <- lapply(c(same_strings, others), function(x) {
    client_call(dll, "harden_threads", x, 8L, 3L)
  })
  for (name in names(hashes)) {
    expect_identical(unique(hashes[[name]]), hashes[[name]][1], label = name)
    expect_match(hashes[[name]][1], "^[0-9a-f]{16}$", label = name)
  }
  # The same strings give the same views whichever reader holds them.
  expect_length(unique(vapply(hashes[names(same_strings)], `[`, "", 1L)), 1L)
  expect_identical(hashes$charvec_subset[1], hashes$charpack_subset[1])
  expect_false(lexiloom:::charvec_stats(same_strings$charvec)$materialized)
  expect_identical(lexiloom:::charpack_state(same_strings$charpack), "filled")
})
