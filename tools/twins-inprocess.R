# The base twins' differential tables (tests/testthat/helper-twins*.R) run in this process,
# in its locale, on two threads (or LEXILOOM_THREADS), for tools that watch one process:
# the test files run them in child processes, one per locale, which valgrind does not
# follow. The 1e5-element input is cut to LEXILOOM_TWINS_MANY elements (40,000 by default,
# still two threads' worth), and the inputs named in LEXILOOM_TWINS_SKIP (comma-separated)
# are left out. Fails on any difference from base.
#
# Usage: Rscript tools/twins-inprocess.R   (from the package root, lexiloom installed)
suppressPackageStartupMessages(library(lexiloom))
options(lexiloom.threads = as.integer(Sys.getenv("LEXILOOM_THREADS", "2")))
root <- normalizePath(".")
for (helper in c("helper-twins.R", "helper-twins-make.R")) {
  source(file.path(root, "tests", "testthat", helper))
}
shorten <- function(inputs) {
  many <- as.integer(Sys.getenv("LEXILOOM_TWINS_MANY", "40000"))
  if (!is.null(inputs$many)) inputs$many <- inputs$many[seq_len(many)]
  skip <- strsplit(Sys.getenv("LEXILOOM_TWINS_SKIP", ""), ",", fixed = TRUE)[[1]]
  inputs[setdiff(names(inputs), skip)]
}
tables <- list(
  scan_and_hash = function() twins_run(twins_cases, shorten(twins_inputs())),
  make = function() twins_run(twins_make_cases(), shorten(twins_make_inputs()))
)
failed <- FALSE
for (name in names(tables)) {
  started <- Sys.time()
  bad <- tables[[name]]()
  cat(sprintf("twins %s: %d differences from base (%.0f s)\n", name, nrow(bad),
              as.numeric(Sys.time() - started, units = "secs")))
  if (nrow(bad) > 0L) {
    print(utils::head(bad, 20))
    failed <- TRUE
  }
}
if (failed) quit(status = 1)
