# Workload 7, the package authors' kit (sourced by run.R):
#  - text classification against memchr over the same bytes (the floor: a scan that only
#    looks for one byte value), on one large ASCII buffer and on short ASCII lines as views;
#  - the string builder against lexiloom_charvec_from_views and the charpack views fill on
#    the same views (appending one at a time and in batches of 4,096);
#  - a delimited file's column read by the example client (builder + classification) into
#    a charpack, against read.delim(colClasses =) and readLines + strsplit on the same file.
# Native timings are the best of several runs; the file reads are medians.

kit_lines <- function(n, seed = 6L) {
  set.seed(seed)
  words <- c("alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta")
  paste0(sample(words, n, TRUE), "-", sample.int(1e6, n, TRUE))
}

kit_example_lib <- function() {
  src <- system.file("examples", "lexiloomclient", package = "lexiloom")
  lib <- file.path(tempdir(), "kit-bench-lib")
  dir.create(lib, showWarnings = FALSE)
  out <- system2(file.path(R.home("bin"), "R"),
                 c("CMD", "INSTALL", paste0("--library=", shQuote(lib)), shQuote(src)),
                 stdout = TRUE, stderr = TRUE,
                 env = paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep)))
  if (!is.null(attr(out, "status"))) stop("installing the example client failed:\n",
                                          paste(out, collapse = "\n"))
  lib
}

run_kit <- function() {
  kdrv <- load_driver(compile_driver(file.path(bench_dir(), "kit_driver.c")))
  n <- cfg$n
  reps <- cfg$runs
  lines <- kit_lines(n)
  text <- charToRaw(paste0(paste(lines, collapse = "\n"), "\n"))
  big <- rep(text, length.out = max(length(text), 64 * 2^20))

  cls_buf <- kdrv("kit_bench_classify_buffer", big, as.integer(reps))
  cls_views <- kdrv("kit_bench_classify_views", text, as.integer(reps))
  builds <- kdrv("kit_bench_build", text, as.integer(reps))
  names(builds) <- c("charvec_from_views", "builder_one_charvec", "builder_batch_charvec",
                     "charpack_fill_views", "builder_one_charpack", "builder_batch_charpack")

  f <- tempfile(fileext = ".tsv")
  writeLines(c("id\tname\tscore", paste(seq_len(n), lines, seq_len(n) %% 97, sep = "\t")), f)
  lib <- kit_example_lib()
  read_column <- getExportedValue(loadNamespace("lexiloomclient", lib.loc = lib), "read_column")
  file_variants <- list(
    read_column_charpack = function(round) time_call(function() read_column(f, 2)),
    read_delim = function(round) time_call(function() {
      utils::read.delim(f, colClasses = c("NULL", "character", "NULL"), quote = "")
    }),
    readlines_strsplit = function(round) time_call(function() {
      vapply(strsplit(readLines(f)[-1], "\t", fixed = TRUE), `[[`, "", 2L)
    })
  )
  stopifnot(identical(read_column(f, 2)[seq_len(n)], lines))
  file_times <- medians(measure(file_variants, cfg$runs, cfg$warmup))
  unlink(f)

  classify_rows <- data.frame(
    input = c(sprintf("one ASCII buffer of %s MiB", fmt_n(length(big) / 2^20)),
              sprintf("%s ASCII lines as views (%.1f bytes on average)", fmt_n(n),
                      mean(nchar(lines)))),
    classify = fmt_seconds(c(cls_buf[1], cls_views[1])),
    memchr = fmt_seconds(c(cls_buf[2], cls_views[2])),
    ratio = fmt_ratio(c(cls_buf[1] / cls_buf[2], cls_views[1] / cls_views[2])),
    stringsAsFactors = FALSE)
  build_rows <- data.frame(
    variant = names(builds), best = fmt_seconds(builds),
    per = sprintf("%.1f ns", builds / n * 1e9),
    ratio = fmt_ratio(builds / builds[c(1, 1, 1, 4, 4, 4)]), stringsAsFactors = FALSE)
  names(build_rows)[3:4] <- c("per string", "ratio to the same class without builder")
  file_rows <- time_table(file_times, n, "read_delim", "per row")
  file_rows$`ratio to readLines + strsplit` <- fmt_ratio(file_times / file_times[["readlines_strsplit"]])

  add_target("kit", "classify / memchr, ASCII buffer", cls_buf[1] / cls_buf[2], "<=", 1.5)
  add_target("kit", "classify_views / memchr per view, short ASCII lines", cls_views[1] / cls_views[2], "<=", 1.5)
  add_target("kit", "builder in batches -> charvec / from_views", builds[3] / builds[1], "<=", 1.3)
  add_target("kit", "builder in batches -> charpack / views fill", builds[6] / builds[4], "<=", 1.3)
  add_target("kit", "builder one at a time -> charvec / from_views", builds[2] / builds[1], "<=", 1.3)
  add_target("kit", "builder one at a time -> charpack / views fill", builds[5] / builds[4], "<=", 1.3)
  add_section("7. Authors' kit: classification, builder, a file column", c(
    "Classification (`lexiloom_classify_text`, `lexiloom_classify_views`) against `memchr` for a",
    "zero byte over the same bytes; best of runs:", "", md_table(classify_rows), "",
    sprintf("The builder against building from the same %s views directly; best of runs:", fmt_n(n)),
    "", md_table(build_rows), "",
    sprintf("Column 2 of a %s-row tab-separated file (3 columns) into a character vector: the example", fmt_n(n)),
    "client's `read_column()` (builder + classification, a charpack), `read.delim` with",
    "`colClasses` and `quote = \"\"`, and `readLines` + `strsplit`:", "", md_table(file_rows)))
}
