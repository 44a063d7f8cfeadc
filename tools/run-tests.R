# Runs the test suite against the installed package and ends with one summary line,
# "N passed, M failed" (", K skipped" when tests were skipped), counting test blocks.
# Exits non-zero when any test failed or errored.
#
# Usage: Rscript tools/run-tests.R [test-dir] [filter]
args <- commandArgs(trailingOnly = TRUE)
test_dir <- if (length(args) >= 1) args[[1]] else "tests/testthat"
filter <- if (length(args) >= 2 && nzchar(args[[2]])) args[[2]] else NULL
extra_failures <- as.integer(Sys.getenv("LEXILOOM_EXTRA_FAILURES", "0"))

suppressPackageStartupMessages(library(testthat))
Sys.setenv(LEXILOOM_SRC_DIR = normalizePath("src", mustWork = FALSE))
results <- testthat::test_dir(test_dir, package = "lexiloom", load_package = "installed",
                              filter = filter, reporter = testthat::ProgressReporter$new(),
                              stop_on_failure = FALSE, stop_on_warning = FALSE)
df <- as.data.frame(results)
bad <- df$failed > 0 | df$error
skipped <- !bad & df$skipped
passed <- sum(!bad & !skipped)
failed <- sum(bad) + extra_failures
line <- sprintf("%d passed, %d failed", passed, failed)
if (sum(skipped) > 0) line <- sprintf("%s, %d skipped", line, sum(skipped))
cat("\n", line, "\n", sep = "")
quit(status = if (failed > 0) 1 else 0)
