# Child process of the reader workload: reads column 2 of a CSV file once with one variant,
# as the first read of a fresh session, and prints
# "read <variant> <seconds> <gc seconds> <peak bytes> <vector bytes>": the elapsed time of
# the read, the collector's share of it, the peak resident size from just before the read,
# and the bytes the finished vector holds (a charpack's payload, a charvec's store as
# lexiloom's account counts it; NA for the peers' R strings).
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
vroom_col <- function() vroom::vroom(f, delim = ",", col_select = 2L, col_types = "c",
                                     progress = FALSE, altrep = TRUE)[[1]]
reads <- list(
  charpack_1_thread = function() read_csv(f, 2, threads = 1),
  charpack_2_threads = function() read_csv(f, 2, threads = 2),
  charvec_1_thread = function() read_csv(f, 2, into = "charvec", threads = 1),
  charvec_2_threads = function() read_csv(f, 2, into = "charvec", threads = 2),
  fread_select = function() data.table::fread(f, select = 2L, sep = ",", header = TRUE,
                                              showProgress = FALSE)[[1]],
  vroom_lazy = vroom_col,
  # Every element read once through a plain STRING_ELT loop.
  vroom_read_all = function() {
    x <- vroom_col()
    drv("bench_read_base", x)
    x
  }
)
if (!variant %in% names(reads)) stop("unknown variant ", variant)
if (variant == "fread_select") loadNamespace("data.table")
if (startsWith(variant, "vroom")) loadNamespace("vroom")
invisible(gc(full = TRUE))
if (!isTRUE(drv("bench_reset_peak"))) stop("cannot reset the peak resident size here")
baseline <- drv("bench_memory")[[1]]
gc0 <- gc.time()[[3]]
t0 <- drv("bench_now")
x <- reads[[variant]]()
seconds <- drv("bench_now") - t0
gc_seconds <- gc.time()[[3]] - gc0
after <- drv("bench_memory")
vector <- if (is_charpack(x)) {
  length(.Call(get("C_charpack_data1", asNamespace("lexiloom")), x))
} else if (is_charvec(x)) {
  lexiloom_memory()[["bytes"]]
} else {
  NA_real_
}
cat(sprintf("read %s %.6f %.6f %.0f %.0f\n", variant, seconds, gc_seconds, after[[2]] - baseline,
            vector))
