# Materialization of charvecs (and of charpacks through lexiloom_materialize()).

lifecycle_client <- function() load_client("charvec_slots")
foreign_client <- function() load_client("foreign_store")

# A charvec over records given as they are: bytes (list of raw or NULL), lengths, codes.
foreign_charvec <- function(bytes, lengths, codes) {
  client_call(foreign_client(), "lf_wrap", bytes, as.integer(lengths), as.integer(codes))
}

test_that("R operations on a charvec give the ordinary vector's results", {
  v <- c("pear", "apple", NA, "fig", "", "apple", "\u00e9t\u00e9", "fig")
  ops <- list(
    sort = function(x) sort(x),
    sort_radix = function(x) sort(x, method = "radix"),
    order = function(x) order(x),
    paste = function(x) paste(x, collapse = "|"),
    paste0 = function(x) paste0(x, "!"),
    match_in = function(x) match(x, c("fig", "apple")),
    match_table = function(x) match(c("fig", NA, "kiwi", ""), x),
    unique = function(x) unique(x),
    table = function(x) table(x, useNA = "always"),
    encoding = function(x) Encoding(x)
  )
  for (op in names(ops)) {
    x <- as_charvec(v)
    expect_identical(ops[[op]](x), ops[[op]](v), info = op)
    expect_identical(x, v, info = op)
  }
})

test_that("materializing releases the store and keeps every element", {
  v <- c("b", NA, "", "a\u00e9")
  x <- as_charvec(v)
  invisible(order(x)) # order() needs the data pointer
  expect_identical(lexiloom:::charvec_stats(x),
                   list(length = 4, n_slices = NA_real_, materialized = TRUE))
  expect_true(is_charvec(x))
  expect_identical(x, v)
  expect_identical(Encoding(x), Encoding(v))
  expect_true(anyNA(x))
  expect_error(native_compact(x),
               "lexiloom charvec_compact: charvec is materialized; its store has been released",
               fixed = TRUE)
})

test_that("lexiloom_materialize() materializes in place and returns its argument", {
  dll <- lifecycle_client()
  x <- as_charvec(c("a", NA))
  y <- lexiloom_materialize(x)
  expect_true(client_call(dll, "lc_same", x, y))
  expect_true(lexiloom:::charvec_stats(x)$materialized)
  expect_identical(x, c("a", NA))
  # Already materialized and ordinary vectors come back untouched.
  expect_true(client_call(dll, "lc_same", lexiloom_materialize(x), x))
  plain <- c("p", "q")
  expect_true(client_call(dll, "lc_same", lexiloom_materialize(plain), plain))
  expect_identical(withVisible(lexiloom_materialize(x))$visible, FALSE)

  empty <- charvec_alloc(0)
  lexiloom_materialize(empty)
  expect_identical(lexiloom:::charvec_stats(empty),
                   list(length = 0, n_slices = NA_real_, materialized = TRUE))
  expect_identical(empty, character())

  for (bad in list(list("a"), 1, NULL)) {
    expect_error(native_materialize(bad), "lexiloom lexiloom_materialize: x must be a character vector",
                 fixed = TRUE)
  }
})

test_that("the data pointer is data2's element array, also once materialized", {
  dll <- lifecycle_client()
  x <- as_charvec(c("x", "y", NA))
  expect_true(client_call(dll, "lc_dataptr_is_data2", x))
  expect_true(client_call(dll, "lc_dataptr_is_data2", x))
  expect_identical(x, c("x", "y", NA))
})

test_that("a vector of at most 1024 elements whose one chunk exists becomes that chunk", {
  dll <- lifecycle_client()
  for (n in c(1, 3, 1024)) {
    v <- sprintf("s%d", seq_len(n))
    v[n] <- NA
    x <- as_charvec(v)
    x[[1]] # makes the single chunk
    expect_identical(client_call(dll, "lc_cache_slots", x), 1L, info = n)
    chunk <- client_call(dll, "lc_cache_chunk", x, 0)
    expect_true(client_call(dll, "lc_dataptr_is_data2", x), info = n)
    expect_true(client_call(dll, "lc_same", client_call(dll, "lc_data2", x), chunk), info = n)
    expect_identical(x, v, info = n)
  }
})

test_that("materializing with a partial cache combines cached and stored elements", {
  dll <- lifecycle_client()
  cases <- list(
    list(n = 1025, read = 1025, slots = 2L, chunk_lengths = c(NA, 1L)),
    list(n = 3000, read = 1501, slots = 3L, chunk_lengths = c(NA, 1024L, NA)),
    list(n = 10, read = integer(), slots = -1L, chunk_lengths = integer())
  )
  for (case in cases) {
    v <- sprintf("e%d", seq_len(case$n))
    v[c(2, case$n)] <- c(NA, "")
    x <- as_charvec(v)
    for (i in case$read) expect_identical(x[[i]], v[[i]])
    expect_identical(client_call(dll, "lc_cache_slots", x), case$slots)
    for (k in seq_along(case$chunk_lengths)) {
      chunk <- client_call(dll, "lc_cache_chunk", x, k - 1)
      expect_identical(if (is.null(chunk)) NA_integer_ else length(chunk), case$chunk_lengths[[k]])
    }
    lexiloom_materialize(x)
    expect_identical(client_call(dll, "lc_data2", x), v)
    expect_identical(x, v)
  }
})

test_that("failed materialization reports its label and leaves the vector store-backed", {
  # A foreign store with a negative length (no lexiloom builder writes one).
  for (read_first in c(FALSE, TRUE)) {
    x <- foreign_charvec(list(charToRaw("ok"), charToRaw("bad")), c(2, -5), c(254, 254))
    if (read_first) expect_identical(x[[1]], "ok")
    expect_error(order(x), "lexiloom charvec materialize: string size exceeds R string size",
                 fixed = TRUE)
    expect_error(lexiloom_materialize(x),
                 "lexiloom lexiloom_materialize: string size exceeds R string size", fixed = TRUE)
    expect_false(lexiloom:::charvec_stats(x)$materialized)
    expect_identical(length(x), 2L)
  }
  # R refuses a string with a zero byte; nothing changes either.
  x <- foreign_charvec(list(as.raw(c(0x61, 0x00, 0x62))), 3, 254)
  expect_error(lexiloom_materialize(x), "embedded nul")
  expect_identical(lexiloom:::charvec_stats(x),
                   list(length = 1, n_slices = 1, materialized = FALSE))
})

test_that("lexiloom_materialize() materializes a charpack like its data pointer does", {
  skip_if_not(exists("charpack_placeholder", asNamespace("lexiloom")), "charpack not built yet")
  dll <- lifecycle_client()
  p <- charpack_placeholder()
  expect_true(client_call(dll, "lc_same", lexiloom_materialize(p), p))
  expect_identical(lexiloom:::charpack_state(p), "materialized")
  expect_identical(p, character())

  v <- c("a", NA, "", "\u00e9")
  q <- as_charpack(v)
  lexiloom_materialize(q)
  expect_identical(lexiloom:::charpack_state(q), "materialized")
  expect_identical(client_call(dll, "lc_data2", q), v)
  expect_identical(q, v)
  # Already materialized: left as it is.
  data2 <- client_call(dll, "lc_data2", q)
  lexiloom_materialize(q)
  expect_true(client_call(dll, "lc_same", client_call(dll, "lc_data2", q), data2))
})
