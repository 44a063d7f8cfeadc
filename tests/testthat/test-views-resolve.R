# Resolve through the published C API: which reader a vector gets (state, operations,
# flags), what its views say, and what resolving does to the vector.

views_dll <- function() load_client("views_client")
resolve_of <- function(x) client_call(views_dll(), "client_resolve", x)
array_address <- function(x) client_call(views_dll(), "client_array_address", x)
store_address <- function(x) client_call(views_dll(), "client_store_address", x)
payload_address <- function(x) client_call(views_dll(), "client_raw_address", lexiloom:::charpack_payload(x))
wrap <- function(x, depth) {
  for (i in seq_len(depth)) x <- .Internal(wrap_meta(x, 0L, 0L))
  x
}
is_materialized <- function(x) lexiloom_info(x)$is_materialized
# The strings x's reader hands out, read back from its views.
texts_of <- function(x) {
  v <- client_call(views_dll(), "client_views", x)
  vapply(v$bytes, function(b) if (is.null(b)) NA_character_ else rawToChar(b), "")
}

# The operation tables of the three built-in readers.
strarray_ops <- function() resolve_of(c("x", "y"))$ops
charvec_ops <- function() resolve_of(as_charvec("x"))$ops
charpack_ops <- function() resolve_of(as_charpack("x"))$ops

expect_reader <- function(r, length, state, ops, flags) {
  expect_identical(r$length, as.double(length))
  expect_identical(r$state, state)
  expect_identical(r$ops, ops)
  expect_identical(c(r$persistent_views, r$concurrent_access), as.integer(flags))
  expect_identical(r$hook, NA_character_)
}

test_that("the three built-in readers have distinct operations", {
  ops <- list(strarray_ops(), charvec_ops(), charpack_ops())
  expect_false(anyNA(unlist(ops)))
  expect_length(unique(unlist(ops)), 24)
})

test_that("ordinary vectors resolve to their own array of strings", {
  for (x in list(c("a", NA, ""), character())) {
    expect_reader(resolve_of(x), length(x), array_address(x), strarray_ops(), c(1, 0))
  }
})

test_that("store-backed charvecs and filled charpacks resolve to their own readers, unmaterialized", {
  cv <- as_charvec(c("ab", NA, ""))
  empty_cv <- as_charvec(character())
  expect_reader(resolve_of(cv), 3, store_address(cv), charvec_ops(), c(1, 1))
  expect_reader(resolve_of(empty_cv), 0, store_address(empty_cv), charvec_ops(), c(1, 1))
  expect_false(is_materialized(cv))
  for (wide in c(FALSE, TRUE)) {
    cp <- as_charpack(c("ab", NA, ""), force_wide = wide)
    expect_reader(resolve_of(cp), 3, payload_address(cp), charpack_ops(), c(1, 1))
    expect_identical(lexiloom:::charpack_state(cp), "filled")
  }
})

test_that("declining vectors fall back to their data pointer", {
  cv <- as_charvec(c("ab", NA))
  lexiloom_materialize(cv)
  expect_reader(resolve_of(cv), 2, array_address(cv), strarray_ops(), c(1, 0))

  cp <- as_charpack(c("ab", NA))
  lexiloom_materialize(cp)
  expect_reader(resolve_of(cp), 2, array_address(cp), strarray_ops(), c(1, 0))

  # An unfilled placeholder is asked for its data pointer, which leaves it materialized
  # as an empty vector for good.
  unfilled <- charpack_placeholder()
  r <- resolve_of(unfilled)
  expect_identical(lexiloom:::charpack_state(unfilled), "materialized")
  expect_reader(r, 0, array_address(unfilled), strarray_ops(), c(1, 0))
  expect_error(native_fill_from(unfilled, "a"), "not an unfilled placeholder", fixed = TRUE)
})

test_that("resolve looks through up to eight wrappers around an ordinary vector", {
  x <- c("a", NA, "")
  for (depth in c(1, 7, 8)) {
    r <- resolve_of(wrap(x, depth))
    expect_reader(r, 3, array_address(x), strarray_ops(), c(1, 0))
  }
})

test_that("seven wrappers reach a charvec's reader, eight fall back to a materialized vector", {
  for (depth in c(1, 7)) {
    cv <- as_charvec(c("a", NA, ""))
    store <- store_address(cv)
    expect_reader(resolve_of(wrap(cv, depth)), 3, store, charvec_ops(), c(1, 1))
    expect_false(is_materialized(cv))
  }
  cv <- as_charvec(c("a", NA, ""))
  store <- store_address(cv)
  w <- wrap(cv, 8)
  r <- resolve_of(w)
  # The views are those of the materialized array the wrappers now reach.
  expect_reader(r, 3, array_address(w), strarray_ops(), c(1, 0))
  expect_identical(texts_of(w), c("a", NA, ""))
  # Which vector that is depends on R's wrapper. R 4.2's passes the request to the charvec
  # itself, which materializes. From R 4.6 on, a wrapper asked for its data pointer first
  # replaces a shared wrapped vector with a duplicate and asks that, so the duplicate is
  # materialized and the original charvec stays store-backed and untouched.
  if (is_materialized(cv)) {
    expect_identical(array_address(cv), r$state)
  } else {
    expect_identical(store_address(cv), store)
  }
  expect_identical(cv[1:3], c("a", NA, ""))
})

test_that("an unregistered ALTREP vector is asked for its data pointer, also inside wrappers", {
  dll <- views_dll()
  inner <- c("p", NA, "")
  plain <- client_call(dll, "client_make", 3L, inner)
  calls <- client_call(dll, "client_dataptr_calls")
  expect_reader(resolve_of(plain), 3, array_address(inner), strarray_ops(), c(1, 0))
  expect_identical(client_call(dll, "client_dataptr_calls"), calls + 1L)
  for (depth in c(1, 7)) {
    x <- wrap(plain, depth)
    calls <- client_call(dll, "client_dataptr_calls")
    r <- resolve_of(x)
    asked <- client_call(dll, "client_dataptr_calls") - calls
    expect_reader(r, 3, r$state, strarray_ops(), c(1, 0))
    expect_identical(texts_of(x), inner)
    # R 4.2's wrapper passes the request on, and the class hands out its inner array. From
    # R 4.6 on, the wrapper first replaces the shared vector with an ordinary duplicate and
    # hands out that one's array, without asking the class (which offers no Duplicate).
    if (asked == 1L) {
      expect_identical(r$state, array_address(inner))
    } else {
      expect_identical(asked, 0L)
      expect_identical(r$state, array_address(x))
    }
  }
})

test_that("an unregistered own class falls back to its data pointer and materializes", {
  on.exit({
    lexiloom:::register_reader("charpack")
    lexiloom:::register_reader("charvec")
  })
  lexiloom:::unregister_reader("charvec")
  lexiloom:::unregister_reader("charpack")
  cv <- as_charvec(c("a", NA))
  cp <- as_charpack(c("a", NA))
  expect_identical(resolve_of(cv)$ops, strarray_ops())
  expect_identical(resolve_of(cp)$ops, strarray_ops())
  expect_true(is_materialized(cv))
  expect_identical(lexiloom:::charpack_state(cp), "materialized")
  lexiloom:::register_reader("charpack")
  lexiloom:::register_reader("charvec")
  on.exit()
  cv <- as_charvec(c("a", NA))
  expect_identical(resolve_of(cv)$state, store_address(cv))
})

test_that("resolve rejects anything but a character vector", {
  for (x in list(1:3, list("a"), NULL, as.raw(1))) {
    expect_error(resolve_of(x), "lexiloom_resolve: x must be a character vector", fixed = TRUE)
  }
})

test_that("resolving a filled charpack or a store-backed charvec allocates nothing in R", {
  # Under gctorture every R allocation runs a collection, which gcinfo reports. Each
  # resolve is compared with a client call of the same shape that does not resolve; a call
  # that allocates its result shows that the count sees allocations. The child process
  # keeps the torture and the reports away from this session.
  path <- getLoadedDLLs()[[views_dll()]][["path"]]
  out <- run_child_r(c(
    "library(lexiloom)",
    sprintf("invisible(dyn.load(%s))", deparse(path)),
    "invisible(compiler::enableJIT(0))",
    "cv <- as_charvec(c('a', NA, ''))",
    "cp <- as_charpack(c('a', NA, ''))",
    "run <- function(label, fn, v) {",
    "  cat('<', label, '\\n', sep = '', file = stderr())",
    "  gctorture(TRUE); .Call(fn, v, PACKAGE = 'views_client'); gctorture(FALSE)",
    "  cat('>', label, '\\n', sep = '', file = stderr())",
    "}",
    "fns <- c(control = 'client_noop', resolve = 'client_resolve_only', alloc = 'client_resolve')",
    "for (f in fns) for (v in list(cv, cp)) invisible(.Call(f, v, PACKAGE = 'views_client'))",
    "cat('before:', lexiloom_info(cv)$is_materialized, lexiloom:::charpack_state(cp), '\\n')",
    "invisible(gcinfo(TRUE))",
    "for (round in c('warm-up', '')) for (v in c('cv', 'cp')) for (f in names(fns)) {",
    "  run(paste0(round, v, ' ', f), fns[[f]], get(v))",
    "}",
    "invisible(gcinfo(FALSE))",
    "cat('after:', lexiloom_info(cv)$is_materialized, lexiloom:::charpack_state(cp), '\\n')"
  ))
  label <- NULL
  counts <- list()
  for (line in out) {
    if (startsWith(line, "<")) {
      label <- substring(line, 2)
      counts[[label]] <- 0
    } else if (startsWith(line, ">")) {
      label <- NULL
    } else if (!is.null(label) && startsWith(line, "Garbage collection")) {
      counts[[label]] <- counts[[label]] + 1
    }
  }
  for (v in c("cv", "cp")) {
    control <- counts[[paste(v, "control")]]
    expect_gt(control, 0)
    expect_identical(counts[[paste(v, "resolve")]], control)
    expect_gt(counts[[paste(v, "alloc")]], control)
  }
  expect_true(any(grepl("before: FALSE filled", out, fixed = TRUE)))
  expect_true(any(grepl("after: FALSE filled", out, fixed = TRUE)))
})
