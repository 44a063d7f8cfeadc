# Child process of the reader workload: reads column 2 of a CSV file with one variant and
# prints "memory <variant> <peak bytes> <vector bytes>": the peak resident size from just
# before the read, and the bytes the finished vector holds (a charpack's payload, a
# charvec's store as lexiloom's account counts it; NA for the peers' R strings).
#
# Usage: Rscript bench/reader_memory.R VARIANT FILE EXAMPLE_LIB DRIVER_SO LIBPATHS
args <- commandArgs(trailingOnly = TRUE)
variant <- args[[1]]
f <- args[[2]]
.libPaths(c(args[[3]], strsplit(args[[5]], .Platform$path.sep, fixed = TRUE)[[1]]))

suppressPackageStartupMessages(library(lexiloom))
read_csv <- getExportedValue(loadNamespace("lexiloomclient"), "read_csv_column")
dll <- dyn.load(args[[4]])[["name"]]
drv <- function(fn, ...) .Call(fn, ..., PACKAGE = dll)
reads <- list(
  charpack_2_threads = function() read_csv(f, 2, threads = 2),
  charvec_2_threads = function() read_csv(f, 2, into = "charvec", threads = 2),
  fread_select = function() data.table::fread(f, select = 2L, sep = ",", header = TRUE,
                                              showProgress = FALSE)[[1]],
  vroom_lazy = function() vroom::vroom(f, delim = ",", col_select = 2L, col_types = "c",
                                       progress = FALSE, altrep = TRUE)[[1]]
)
if (!variant %in% names(reads)) stop("unknown variant ", variant)
if (variant %in% c("fread_select", "vroom_lazy")) {
  loadNamespace(if (variant == "fread_select") "data.table" else "vroom")
}
invisible(gc(full = TRUE))
if (!isTRUE(drv("bench_reset_peak"))) stop("cannot reset the peak resident size here")
baseline <- drv("bench_memory")[[1]]
x <- reads[[variant]]()
after <- drv("bench_memory")
vector <- if (is_charpack(x)) {
  length(.Call(get("C_charpack_data1", asNamespace("lexiloom")), x))
} else if (is_charvec(x)) {
  lexiloom_memory()[["bytes"]]
} else {
  NA_real_
}
cat(sprintf("memory %s %.0f %.0f\n", variant, after[[2]] - baseline, vector))
