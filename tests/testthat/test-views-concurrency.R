# The own readers declare concurrent access: several threads of a client read views of one
# vector at once, through one resolved reader, without calling R.

test_that("threads reading one large charvec or charpack at once all get the right bytes", {
  dll <- load_client("views_client")
  n <- 200000
  x <- paste0("s", seq_len(n), strrep("y", seq_len(n) %% 23))
  x[seq(5, n, by = 97)] <- NA
  x[seq(7, n, by = 101)] <- ""
  x[seq(11, n, by = 89)] <- "caf\u00e9"
  codes <- ifelse(is.na(x), 255L, ifelse(Encoding(x) == "UTF-8", 1L, 254L))
  vectors <- list(charvec = as_charvec(x), charpack = as_charpack(x),
                  charpack_wide = as_charpack(x, force_wide = TRUE))
  for (name in names(vectors)) {
    mismatches <- client_call(dll, "client_threaded_read", vectors[[name]], x, codes, 4L)
    expect_identical(mismatches, integer(4), label = name)
  }
  expect_false(lexiloom_info(vectors$charvec)$is_materialized)
  expect_identical(lexiloom:::charpack_state(vectors$charpack), "filled")
})
