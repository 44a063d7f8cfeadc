# Rewrites the materialization table of vignettes/user-guide.Rmd from the differential test's
# data (tests/testthat/helper-differential.R), between the table's two marker lines.
# Run from the package root: Rscript tools/user-guide-table.R
source("tests/testthat/helper-differential.R")
guide <- "vignettes/user-guide.Rmd"
lines <- readLines(guide, encoding = "UTF-8")
start <- match(differential_table_start, lines)
end <- match(differential_table_end, lines)
if (is.na(start) || is.na(end) || end <= start) stop(guide, " has no table markers")
lines <- c(lines[seq_len(start)], differential_table(), lines[end:length(lines)])
writeLines(lines, guide, useBytes = TRUE)
cat("rewrote the table in", guide, "\n")
