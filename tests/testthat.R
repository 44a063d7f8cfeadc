library(testthat)
library(lexiloom)

# The suite as R CMD check runs it. When LEXILOOM_TEST_COUNTS names a file, the numbers of
# test blocks that passed, failed and were skipped are written there too, counted the way
# tools/run-tests.R counts them (a block with any failure or error fails).
results <- test_check("lexiloom", stop_on_failure = FALSE)
df <- as.data.frame(results)
bad <- df$failed > 0 | df$error
skipped <- !bad & df$skipped
counts <- Sys.getenv("LEXILOOM_TEST_COUNTS")
if (nzchar(counts)) {
  writeLines(sprintf("%d %d %d", sum(!bad & !skipped), sum(bad), sum(skipped)), counts)
}
if (any(bad)) stop(sum(bad), " test blocks failed", call. = FALSE)
