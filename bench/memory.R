# Child process of the memory benchmark: builds one vector of n strings with one variant
# and prints "memory <variant> <peak bytes> <kept bytes>", both measured from the resident
# size once the input buffer exists (so the input itself is not counted).
#
# Usage: Rscript bench/memory.R VARIANT N DRIVER_SO SLICE_SIZE LIBPATHS
args <- commandArgs(trailingOnly = TRUE)
variant <- args[[1]]
n <- as.numeric(args[[2]])
so <- args[[3]]
slice_size <- as.numeric(args[[4]])
.libPaths(strsplit(args[[5]], .Platform$path.sep, fixed = TRUE)[[1]])

suppressPackageStartupMessages(library(lexiloom))
dll <- dyn.load(so)[["name"]]
drv <- function(fn, ...) .Call(fn, ..., PACKAGE = dll)

builders <- c(base = "bench_build_base", charvec = "bench_build_charvec",
              charpack_views = "bench_build_charpack_views",
              charpack_slices = "bench_build_charpack_slices")
if (!variant %in% names(builders)) stop("unknown variant ", variant)

input <- drv("bench_input_new", n, 1L, slice_size)
invisible(gc(full = TRUE))
if (!isTRUE(drv("bench_reset_peak"))) stop("cannot reset the peak resident size here")
baseline <- drv("bench_memory")[[1]]

x <- drv(builders[[variant]], input)
after <- drv("bench_memory")
stopifnot(length(x) == n)
cat(sprintf("memory %s %.0f %.0f\n", variant, after[[2]] - baseline, after[[1]] - baseline))
