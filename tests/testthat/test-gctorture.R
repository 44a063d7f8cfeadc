# Both classes under gctorture(TRUE): every allocation runs the garbage collector, so an
# unprotected object or an unreachable CHARSXP shows up at once. The scenarios live in
# helper-torture.R; `make gctorture` runs them on 1,100 strings and adds fuzzed states.
# They run in a child R process: with only lexiloom loaded each collection is short, while
# inside the test run (testthat and every helper loaded) this file would take minutes.

test_that("create, read, materialize, subset, assign, serialize, fill and resolve survive gctorture", {
  dll <- load_client("views_reader")
  client <- getLoadedDLLs()[[dll]][["path"]]
  literal <- function(x) paste(deparse(x), collapse = "")
  out <- run_child_r(c(
    "suppressPackageStartupMessages(library(lexiloom))",
    sprintf("source(%s)", literal(normalizePath(test_path("helper-torture.R")))),
    sprintf("dll <- dyn.load(%s)[['name']]", literal(client)),
    "load_client <- function(name) dll",
    "client_call <- function(client, fn, ...) .Call(fn, ..., PACKAGE = client)",
    "results <- torture_run(torture_strings(12L))",
    "cat(sprintf('%s: %s', names(results), results), sep = '\\n')"
  ))
  expect_length(out, 8L)
  expect(all(endsWith(out, ": ok")), paste(out, collapse = "\n"))
})
