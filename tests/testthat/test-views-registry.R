# The reader registry as other packages use it: a client registers ALTREP classes of its
# own, and R code switches the package's own readers off and on.

views_dll <- function() load_client("views_client")
class_a <- 0L
class_b <- 1L
class_c <- 2L

# Registers a client class: flags (persistent_views, concurrent_access), a state hook or
# not, and optionally one record member passed as NULL.
register_client <- function(which, persistent = TRUE, concurrent = TRUE, hook = FALSE,
                            missing = "") {
  client_call(views_dll(), "client_register", which, persistent, concurrent, hook, missing)
}
unregister_client <- function(which) client_call(views_dll(), "client_unregister", which)
unregister_all_clients <- function() for (w in c(class_a, class_b, class_c)) unregister_client(w)

# The flags of the entries after the first `skip` ones, as "pc" pairs of 0/1.
registry_tail <- function(skip) {
  classes <- lexiloom_readers()
  keep <- seq_len(classes$n) > skip
  paste0(as.integer(classes$persistent_views[keep]), as.integer(classes$concurrent_access[keep]))
}

test_that("the own readers are registered at load, both reentrant and stateless", {
  classes <- lexiloom_readers()
  expect_identical(classes, list(n = 2L, persistent_views = c(TRUE, TRUE),
                                 concurrent_access = c(TRUE, TRUE), reentrant = c(TRUE, TRUE)))
  for (x in list(as_charvec("a"), as_charpack("a"))) {
    info <- lexiloom_info(x)
    expect_true(info$is_registered && info$reentrant)
    expect_false(info$stateful_reader)
  }
})

test_that("a registration missing any callback is refused and changes nothing", {
  on.exit(unregister_all_clients())
  missing <- c("class", "hooks", "reader_init", "range", "index",
               paste0("range.", c("strviews", "byteviews", "lengths", "encodings")),
               paste0("index.", c("strviews", "byteviews", "lengths", "encodings")))
  for (m in missing) {
    expect_error(register_client(class_a, missing = m),
                 "lexiloom_register_altrep: reader callbacks must be non-NULL", fixed = TRUE)
  }
  expect_identical(lexiloom_readers()$n, 2L)
  # A NULL state hook is fine.
  register_client(class_a, hook = FALSE)
  expect_identical(lexiloom_readers()$n, 3L)
  # The callback check comes before the duplicate check.
  expect_error(register_client(class_a, missing = "reader_init"),
               "lexiloom_register_altrep: reader callbacks must be non-NULL", fixed = TRUE)
  expect_error(register_client(class_a),
               "lexiloom_register_altrep: ALTREP class is already registered", fixed = TRUE)
  expect_identical(lexiloom_readers()$n, 3L)
})

test_that("unregistering keeps the order of the others and re-registering goes last", {
  on.exit(unregister_all_clients())
  register_client(class_a, TRUE, FALSE)
  register_client(class_b, FALSE, TRUE)
  register_client(class_c, FALSE, FALSE)
  expect_identical(registry_tail(2), c("10", "01", "00"))
  unregister_client(class_b)
  expect_identical(registry_tail(2), c("10", "00"))
  unregister_client(class_b)
  expect_identical(registry_tail(2), c("10", "00"))
  register_client(class_b, FALSE, TRUE)
  expect_identical(registry_tail(2), c("10", "00", "01"))
  expect_identical(lexiloom_readers()$reentrant, c(TRUE, TRUE, FALSE, FALSE, FALSE))
})

test_that("a client class is described and resolved with its own flags, hook and state", {
  on.exit(unregister_all_clients())
  dll <- views_dll()
  inner <- c("a", NA, "")
  a <- client_call(dll, "client_make", class_a, inner)
  b <- client_call(dll, "client_make", class_b, inner)
  register_client(class_a, TRUE, FALSE, hook = TRUE)
  register_client(class_b, TRUE, TRUE, hook = FALSE)

  info <- lexiloom_info(a)
  expect_identical(info[c("is_altrep", "is_materialized", "is_registered", "persistent_views",
                          "concurrent_access", "stateful_reader", "reentrant")],
                   list(is_altrep = TRUE, is_materialized = FALSE, is_registered = TRUE,
                        persistent_views = TRUE, concurrent_access = FALSE,
                        stateful_reader = TRUE, reentrant = FALSE))
  expect_identical(info$altrep_class, "viewsclient::client_a")
  expect_identical(lexiloom_info(b)[c("stateful_reader", "reentrant")],
                   list(stateful_reader = FALSE, reentrant = TRUE))

  calls <- client_call(dll, "client_dataptr_calls")
  for (x in list(a, .Internal(wrap_meta(.Internal(wrap_meta(a, 0L, 0L)), 0L, 0L)))) {
    r <- client_call(dll, "client_resolve", x)
    expect_identical(r$state, client_call(dll, "client_array_address", inner))
    expect_identical(r$hook, client_call(dll, "client_hook_address"))
    expect_identical(c(r$persistent_views, r$concurrent_access), c(1L, 0L))
    expect_false(any(r$ops %in% client_call(dll, "client_resolve", inner)$ops))
  }
  expect_identical(client_call(dll, "client_resolve", b)$hook, NA_character_)
  expect_identical(client_call(dll, "client_dataptr_calls"), calls)

  unregister_client(class_a)
  expect_false(lexiloom_info(a)$is_registered)
  expect_identical(lexiloom_info(a)$altrep_class, "viewsclient::client_a")
})

test_that("R code switches the own readers off and on", {
  on.exit({
    unregister_all_clients()
    if (!lexiloom_info(as_charvec("a"))$is_registered) lexiloom:::register_reader("charvec")
  })
  register_client(class_a, TRUE, FALSE)
  expect_null(lexiloom:::unregister_reader("charvec"))
  lexiloom:::unregister_reader("charvec")
  cv <- as_charvec("a")
  expect_false(lexiloom_info(cv)$is_registered)
  expect_identical(registry_tail(0), c("11", "10"))
  lexiloom:::register_reader("charvec")
  expect_identical(registry_tail(0), c("11", "10", "11"))
  expect_true(lexiloom_info(cv)$is_registered)
  expect_error(lexiloom:::register_reader("charvec"),
               "lexiloom_register_altrep: ALTREP class is already registered", fixed = TRUE)
  expect_error(lexiloom:::register_reader("charpack"),
               "lexiloom_register_altrep: ALTREP class is already registered", fixed = TRUE)
  expect_error(lexiloom:::unregister_reader("other"), "should be one of")
})
