# Child process of the twins' workflow benchmark: reads a saved table of two string
# columns, optionally cleans the text (trimws, tolower, gsub), runs the steps an R user
# runs on it, then prints
#   "workflow <kind> <seconds> <peak resident bytes>"
# with the time from before readRDS() to the end and the process's peak resident size
# (VmHWM). Kinds: base (ordinary vectors and base R's functions) and charpack (charpacks
# and the twins). STEPS: "clean" (with the cleaning step) or "plain" (without it).
#
# Usage: Rscript bench/twins-workflow.R KIND FILE TABLE_FILE LIBPATHS STEPS
args <- commandArgs(trailingOnly = TRUE)
kind <- args[[1]]
.libPaths(strsplit(args[[4]], .Platform$path.sep, fixed = TRUE)[[1]])
suppressPackageStartupMessages(library(lexiloom))
options(lexiloom.threads = 2L)
lookup <- readRDS(args[[3]])

steps <- switch(kind,
  base = list(trimws = trimws, tolower = tolower, gsub = gsub, grepl = grepl, nchar = nchar,
              `%in%` = `%in%`, table = table, order = order),
  charpack = list(trimws = ll_trimws, tolower = ll_tolower, gsub = ll_gsub, grepl = ll_grepl,
                  nchar = ll_nchar, `%in%` = `%ll_in%`, table = ll_table, order = ll_order),
  stop("unknown kind ", kind))

t0 <- proc.time()[["elapsed"]]
d <- readRDS(args[[2]])
if (args[[5]] == "clean") {
  d$text <- steps$gsub("-", "_", steps$tolower(steps$trimws(d$text)), fixed = TRUE)
}
hits <- steps$grepl("ab", d$text, fixed = TRUE)
lengths <- summary(steps$nchar(d$text))
known <- sum(steps$`%in%`(d$text, lookup))
counts <- steps$table(d$group)
o <- steps$order(d$text, method = "radix")
spent <- proc.time()[["elapsed"]] - t0
stopifnot(length(o) == length(d$text), length(counts) == 50L, known > 0)

status <- readLines("/proc/self/status")
peak <- as.numeric(sub("^[^0-9]*([0-9]+).*$", "\\1", status[startsWith(status, "VmHWM:")])) * 1024
cat(sprintf("workflow %s %.6f %.0f %d %.0f\n", kind, spent, peak, sum(hits), lengths[["Mean"]]))
