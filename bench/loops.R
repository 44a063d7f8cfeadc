# Child process of the loop benchmark: runs one loop that makes and drops vectors the way
# R users write it, and prints
#   "loop <loop> <kind> <gc> <start> <peak growth> <end growth> <after-gc growth> <seconds>
#    <cpu seconds> <collections> <trims>"
# with resident sizes in bytes (VmRSS, sampled after every iteration; growth is measured
# from the resident size once the input exists), the loop's elapsed and processor time, and
# how often lexiloom asked R to collect and gave memory back during the loop.
#
# Loops: make (x <- as_charvec(p) and the like), subset (x <- v[-1L]), cow
# (y <- v; y[1] <- "v", a copy on write of a shared vector) and reread (x <- readRDS(f) of
# the same saved column, uncompressed). Kinds: base, charvec, charpack. gc: "none" (as
# users write loops) or "each" (an explicit gc() per iteration).
#
# Usage: Rscript bench/loops.R LOOP KIND GC ITERATIONS N LIBPATHS
args <- commandArgs(trailingOnly = TRUE)
loop <- args[[1]]
kind <- args[[2]]
collect <- args[[3]]
iterations <- as.integer(args[[4]])
n <- as.numeric(args[[5]])
.libPaths(strsplit(args[[6]], .Platform$path.sep, fixed = TRUE)[[1]])
suppressPackageStartupMessages(library(lexiloom))

rss <- function() {
  lines <- readLines("/proc/self/status")
  line <- lines[startsWith(lines, "VmRSS:")]
  as.numeric(sub("^[^0-9]*([0-9]+).*$", "\\1", line)) * 1024
}

# n distinct strings of 20 bytes, about 8 MB of string data for n = 4e5.
p <- sprintf("lexiloom-loop-%06d", seq_len(n) - 1L)
make <- switch(kind, base = function(s) paste0(s, ""), charvec = as_charvec,
               charpack = function(s) as_charpack(s), stop("unknown kind ", kind))
v <- make(p)

expected_length <- length(v) - (loop == "subset")
saved <- tempfile(fileext = ".rds")
if (loop == "reread") {
  # The column exists only in its file: the loop reads what it does not already hold.
  saveRDS(v, saved, compress = FALSE)
  v <- NULL
  p <- NULL
}

body <- switch(loop,
  make = function() x <<- make(p),
  reread = function() x <<- readRDS(saved),
  subset = function() x <<- v[-1L],
  cow = function() {
    y <- v
    y[1] <- "v"
    x <<- y
  },
  stop("unknown loop ", loop))
each <- switch(collect, none = FALSE, each = TRUE, stop("unknown gc setting ", collect))

x <- NULL
invisible(gc(full = TRUE))
start <- rss()
peak <- start
m0 <- lexiloom_memory()
t0 <- proc.time()
for (i in seq_len(iterations)) {
  body()
  if (each) invisible(gc())
  peak <- max(peak, rss())
}
spent <- proc.time() - t0
m1 <- lexiloom_memory()
end <- rss()
stopifnot(length(x) == expected_length)
unlink(saved)
invisible(gc())
after_gc <- rss()
cat(sprintf("loop %s %s %s %.0f %.0f %.0f %.0f %.3f %.3f %.0f %.0f\n", loop, kind, collect, start,
            peak - start, end - start, after_gc - start, spent[["elapsed"]],
            spent[["user.self"]] + spent[["sys.self"]], m1[["collections"]] - m0[["collections"]],
            m1[["trims"]] - m0[["trims"]]))
