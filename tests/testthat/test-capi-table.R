# The published C-callable table, seen the way client packages see it.

published_names <- c(
  "lexiloom_native_is_utf8_v1", "lexiloom_register_altrep_v1",
  "lexiloom_unregister_altrep_v1", "lexiloom_resolve_v1", "lexiloom_sexp_info_v1",
  "lexiloom_abi_version", "lexiloom_charvec_wrap_v1", "lexiloom_charvec_from_views_v1",
  "lexiloom_charvec_alloc_na_v1", "lexiloom_charvec_get_store_v1",
  "lexiloom_charpack_placeholder_v1", "lexiloom_charpack_fill_views_v1",
  "lexiloom_charpack_fill_slices_v1", "lexiloom_charpack_fill_materialized_na_v1",
  "lexiloom_is_charpack_v1"
)

test_that("all fifteen names are published under lexiloom, the version query without a suffix", {
  cl <- load_client("capi_manual", test_path("client"))
  for (name in published_names) {
    expect_true(client_call(cl, "surface_has_callable", name), label = name)
  }
  for (name in c("lexiloom_abi_version_v1", "lexiloom_charvec_from_views",
                 "lexiloom_charvec_wrap")) {
    expect_error(client_call(cl, "surface_has_callable", name),
                 sprintf("function '%s' not provided by package 'lexiloom'", name),
                 fixed = TRUE)
  }
  expect_identical(client_call(cl, "surface_abi"), 1L)
})

# Each call returns its value, or the text of the R error it raised.
outcome <- function(expr) {
  tryCatch({
    value <- expr
    if (is.character(value)) list(value = value[seq_along(value)], charvec = is_charvec(value))
    else value
  }, error = conditionMessage)
}

test_that("a client bound through the header and one bound by hand behave the same", {
  header <- load_client("capi_header", test_path("client"))
  manual <- load_client("capi_manual", test_path("client"))
  strings <- c("ab", NA, "", "d\u00e9f")
  views <- list(4, strings, c(2L, 1L, 0L, 4L), as.raw(c(254, 1, 254, 1)))
  calls <- list(
    abi = function(cl) client_call(cl, "surface_abi"),
    native_utf8 = function(cl) client_call(cl, "surface_native_is_utf8"),
    from_views = function(cl) do.call(client_call, c(list(cl, "surface_from_views"), views)),
    from_views_error = function(cl) client_call(cl, "surface_from_views", -1, NULL, NULL, NULL),
    alloc_na = function(cl) client_call(cl, "surface_alloc_na", 3),
    alloc_na_error = function(cl) client_call(cl, "surface_alloc_na", -2),
    store_length = function(cl) {
      client_call(cl, "surface_store_length", client_call(cl, "surface_alloc_na", 5))
    },
    wrap_empty = function(cl) client_call(cl, "surface_wrap_empty"),
    wrap_null = function(cl) client_call(cl, "surface_wrap_null"),
    register_null = function(cl) client_call(cl, "surface_register_null"),
    unregister_null = function(cl) client_call(cl, "surface_unregister_null"),
    resolve_plain = function(cl) client_call(cl, "surface_resolve", strings),
    resolve_error = function(cl) client_call(cl, "surface_resolve", 1:3),
    info = function(cl) client_call(cl, "surface_info", as_charvec(strings)),
    is_charpack = function(cl) client_call(cl, "surface_is_charpack", strings),
    fill_views = function(cl) {
      x <- client_call(cl, "surface_placeholder")
      do.call(client_call, c(list(cl, "surface_fill_views", x), views))
      x
    },
    fill_slices = function(cl) {
      x <- client_call(cl, "surface_placeholder")
      client_call(cl, "surface_fill_slices", x, c(2L, 3L), as.raw(c(254, 254)),
                  list(charToRaw("a"), raw(0), charToRaw("bcd")))
      list(x[1:2], client_call(cl, "surface_is_charpack", x))
    },
    fill_na = function(cl) {
      x <- client_call(cl, "surface_placeholder")
      list(client_call(cl, "surface_fill_na", x, 2), x[1:2])
    }
  )
  for (name in names(calls)) {
    expect_identical(outcome(calls[[name]](header)), outcome(calls[[name]](manual)),
                     label = name)
  }
  # The shared results are the right ones, not merely equal.
  expect_identical(outcome(calls$from_views(header)), list(value = strings, charvec = TRUE))
  expect_identical(outcome(calls$alloc_na(header)), list(value = rep(NA_character_, 3),
                                                         charvec = TRUE))
  expect_identical(outcome(calls$store_length(header)), 5)
  expect_identical(outcome(calls$wrap_empty(header)), list(character(0), TRUE))
  expect_identical(outcome(calls$wrap_null(header)), "charvec MoveStore: source is NULL")
  expect_identical(outcome(calls$native_utf8(header)), as.integer(l10n_info()[["UTF-8"]]))
})
