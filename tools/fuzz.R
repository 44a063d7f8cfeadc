# The long fuzz run of both serialized states (`make fuzz`): the loop of
# tests/testthat/helper-fuzz.R, in batches run by child R processes, so that a crash or a
# hang of one input ends only its batch and is reported with the input that caused it.
#
# Usage: Rscript tools/fuzz.R [inputs per format] [batch size] [seed]
# Environment: FUZZ_JOBS (batches run at once, default 1), FUZZ_TIMEOUT (seconds a batch
# may take, default 3600). Run it from the package root with lexiloom installed in
# R_LIBS; `make fuzz` runs it against the sanitizer build (tools/asan.sh run).
#
# Failing inputs are written to fuzz-failures/ as .rds files holding the format, the
# entry point, the bytes and what went wrong. The last lines give the figures per format;
# the exit status is non-zero when anything failed.
args <- commandArgs(trailingOnly = TRUE)
arg <- function(i, default) if (length(args) >= i) as.numeric(args[[i]]) else default
inputs <- arg(1, 1e6)
batch <- arg(2, 50000)
seed <- arg(3, 1)
jobs <- as.integer(Sys.getenv("FUZZ_JOBS", "1"))
timeout <- as.numeric(Sys.getenv("FUZZ_TIMEOUT", "3600"))

suppressPackageStartupMessages({
  library(testthat)
  library(lexiloom)
})
root <- normalizePath(".")
test_path <- function(...) file.path(root, "tests", "testthat", ...)
source(test_path("helper-client.R"))
source(test_path("helper-fuzz.R"))
failure_dir <- file.path(root, "fuzz-failures")

# Built once here; every batch loads the same library.
views_so <- tryCatch({
  load_client("views_reader")
  file.path(tempdir(), "lexiloom-client-views_reader", paste0("views_reader", .Platform$dynlib.ext))
}, error = function(e) "")

# R source text of a value, on one line.
literal <- function(x) paste(deparse(x), collapse = "")

child_script <- function(format, first, count, out) {
  c(sprintf(".libPaths(%s)", literal(.libPaths())),
    "suppressPackageStartupMessages({library(testthat); library(lexiloom)})",
    sprintf("test_path <- function(...) file.path(%s, 'tests', 'testthat', ...)", literal(root)),
    "source(test_path('helper-client.R')); source(test_path('helper-fuzz.R'))",
    if (nzchar(views_so)) sprintf("fuzz_views_client$dll <- dyn.load(%s)[['name']]",
                                  literal(views_so)) else "fuzz_views_client$dll <- FALSE",
    "progress <- function(k) cat(k, '\\n', sep = '', file = stderr())",
    sprintf("res <- fuzz_run(%s, %d, %d, first = %d, progress = progress)",
            literal(format), as.integer(count), as.integer(seed), as.integer(first)),
    sprintf("saveRDS(res, %s)", literal(out)))
}

save_failure <- function(failure) {
  dir.create(failure_dir, showWarnings = FALSE)
  where <- if (is.null(failure$input)) "start" else sprintf("input%d", as.integer(failure$input))
  path <- file.path(failure_dir, sprintf("%s-seed%d-%s.rds", failure$format, as.integer(seed),
                                         where))
  saveRDS(failure, path)
  path
}

# The input that was running when a batch died, remade from its own random stream.
dead_batch_failure <- function(format, log, what) {
  lines <- readLines(log, warn = FALSE)
  numbers <- suppressWarnings(as.integer(lines))
  k <- utils::tail(numbers[!is.na(numbers)], 1)
  report <- utils::tail(lines[is.na(numbers)], 30)
  if (length(k) == 0) return(list(format = format, problem = what, log = report))
  input <- fuzz_input(format, fuzz_corpus(format), seed, k)
  c(list(format = format, seed = seed, input = k, problem = what, log = report), input)
}

run_batch <- function(format, first, count) {
  script <- tempfile(fileext = ".R")
  out <- tempfile(fileext = ".rds")
  log <- tempfile(fileext = ".log")
  writeLines(child_script(format, first, count, out), script)
  status <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"), shQuote(script),
                                     stdout = log, stderr = log, timeout = timeout))
  sanitizer <- any(grepl("ERROR: AddressSanitizer|runtime error:|Sanitizer",
                         readLines(log, warn = FALSE)))
  if (file.exists(out) && !sanitizer) {
    res <- readRDS(out)
    res$crashes <- 0
    res$hangs <- 0
    return(res)
  }
  what <- if (status == 124) "hang (batch timed out)"
    else if (sanitizer) "sanitizer report" else sprintf("crash (exit status %d)", status)
  list(counts = c(accepted = 0, rejected = 0, nul = 0, failed = 0), reasons = NULL,
       failures = list(dead_batch_failure(format, log, what)),
       crashes = as.numeric(status != 124), hangs = as.numeric(status == 124))
}

summarise <- function(format, results, seconds) {
  counts <- Reduce(`+`, lapply(results, `[[`, "counts"))
  crashes <- sum(vapply(results, `[[`, numeric(1), "crashes"))
  hangs <- sum(vapply(results, `[[`, numeric(1), "hangs"))
  failures <- unlist(lapply(results, `[[`, "failures"), recursive = FALSE)
  reasons <- unlist(lapply(results, `[[`, "reasons"))
  reasons <- if (length(reasons) > 0) tapply(reasons, names(reasons), sum) else numeric()
  for (f in failures) cat("FAILED:", f$problem, "->", save_failure(f), "\n")
  cat(sprintf("\n%s: %d inputs in %.0f s; %d accepted, %d rejected, %d embedded-nul errors; %d failed, %d crashes, %d hangs\n",
              format, as.integer(sum(counts)), seconds, as.integer(counts[["accepted"]]),
              as.integer(counts[["rejected"]]), as.integer(counts[["nul"]]),
              as.integer(counts[["failed"]]), as.integer(crashes), as.integer(hangs)))
  cat(sprintf("  %8d  %s\n", as.integer(reasons), names(reasons)), sep = "")
  length(failures) == 0 && crashes == 0 && hangs == 0
}

ok <- TRUE
for (format in c("charvec", "charpack")) {
  firsts <- seq(1, inputs, by = batch)
  counts <- pmin(batch, inputs - firsts + 1)
  started <- Sys.time()
  results <- parallel::mcmapply(run_batch, format, firsts, counts, SIMPLIFY = FALSE,
                                USE.NAMES = FALSE, mc.cores = jobs, mc.preschedule = FALSE)
  seconds <- as.numeric(difftime(Sys.time(), started, units = "secs"))
  ok <- summarise(format, results, seconds) && ok
}
quit(status = if (ok) 0 else 1)
