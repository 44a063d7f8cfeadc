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
# The failed blocks again, just above the summary line: a log cut to its last lines still
# names them, with the start of what each reported.
if (any(bad)) {
  cat("\nFailed test blocks:\n")
  for (k in which(bad)) {
    first <- Filter(function(r) inherits(r, c("expectation_failure", "expectation_error")),
                    results[[k]]$results)
    message <- if (length(first) > 0) conditionMessage(first[[1]]) else ""
    message <- strtrim(gsub("\\s+", " ", message), 300)
    cat(sprintf("- %s: %s\n    %s\n", df$file[k], df$test[k], message))
  }
}
line <- sprintf("%d passed, %d failed", passed, failed)
if (sum(skipped) > 0) line <- sprintf("%s, %d skipped", line, sum(skipped))
cat("\n", line, "\n", sep = "")
quit(status = if (failed > 0) 1 else 0)
