# The Arrow C interface, used the way a client package's native code uses it, and the rule
# that releases on other threads never call R.

test_that("the two Arrow callables are published beside the original fifteen", {
  cl <- load_client("capi_manual", test_path("client"))
  for (name in c("lexiloom_to_arrow_v1", "lexiloom_charpack_fill_arrow_v1")) {
    expect_true(client_call(cl, "surface_has_callable", name), label = name)
  }
  expect_identical(client_call(cl, "surface_abi"), 1L)
})

test_that("a client exports into its own structs and fills charpacks from Arrow structs", {
  cl <- load_client("arrow_client")
  x <- c("a", NA, "", "\u00e9t\u00e9", strrep("q", 1000))
  for (format in list(NULL, "u", "U")) {
    info <- client_call(cl, "arrow_client_export", as_charpack(x), format)
    expect_identical(info[[1]], 5)
    expect_identical(info[[2]], 1)
    expect_identical(info[[3]], if (identical(format, "U")) "U" else "u")
    back <- client_call(cl, "arrow_client_fill_from_held")
    expect_identical(lexiloom:::charpack_state(back), "filled")
    expect_identical(back[], x)
  }
  info <- client_call(cl, "arrow_client_export", as_bytes_string("\xff"), "z")
  expect_identical(info[[3]], "z")
  expect_identical(client_call(cl, "arrow_client_fill_from_held")[], as_bytes_string("\xff"))
  expect_error(client_call(cl, "arrow_client_export", "a", "w"),
               "lexiloom to_arrow: format must be \"\", \"u\", \"U\", \"z\" or \"Z\", not \"w\"",
               fixed = TRUE)
  expect_error(client_call(cl, "arrow_client_export", 1L, NULL),
               "lexiloom to_arrow: x must be a character vector", fixed = TRUE)
  client_call(cl, "arrow_client_release_held")
})

test_that("the C fill checks its placeholder and its input, and leaves it unfilled on error", {
  skip_without_nanoarrow()
  cl <- load_client("arrow_client")
  array <- nanoarrow::as_nanoarrow_array(c("x", "y"))
  schema <- nanoarrow::infer_nanoarrow_schema(array)
  expect_error(client_call(cl, "arrow_client_fill", "not a charpack", array, schema),
               "lexiloom charpack fill_arrow: x must be a charpack", fixed = TRUE)
  p <- client_call(cl, "arrow_client_fill", charpack_placeholder(), array, schema)
  expect_identical(p[], c("x", "y"))
  expect_error(client_call(cl, "arrow_client_fill", as_charpack("a"), array, schema),
               "lexiloom charpack fill_arrow: x is not an unfilled placeholder", fixed = TRUE)
  bad <- nanoarrow::as_nanoarrow_array(list(as.raw(c(0x61, 0xff))), schema = nanoarrow::na_binary())
  bad <- nanoarrow::nanoarrow_array_modify(bad, list(), validate = FALSE)
  utf8_schema <- nanoarrow::na_string()
  p <- charpack_placeholder()
  expect_error(client_call(cl, "arrow_client_fill", p, bad, utf8_schema),
               "lexiloom charpack fill_arrow: element 0 (0-based; 1 1-based) is not valid UTF-8",
               fixed = TRUE)
  expect_identical(lexiloom:::charpack_state(p), "unfilled")
  client_call(cl, "arrow_client_export", "held", NULL)
  expect_error(client_call(cl, "arrow_client_fill_null", p, 0L),
               "lexiloom charpack fill_arrow: array must not be NULL", fixed = TRUE)
  expect_error(client_call(cl, "arrow_client_fill_null", p, 1L),
               "lexiloom charpack fill_arrow: the schema is released or NULL", fixed = TRUE)
  expect_identical(lexiloom:::charpack_state(p), "unfilled")
  client_call(cl, "arrow_client_release_held")
})

test_that("a release on another thread is queued and let go of on the main thread", {
  skip_without_nanoarrow()
  cl <- load_client("arrow_client")
  pending <- function() lexiloom:::arrow_pending_releases()
  drain <- function() lexiloom_to_arrow(character()) # any bridge call empties the queue
  drain()
  expect_identical(pending(), 0)

  # An array made by the R function, moved out of nanoarrow's pointer and released on a
  # thread of the client's.
  x <- sprintf("row %d", 1:100)
  array <- lexiloom_to_arrow(as_charpack(x))
  expect_true(client_call(cl, "arrow_client_release_moved_on_thread", array))
  expect_identical(pending(), 1)
  drain()
  expect_identical(pending(), 0)

  # The chunks of a stream share one record: only the last release queues it. (The
  # stream itself hands out nanoarrow's shells around them, so they are taken directly.)
  chunks <- lapply(1:3, function(i) nanoarrow::nanoarrow_allocate_array())
  .Call(lexiloom:::C_lexiloom_to_arrow, as_charpack(x), "", chunks,
        nanoarrow::nanoarrow_allocate_schema(), 40)
  for (k in 1:2) expect_true(client_call(cl, "arrow_client_release_moved_on_thread", chunks[[k]]))
  expect_identical(pending(), 0)
  expect_true(client_call(cl, "arrow_client_release_moved_on_thread", chunks[[3]]))
  expect_identical(pending(), 1)

  # A vector exported through the C interface (which, as a bridge call, empties the queue
  # first): the client holds the only reference to its bytes, which stay readable until the
  # client releases them, on its own thread.
  client_call(cl, "arrow_client_export", as_charpack(x), NULL)
  expect_identical(pending(), 0)
  gc(full = TRUE)
  expect_identical(client_call(cl, "arrow_client_fill_from_held")[], x)
  expect_true(client_call(cl, "arrow_client_release_held_on_thread"))
  expect_identical(pending(), 1)
  lexiloom_from_arrow(nanoarrow::as_nanoarrow_array("a"))
  expect_identical(pending(), 0)

  # Released on the main thread: let go of at once.
  client_call(cl, "arrow_client_export", as_charpack(x), NULL)
  client_call(cl, "arrow_client_release_held")
  array <- lexiloom_to_arrow(x)
  nanoarrow::nanoarrow_pointer_release(array)
  expect_identical(pending(), 0)
})

test_that("lexiloom_arrow.h binds through the loader that loads lexiloom's namespace", {
  cl <- load_client("arrow_client")
  so <- getLoadedDLLs()[[cl]][["path"]]
  # A fresh process that never loaded lexiloom: the first call loads it, then exports.
  out <- run_child_r(c(
    sprintf("dll <- dyn.load(%s)", deparse(so)),
    "cat('before=', isNamespaceLoaded('lexiloom'), '\\n', sep = '')",
    "r <- .Call('arrow_client_export', c('a', NA), NULL, PACKAGE = dll[['name']])",
    "cat('after=', isNamespaceLoaded('lexiloom'), '\\n', sep = '')",
    "cat('exported=', r[[1]], '/', r[[2]], '\\n', sep = '')",
    "invisible(.Call('arrow_client_release_held', PACKAGE = dll[['name']]))"
  ))
  expect_identical(grep("=", out, value = TRUE),
                   c("before=FALSE", "after=TRUE", "exported=2/1"))
})
