# Introspection of single vectors: what lexiloom_info() reports, and that asking never
# changes the vector.

# The full description, from the defaults of a non-character object.
described <- function(...) {
  info <- list(class = NA_character_, state = NA_character_, length = -1,
               store_slices = NA_real_, payload_bytes = NA_real_,
               is_strsxp = FALSE, is_altrep = FALSE, is_materialized = FALSE,
               is_registered = FALSE, persistent_views = FALSE, concurrent_access = FALSE,
               stateful_reader = FALSE, reentrant = FALSE, altrep_class_name = NA_character_,
               altrep_class_package = NA_character_, altrep_class = NA_character_)
  utils::modifyList(info, list(...))
}
registered <- function(...) {
  described(is_strsxp = TRUE, is_altrep = TRUE, is_registered = TRUE, persistent_views = TRUE,
            concurrent_access = TRUE, reentrant = TRUE, ...)
}

test_that("non-character objects, ALTREP or not, are described as such", {
  for (x in list(1:3, NULL, list("a"), 2.5, quote(a))) {
    expect_identical(lexiloom_info(x), described())
  }
})

test_that("an ordinary character vector is materialized and unregistered", {
  expect_identical(lexiloom_info(c("a", NA)),
                   described(state = "materialized", is_strsxp = TRUE, length = 2,
                             is_materialized = TRUE))
  expect_identical(lexiloom_info(character())$length, 0)
})

test_that("own vectors report their class and state without being materialized", {
  cv <- as_charvec(c("a", NA, ""))
  cv_info <- registered(class = "charvec", state = "store", length = 3, store_slices = 1,
                        altrep_class_name = "charvec",
                        altrep_class_package = "lexiloom", altrep_class = "lexiloom::charvec")
  expect_identical(lexiloom_info(cv), cv_info)
  expect_identical(lexiloom_info(cv), cv_info)
  lexiloom_materialize(cv)
  expect_identical(lexiloom_info(cv),
                   modifyList(cv_info, list(state = "materialized", store_slices = NA_real_,
                                            is_materialized = TRUE)))

  cp <- as_charpack(c("a", NA))
  cp_info <- registered(class = "charpack", state = "filled", length = 2, payload_bytes = 19,
                        altrep_class_name = "charpack",
                        altrep_class_package = "lexiloom", altrep_class = "lexiloom::charpack")
  expect_identical(lexiloom_info(cp), cp_info)
  expect_identical(lexiloom:::charpack_state(cp), "filled")
  expect_identical(length(lexiloom:::charpack_payload(cp)), 19L)
  lexiloom_materialize(cp)
  expect_identical(lexiloom_info(cp),
                   modifyList(cp_info, list(state = "materialized", payload_bytes = NA_real_,
                                            is_materialized = TRUE)))
  ph <- charpack_placeholder()
  expect_identical(lexiloom_info(ph)[c("class", "state", "length", "payload_bytes")],
                   list(class = "charpack", state = "unfilled", length = 0,
                        payload_bytes = NA_real_))
})

test_that("an unregistered class keeps its class texts but loses the registry facts", {
  on.exit(lexiloom:::register_reader("charvec"))
  lexiloom:::unregister_reader("charvec")
  expect_identical(
    lexiloom_info(as_charvec("a")),
    described(class = "charvec", state = "store", store_slices = 1, is_strsxp = TRUE,
              length = 1, is_altrep = TRUE, altrep_class_name = "charvec",
              altrep_class_package = "lexiloom", altrep_class = "lexiloom::charvec")
  )
})

test_that("base R's string wrappers are described, not looked through", {
  w <- .Internal(wrap_meta(as_charvec("a"), 0L, 0L))
  expect_identical(
    lexiloom_info(w),
    described(state = "lazy", is_strsxp = TRUE, length = 1, is_altrep = TRUE,
              altrep_class_name = "wrap_string",
              altrep_class_package = "base", altrep_class = "base::wrap_string")
  )
  info <- lexiloom_info(.Internal(wrap_meta(c("a", "b"), 0L, 0L)))
  expect_true(info$is_materialized)
  expect_false(info$is_registered)
})
