# Building charvecs from native code: lexiloom_charvec_from_views and
# lexiloom_charvec_alloc_na, called from a client compiled against the header.

views_client <- function() load_client("capi_header", test_path("client"))

# from_views(n, strings, lens, encs): strings NULL passes a NULL pointer array, an NA
# string a NULL pointer; lens and encs NULL pass NULL arrays.
from_views <- function(n, strings, lens, encs) {
  client_call(views_client(), "surface_from_views", n, strings, lens,
              if (is.null(encs)) NULL else as.raw(encs))
}

# The elements, read one by one (no data pointer is asked for).
elements <- function(x) x[seq_along(x)]

test_that("every invalid input is refused with its message, in the order of the checks", {
  cases <- list(
    list(-1, NULL, NULL, NULL, "negative length"),
    list(-1, "a", 1L, 254, "negative length"),
    list(2, NULL, c(1L, 1L), c(254, 254), "input arrays must not be NULL"),
    list(2, c("a", "b"), NULL, c(254, 254), "input arrays must not be NULL"),
    list(2, c("a", "b"), c(1L, 1L), NULL, "input arrays must not be NULL"),
    # The NULL check comes before any element check.
    list(2, c("a", "b"), NULL, c(7, 254), "input arrays must not be NULL"),
    # Codes are checked for NA elements too: a NULL pointer, code 7 at index 4.
    list(5, c("a", "b", "c", "d", NA), rep(1L, 5), c(254, 254, 254, 254, 7),
         "invalid encoding at index 4"),
    list(1, "a", 1L, 4, "invalid encoding at index 0"),
    list(1, "a", 1L, 99, "invalid encoding at index 0"),
    list(1, "a", 1L, 101, "invalid encoding at index 0"),
    list(1, "a", 1L, 253, "invalid encoding at index 0"),
    list(3, c("a", "b", "c"), c(1L, 1L, -5L), c(254, 254, 254), "negative length at index 2"),
    # Positions are checked in order, each fully before the next.
    list(2, c("a", "b"), c(-1L, 1L), c(254, 7), "negative length at index 0"),
    list(2, c("a", "b"), c(1L, -1L), c(7, 254), "invalid encoding at index 0"),
    # At one position the code comes first.
    list(1, "a", -1L, 7, "invalid encoding at index 0")
  )
  for (case in cases) {
    expect_error(do.call(from_views, case[1:4]),
                 paste0("lexiloom charvec from views: ", case[[5]]), fixed = TRUE)
  }
})

test_that("NA markers, empty strings and n = 0 build the right elements", {
  expect_identical(elements(from_views(0, NULL, NULL, NULL)), character(0))
  expect_true(is_charvec(from_views(0, NULL, NULL, NULL)))
  # Element by element: NULL pointer with length -5; code 255 with length -5; length
  # NA_INTEGER; code 255 with pointer and length; a present empty string; a normal one.
  x <- from_views(6, c(NA, "abc", "abc", "abc", "", "xy"),
                  c(-5L, -5L, NA, 3L, 0L, 2L), c(1, 255, 1, 255, 254, 1))
  expect_true(is_charvec(x))
  expect_identical(elements(x), c(NA, NA, NA, NA, "", "xy"))
  # Only n entries are read, and a length shorter than the string takes a prefix.
  expect_identical(elements(from_views(2, c("hello", "world", "more"), c(4L, 5L, 4L),
                                       c(254, 254, 254))), c("hell", "world"))
})

test_that("codes become the R encodings of the elements", {
  bytes <- c("\u00e9t\u00e9", "\u00e9t\u00e9", "\xe9t\xe9", "\xff\xfe", "plain")
  x <- from_views(5, bytes, nchar(bytes, type = "bytes"), c(1, 100, 2, 3, 254))
  expect_identical(Encoding(elements(x)), c("UTF-8", "UTF-8", "latin1", "bytes", "unknown"))
  expect_identical(x[1:2], c("\u00e9t\u00e9", "\u00e9t\u00e9"))
  expect_identical(x[[3]], "\u00e9t\u00e9")
  # Code 0 (native, not ASCII) makes a native string; this process is UTF-8.
  expect_identical(Encoding(elements(from_views(1, "\u00e9", 2L, 0))), "unknown")
})

test_that("the charvec keeps its own copies: the caller's buffers are freed at once", {
  # The client overwrites and frees its buffers before R reads a single element.
  set.seed(1)
  n <- 5000
  strings <- vapply(sample(0:300, n, replace = TRUE), function(k) {
    paste(rep(letters[(k %% 26) + 1], k), collapse = "")
  }, "")
  strings[c(3, 77, 4000)] <- NA
  x <- from_views(n, strings, nchar(strings, type = "bytes"), rep(254, n))
  gc()
  expect_identical(elements(x), strings)
  stats <- lexiloom:::charvec_stats(x)
  expect_false(stats$materialized)
  expect_gt(stats$n_slices, 1)
})

test_that("a fresh result is store-backed and owns all its records", {
  cl <- views_client()
  x <- from_views(3, c("a", NA, "b"), c(1L, NA, 1L), c(254, 255, 254))
  expect_identical(client_call(cl, "surface_store_length", x), 3)
  expect_identical(lexiloom:::charvec_stats(x)$length, 3)
})

test_that("alloc_na refuses bad counts and builds all-NA charvecs without slices", {
  cl <- views_client()
  expect_error(client_call(cl, "surface_alloc_na", -1),
               "lexiloom charvec alloc_na: negative length", fixed = TRUE)
  # Beyond the record table's maximum: the store is freed and the bridge reports it.
  expect_error(client_call(cl, "surface_alloc_na", 2^52 + 1),
               "lexiloom charvec alloc_na: charvec record table capacity exceeds maximum",
               fixed = TRUE)
  empty <- client_call(cl, "surface_alloc_na", 0)
  expect_true(is_charvec(empty))
  expect_identical(length(empty), 0L)
  x <- client_call(cl, "surface_alloc_na", 3)
  expect_identical(lexiloom:::charvec_stats(x), list(length = 3, n_slices = 0, materialized = FALSE))
  expect_identical(elements(x), rep(NA_character_, 3))
})

test_that("NA elements read back through the charvec reader as NULL, NA_INTEGER, 255", {
  cl <- views_client()
  skip_if(inherits(try(client_call(cl, "surface_resolve", "a"), silent = TRUE), "try-error"),
          "resolve is not available yet")
  na <- client_call(cl, "surface_resolve", client_call(cl, "surface_alloc_na", 3))
  expect_identical(na[c("length", "persistent", "concurrent")],
                   list(length = 3, persistent = 1L, concurrent = 1L))
  expect_identical(na$lens, rep(NA_integer_, 3))
  expect_identical(na$encs, as.raw(rep(255, 3)))
  expect_identical(na$text, rep(NA_character_, 3))
  mixed <- client_call(cl, "surface_resolve",
                       from_views(4, c("ab", NA, "", "\u00e9"), c(2L, 0L, 0L, 2L),
                                  c(254, 1, 254, 100)))
  expect_identical(mixed$lens, c(2L, NA, 0L, 2L))
  expect_identical(mixed$encs, as.raw(c(254, 255, 254, 100)))
  expect_identical(mixed$text, c("ab", NA, "", "\u00e9"))
})

# Runs the failure scenarios in a child R process: the faulty wrap stays bound there for
# the rest of the process, and the address-space cap must not touch this session.
run_fault_scenarios <- function(lines) {
  dll <- load_client("capi_faults")
  path <- getLoadedDLLs()[[dll]][["path"]]
  prelude <- c(
    sprintf("dll <- dyn.load(%s)[['name']]; library(lexiloom)", deparse(path)),
    "f <- function(name, ...) .Call(name, ..., PACKAGE = dll)",
    "heap <- function() { gc(); gc(); f('faults_heap_in_use') }",
    # Heap growth over `times` calls, after two warm-up calls.
    "growth <- function(g, times) { g(); g(); h <- heap(); for (i in seq_len(times)) g(); heap() - h }",
    "quietly <- function(expr) try(expr, silent = TRUE)",
    "msg <- function(expr) tryCatch({ expr; 'no error' }, error = conditionMessage)",
    "say <- function(name, value) cat(sprintf('%s=%s\\n', name, format(value)))"
  )
  out <- run_child_r(c(prelude, lines))
  out <- grep("=", out, value = TRUE, fixed = TRUE)
  values <- sub("^[^=]*=", "", out)
  names(values) <- sub("=.*$", "", out)
  as.list(values)
}

test_that("from_views wraps through the published C-callable, bound once per process", {
  skip_if_not(Sys.info()[["sysname"]] == "Linux", "the fault client uses glibc and /proc")
  r <- run_fault_scenarios(c(
    "f('faults_install_wrap')",
    "x <- f('faults_from_views', 3, 4L, 0)",
    "say('first', f('faults_wrap_calls'))",
    "say('elements', paste(x[1:3], collapse = ','))",
    # alloc_na wraps internally, not through the C-callable.
    "invisible(f('faults_alloc_na', 2))",
    # Publishing the real wrap again changes nothing: the pointer was bound once.
    "f('faults_restore_wrap')",
    "invisible(f('faults_from_views', 3, 4L, 0))",
    "say('second', f('faults_wrap_calls'))"
  ))
  expect_identical(r$first, "1")
  expect_identical(r$elements, "qqqq,qqqq,qqqq")
  expect_identical(r$second, "2")
})

test_that("a failed build or a failed wrap leaves nothing behind", {
  skip_if_not(Sys.info()[["sysname"]] == "Linux", "the fault client uses glibc and /proc")
  skip_if(Sys.getenv("LEXILOOM_SANITIZER") == "1",
          "heap accounting and the address-space cap need glibc's allocator, not the sanitizer's")
  # Each failing call below builds about 100 KB (or far more under the cap); 200 leaks
  # would add 20 MB, as the deliberate leak shows. Growth must stay under 2 MB.
  r <- run_fault_scenarios(c(
    "say('control', growth(function() f('faults_leak', 1e5), 200))",
    # A live charvec throughout: a failure counted twice would show against it.
    "keep <- as_charvec(rep('kept', 1e5)); kept <- lexiloom_memory()[['bytes']]",
    "f('faults_install_wrap')",
    "small <- function() quietly(f('faults_from_views', 2000, 50L, 0))",
    "f('faults_set_mode', 1L)",
    "say('before_msg', msg(f('faults_from_views', 2000, 50L, 0)))",
    "say('before_growth', growth(small, 200))",
    "f('faults_set_mode', 2L)",
    "say('after_msg', msg(f('faults_from_views', 2000, 50L, 0)))",
    "say('after_growth', growth(small, 200))",
    "f('faults_set_mode', 0L)",
    # Under an address-space cap: the record table fits but the bytes do not (copy), or
    # the record table itself does not (reserve).
    "capped <- function(margin) f('faults_from_views', 1e6, 100L, margin)",
    "say('copy_msg', msg(capped(40e6)))",
    "say('copy_growth', growth(function() quietly(capped(40e6)), 10))",
    "say('reserve_msg', msg(capped(10e6)))",
    "say('reserve_growth', growth(function() quietly(capped(10e6)), 10))",
    "say('uncapped', length(f('faults_from_views', 1e6, 100L, 0)))",
    # Every store made above but `keep` is garbage now: the memory account is back at it.
    "invisible(gc())",
    "say('account', paste(lexiloom_memory()[['bytes']] - kept, lexiloom_memory()[['stores']]))"
  ))
  expect_gt(as.numeric(r$control), 15e6)
  expect_identical(r$before_msg, "faulty wrap: refused before taking over")
  expect_identical(r$after_msg, "faulty wrap: refused after taking over")
  expect_identical(r$copy_msg, "lexiloom charvec from views: std::bad_alloc")
  expect_identical(r$reserve_msg, "lexiloom charvec from views: std::bad_alloc")
  expect_identical(r$account, "0 1")
  for (name in c("before_growth", "after_growth", "copy_growth", "reserve_growth")) {
    expect_lt(as.numeric(r[[name]]), 2e6, label = name)
  }
  expect_identical(r$uncapped, "1000000")
})
