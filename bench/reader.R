# Workload 9, a parallel reader (sourced by run.R after kit.R, whose kit_example_lib() it
# uses): column 2 of a generated CSV file (BENCH_READER_N rows, 1e7 by default; quoted
# fields with "" in one row of ten, CRLF line ends in one of seven) read by the example
# client's read_csv_column() on 1 and 2 threads into each class, against
# data.table::fread(select =) and vroom::vroom(col_select =), lazy and with every element
# read. Also the peak resident memory of each read (child processes) and the Arrow import
# into a charvec against the import into a charpack at the same N.

reader_rows <- function(from, to) {
  i <- from:to
  words <- c("alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta")
  text <- paste0(words[i %% 8 + 1], "-", (i * 7919) %% 1000003)
  quoted <- i %% 10 == 0
  text[quoted] <- paste0("\"say \"\"", text[quoted], "\"\", twice\"")
  ends <- ifelse(i %% 7 == 0, "\r\n", "\n")
  paste0(i, ",", text, ",", i %% 97, ends, collapse = "")
}

# The expected value of row i's field, as R reads it.
reader_value <- function(i) {
  words <- c("alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta")
  text <- paste0(words[i %% 8 + 1], "-", (i * 7919) %% 1000003)
  ifelse(i %% 10 == 0, paste0("say \"", text, "\", twice"), text)
}

reader_file <- function(n) {
  f <- tempfile(fileext = ".csv")
  con <- file(f, "wb")
  on.exit(close(con))
  writeBin(charToRaw("id,text,value\n"), con)
  step <- 1e6
  for (from in seq(1, n, by = step)) writeBin(charToRaw(reader_rows(from, min(n, from + step - 1))), con)
  f
}

# One read in a fresh child process, as the first read of a session: its elapsed time, the
# collector's share, the peak resident memory from just before it, and the bytes the
# finished vector holds (its payload, or its store as lexiloom counts it).
reader_child <- function(variant, f, lib, so) {
  script <- file.path(bench_dir(), "reader_memory.R")
  args <- c(shQuote(script), variant, shQuote(f), shQuote(lib), shQuote(so),
            shQuote(paste(.libPaths(), collapse = .Platform$path.sep)))
  out <- system2(file.path(R.home("bin"), "Rscript"), args, stdout = TRUE, stderr = TRUE,
                 env = "GLIBC_TUNABLES=")
  line <- grep("^read ", out, value = TRUE)
  if (length(line) != 1) stop("reader child ", variant, " failed:\n", paste(out, collapse = "\n"))
  fields <- suppressWarnings(as.numeric(strsplit(line, " ", fixed = TRUE)[[1]][3:6]))
  c(seconds = fields[1], gc = fields[2], peak = fields[3], vector = fields[4])
}

# Runs every variant `runs` times, each run in its own child, in an order that rotates from
# round to round; returns the runs as an array [run, variant, measure].
reader_children <- function(variants, runs, f, lib, so) {
  k <- length(variants)
  out <- array(NA_real_, c(runs, k, 4),
               list(NULL, variants, c("seconds", "gc", "peak", "vector")))
  for (round in seq_len(runs)) {
    for (v in variants[(seq_len(k) + round - 2) %% k + 1]) out[round, v, ] <- reader_child(v, f, lib, so)
  }
  out
}

run_reader <- function() {
  for (pkg in c("data.table", "vroom")) {
    if (!requireNamespace(pkg, quietly = TRUE)) stop("the ", pkg, " package is not installed")
  }
  n <- env_number("BENCH_READER_N", 1e7)
  runs <- env_number("BENCH_READER_RUNS", 5)
  peer_runs <- env_number("BENCH_READER_PEER_RUNS", 1)
  say("reader: writing a %s-row CSV file", fmt_n(n))
  f <- reader_file(n)
  on.exit(unlink(f), add = TRUE)
  file_bytes <- file.size(f)
  lib <- kit_example_lib()
  read_csv <- getExportedValue(loadNamespace("lexiloomclient", lib.loc = lib), "read_csv_column")
  fread_col <- function() data.table::fread(f, select = 2L, sep = ",", header = TRUE,
                                            showProgress = FALSE)[[1]]
  vroom_col <- function() vroom::vroom(f, delim = ",", col_select = 2L, col_types = "c",
                                       progress = FALSE, altrep = TRUE)[[1]]

  probe <- c(1, 10, 70, n)
  x <- read_csv(f, 2, threads = 2)
  stopifnot(identical(x[probe], reader_value(probe)), length(x) == n)
  # fread keeps the doubled quotes of a quoted field as they are: compare plain rows only.
  plain <- c(1, 3, 71, n - 1)
  stopifnot(identical(fread_col()[plain], reader_value(plain)))
  stopifnot(identical(vroom_col()[probe], reader_value(probe)))
  rm(x)

  # Every read runs in a fresh process: a process that has read a file before keeps the
  # pages its main thread freed but gives back those of worker threads, so reads repeated in
  # one process would favour one thread over two by what the machine charges for fresh pages.
  so <- compile_driver()
  ours <- c("charpack_1_thread", "charpack_2_threads", "charvec_1_thread", "charvec_2_threads")
  peers <- c("fread_select", "vroom_lazy", "vroom_read_all")
  say("reader: %d runs of each read, each in a fresh process", runs)
  r_ours <- reader_children(ours, runs, f, lib, so)
  say("reader: %d runs of each peer", peer_runs)
  r_peers <- reader_children(peers, peer_runs, f, lib, so)
  med <- function(r, m) apply(r[, , m, drop = FALSE], 2, stats::median)
  times <- c(med(r_ours, "seconds"), med(r_peers, "seconds"))
  attr(times, "gc") <- c(med(r_ours, "gc"), med(r_peers, "gc"))
  mem <- cbind(peak = c(med(r_ours, "peak"), med(r_peers, "peak")),
               vector = c(med(r_ours, "vector"), med(r_peers, "vector")))
  mem_variants <- c("charpack_2_threads", "charvec_2_threads", "fread_select", "vroom_lazy")
  mem <- mem[mem_variants, , drop = FALSE]
  mem_rows <- data.frame(variant = mem_variants, peak = sprintf("%.0f MB", mem[, "peak"] / 1e6),
                         vector = ifelse(is.na(mem[, "vector"]), "NA",
                                         sprintf("%.0f MB", mem[, "vector"] / 1e6)),
                         file = sprintf("%.0f MB", file_bytes / 1e6),
                         ratio = fmt_ratio(mem[, "peak"] / (mem[, "vector"] + file_bytes)),
                         stringsAsFactors = FALSE)
  names(mem_rows)[5] <- "peak / (vector + file)"

  say("reader: Arrow import at N = %s", fmt_n(n))
  arrow_rows <- NULL
  arrow_ratio <- NA
  if (requireNamespace("nanoarrow", quietly = TRUE)) {
    to_arrow <- getExportedValue("lexiloom", "lexiloom_to_arrow")
    from_arrow <- getExportedValue("lexiloom", "lexiloom_from_arrow")
    array <- to_arrow(read_csv(f, 2, threads = 2))
    imports <- list(
      charpack = function(round) time_call(function() from_arrow(array)),
      charvec = function(round) time_call(function() from_arrow(array, class = "charvec"))
    )
    t_arrow <- medians(measure(imports, runs, 1))
    arrow_ratio <- t_arrow[["charvec"]] / t_arrow[["charpack"]]
    arrow_rows <- time_table(t_arrow, n, "charpack")
    rm(array)
  }

  table <- time_table(times, n, "fread_select", "per row")
  table$`ratio to 1 thread` <- fmt_ratio(times / times[c(1, 1, 3, 3, NA, NA, NA)])
  add_section("9. A parallel reader: one column of a CSV file", c(
    sprintf("Column 2 of a %s-row, %.0f MB CSV file (3 columns; a quoted field with \"\" in one", fmt_n(n), file_bytes / 1e6),
    "row of ten, CRLF in one row of seven) into a character vector: the example client's",
    "`read_csv_column()` on 1 and 2 threads (a worker builder per thread, joined in order) into",
    "a charpack and a charvec, `data.table::fread(select = 2)`, and `vroom::vroom(col_select = 2)`",
    "lazily and with every element then read once (a plain `STRING_ELT` loop). Each read",
    "runs in a fresh process, as the first read of a session (a process that read before",
    "keeps the pages its main thread freed, not those of worker threads). Medians of",
    sprintf("%d runs; the peers ran %d time(s) each.", runs, peer_runs), "",
    md_table(table), "",
    "Peak resident memory of those reads (medians), from just before each, against the",
    "bytes of the finished vector (a charpack's payload, a charvec's store; R's strings for the",
    "peers are not counted) plus the file:", "", md_table(mem_rows), "",
    if (!is.null(arrow_rows)) c(sprintf("Arrow import of that column (N = %s) into each class:", fmt_n(n)), "",
                                md_table(arrow_rows), "")))
  add_target("reader", "charpack 2 threads / 1 thread", times[["charpack_2_threads"]] / times[["charpack_1_thread"]], "<=", 1 / 1.6)
  add_target("reader", "charvec 2 threads / 1 thread", times[["charvec_2_threads"]] / times[["charvec_1_thread"]], "<=", 1 / 1.6)
  add_target("reader", "charpack 2 threads / fread(select =)", times[["charpack_2_threads"]] / times[["fread_select"]], "<=", 0.15)
  add_target("reader", "charvec 2 threads / fread(select =)", times[["charvec_2_threads"]] / times[["fread_select"]], "<=", 0.15)
  add_target("reader", "peak RSS / (vector + file), charpack", mem["charpack_2_threads", "peak"] / (mem["charpack_2_threads", "vector"] + file_bytes), "<=", 1.3)
  add_target("reader", "peak RSS / (vector + file), charvec", mem["charvec_2_threads", "peak"] / (mem["charvec_2_threads", "vector"] + file_bytes), "<=", 1.3)
  add_target("reader", "Arrow import charvec / charpack", arrow_ratio, "<=", 1.5)
}
