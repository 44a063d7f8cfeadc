# `make gctorture`: the operations of tests/testthat/helper-torture.R (create, read,
# materialize, subset, assign, compact, serialize, fill, resolve; both classes, through R
# and through the C interface) on 1,100 strings, so that the charvec element cache spans
# two chunks, then fuzzed states of both formats (helper-fuzz.R), all under
# gctorture(TRUE). Run from the package root with lexiloom installed in R_LIBS.
#
# Usage: Rscript tools/gctorture.R [strings] [fuzzed inputs per format]
args <- commandArgs(trailingOnly = TRUE)
n_strings <- if (length(args) >= 1) as.integer(args[[1]]) else 1100L
n_fuzz <- if (length(args) >= 2) as.integer(args[[2]]) else 25L

# testthat stays unloaded: every collection under gctorture walks the whole heap, and a
# smaller heap keeps the run short. The test helpers need only these two of its functions.
suppressPackageStartupMessages(library(lexiloom))
root <- normalizePath(".")
test_path <- function(...) file.path(root, "tests", "testthat", ...)
skip_if <- function(condition, message) if (isTRUE(condition)) stop(message)
for (helper in c("helper-client.R", "helper-fuzz.R", "helper-torture.R")) {
  source(test_path(helper))
}

started <- Sys.time()
results <- torture_run(torture_strings(n_strings))
for (name in names(results)) cat(sprintf("%-45s %s\n", name, results[[name]]))
ok <- all(results == "ok")

invisible(fuzz_views_dll())
for (format in c("charvec", "charpack")) {
  # The same inputs once without torture first: lazy loading under gctorture takes minutes.
  fuzz_run(format, n_fuzz, seed = 11L, max_elements = 40L)
  gctorture(TRUE)
  run <- fuzz_run(format, n_fuzz, seed = 11L, max_elements = 40L)
  gctorture(FALSE)
  cat(sprintf("%-45s %d inputs: %d accepted, %d rejected, %d nul, %d failed\n",
              paste("fuzzed", format, "states"), n_fuzz, as.integer(run$counts[["accepted"]]),
              as.integer(run$counts[["rejected"]]), as.integer(run$counts[["nul"]]),
              as.integer(run$counts[["failed"]])))
  if (run$counts[["failed"]] > 0) cat(fuzz_describe(run$failures), "\n")
  ok <- ok && run$counts[["failed"]] == 0
}
cat(sprintf("\ngctorture: %d scenarios on %d strings and %d fuzzed inputs per format, %s, in %.0f s\n",
            length(results), n_strings, n_fuzz, if (ok) "all passed" else "FAILED",
            as.numeric(difftime(Sys.time(), started, units = "secs"))))
quit(status = if (ok) 0 else 1)
