# Helpers of the benchmark suite: configuration, the native driver, timing by hand with a
# monotonic clock, memory measured in child processes, and the results table.

# ---------------------------------------------------------------------------------------
# Configuration (environment variables, so that `make bench` needs no arguments)

env_number <- function(name, default) {
  value <- Sys.getenv(name, "")
  if (!nzchar(value)) return(default)
  out <- as.numeric(value)
  if (is.na(out)) stop(name, " must be a number, not ", value)
  out
}

env_numbers <- function(name, default) {
  value <- Sys.getenv(name, "")
  if (!nzchar(value)) return(default)
  as.numeric(strsplit(value, ",", fixed = TRUE)[[1]])
}

bench_config <- function() {
  n <- env_number("BENCH_N", 2e6)
  list(
    n = n,
    construction_ns = env_numbers("BENCH_CONSTRUCTION_NS", c(2e5, n, 1e7)),
    runs = max(5, env_number("BENCH_RUNS", 5)),
    # Construction at small N takes milliseconds: more runs there steady the median.
    small_runs = max(5, env_number("BENCH_SMALL_RUNS", 15)),
    warmup = max(1, env_number("BENCH_WARMUP", 1)),
    batch = as.integer(env_number("BENCH_BATCH", 1024)),
    slice_size = env_number("BENCH_SLICE_SIZE", 65536),
    loop_iterations = env_number("BENCH_LOOP_ITERATIONS", 200),
    loop_n = env_number("BENCH_LOOP_N", 4e5),
    reread_iterations = env_number("BENCH_REREAD_ITERATIONS", 20),
    workloads = strsplit(Sys.getenv("BENCH_WORKLOADS",
                                    "construct,memory,read,serialize,subset,firstpass,arrow,kit,loops,reader,twins,twins_make"),
                         ",", fixed = TRUE)[[1]],
    out = Sys.getenv("BENCH_OUT", file.path(bench_dir(), "RESULTS.md"))
  )
}

# Timed runs use the allocator as users have it: a vector that needs more memory than the
# process holds free takes its pages fresh from the kernel, which on this kind of virtual
# machine costs milliseconds per MiB and swings with the load of the host. The figures of
# the workloads that depend on it (BENCH_FRESH_PAGES) are measured a second time in a child
# process whose malloc keeps what is freed (no mmap, no trimming), and the targets table
# shows both. BENCH_FRESH_PAGES= (empty) skips the second run.
keep_memory_tunables <- "glibc.malloc.mmap_max=0:glibc.malloc.trim_threshold=1099511627776"

keeps_memory <- function() identical(Sys.getenv("GLIBC_TUNABLES"), keep_memory_tunables)

fresh_page_workloads <- function(cfg) {
  if (keeps_memory()) return(character())
  chosen <- strsplit(Sys.getenv("BENCH_FRESH_PAGES", "construct,serialize,firstpass,kit"), ",",
                     fixed = TRUE)[[1]]
  intersect(cfg$workloads, chosen)
}

# Runs `script` for `workloads` in a child keeping freed memory; returns its targets table.
targets_keeping_memory <- function(script, workloads) {
  out <- tempfile(fileext = ".md")
  rds <- tempfile(fileext = ".rds")
  status <- system2(file.path(R.home("bin"), "Rscript"), shQuote(script),
                    env = c(paste0("GLIBC_TUNABLES=", keep_memory_tunables),
                            paste0("BENCH_WORKLOADS=", paste(workloads, collapse = ",")),
                            paste0("BENCH_OUT=", out), paste0("BENCH_TARGETS_RDS=", rds)))
  if (status != 0 || !file.exists(rds)) stop("the run keeping freed memory failed")
  readRDS(rds)
}

bench_dir <- function() {
  args <- commandArgs(trailingOnly = FALSE)
  file_arg <- sub("^--file=", "", args[grepl("^--file=", args)])
  if (length(file_arg) == 1) return(dirname(normalizePath(file_arg)))
  normalizePath("bench")
}

# ---------------------------------------------------------------------------------------
# The native driver, built against the installed header like a client package's code

compile_driver <- function(src = file.path(bench_dir(), "driver.c")) {
  name <- sub("\\.c$", "", basename(src))
  build <- file.path(tempdir(), paste0("lexiloom-bench-", name))
  dir.create(build, showWarnings = FALSE, recursive = TRUE)
  file.copy(src, build, overwrite = TRUE)
  include <- system.file("include", package = "lexiloom")
  if (!nzchar(include)) stop("lexiloom is not installed in ", paste(.libPaths(), collapse = ":"))
  makevars <- file.path(build, "Makevars")
  writeLines(c(paste0("PKG_CPPFLAGS = -I", shQuote(normalizePath(include))),
               "PKG_CFLAGS = -O2 -Wall -Wextra -pedantic"), makevars)
  out <- local({
    old <- setwd(build)
    on.exit(setwd(old))
    old_env <- Sys.getenv("R_MAKEVARS_USER", unset = NA)
    Sys.setenv(R_MAKEVARS_USER = makevars)
    on.exit(if (is.na(old_env)) Sys.unsetenv("R_MAKEVARS_USER")
            else Sys.setenv(R_MAKEVARS_USER = old_env), add = TRUE)
    system2(file.path(R.home("bin"), "R"),
            c("CMD", "SHLIB", "-o", paste0(name, ".so"), paste0(name, ".c")),
            stdout = TRUE, stderr = TRUE)
  })
  status <- attr(out, "status")
  if (!is.null(status) && status != 0) stop("building bench/", basename(src), " failed:\n",
                                            paste(out, collapse = "\n"))
  warnings <- grep("warning:", out, value = TRUE)
  if (length(warnings)) message(paste(warnings, collapse = "\n"))
  file.path(build, paste0(name, ".so"))
}

load_driver <- function(so) {
  dll <- dyn.load(so)
  name <- dll[["name"]]
  drv <- function(fn, ...) .Call(fn, ..., PACKAGE = name)
  drv
}

# ---------------------------------------------------------------------------------------
# Package functions, looked up by their exported names with the registered routine as
# the fallback (the R-level names are thin wrappers over these routines)

lexiloom_fn <- function(names, routine) {
  ns <- asNamespace("lexiloom")
  exported <- getNamespaceExports(ns)
  for (nm in names) if (nm %in% exported) return(getExportedValue(ns, nm))
  native <- get(routine, envir = ns)
  function(x) .Call(native, x)
}

# ---------------------------------------------------------------------------------------
# Timing

# Runs every variant once per round, after bringing R's garbage collector to the same
# state each time (settle_gc), so that no variant pays for another's garbage or profits from
# a heap another has grown. The order of the variants rotates from round to round.
# Each variant is a function of the round number that returns the seconds it timed itself
# (its set-up and clean-up are outside the timed part); `setup` and `teardown`, when given,
# run untimed around each round. The first `warmup` rounds are dropped. Returns a matrix,
# one row per timed round, one column per variant, with the seconds R spent collecting
# garbage inside each timed run as its attribute "gc".
measure <- function(variants, runs, warmup, setup = NULL, teardown = NULL) {
  times <- matrix(NA_real_, runs, length(variants), dimnames = list(NULL, names(variants)))
  gc_times <- times
  k <- length(variants)
  for (round in seq_len(warmup + runs)) {
    if (!is.null(setup)) setup(round)
    order <- names(variants)[(seq_len(k) + round - 2) %% k + 1]
    for (v in order) {
      settle_gc()
      gc0 <- gc.time()[[3]]
      t <- variants[[v]](round)
      if (round > warmup) {
        times[round - warmup, v] <- t
        gc_times[round - warmup, v] <- gc.time()[[3]] - gc0
      }
    }
    if (!is.null(teardown)) teardown(round)
  }
  attr(times, "gc") <- gc_times
  times
}

# Full collections until the collector's triggers stop shrinking: R lowers them by a fifth
# per collection after a large allocation has gone, and how often it collects while a
# variant allocates (and so what the variant costs) depends on them.
settle_gc <- function(max_rounds = 60) {
  previous <- NULL
  for (i in seq_len(max_rounds)) {
    trigger <- gc(full = TRUE)[, 3]
    if (identical(trigger, previous)) break
    previous <- trigger
  }
  invisible()
}

medians <- function(times) {
  med <- apply(times, 2, stats::median)
  if (!is.null(attr(times, "gc"))) attr(med, "gc") <- apply(attr(times, "gc"), 2, stats::median)
  med
}

# Seconds taken by f(); the value is dropped after the clock has stopped.
time_call <- function(f) {
  t0 <- now()
  value <- f()
  t1 <- now()
  value <- NULL
  t1 - t0
}

# ---------------------------------------------------------------------------------------
# Memory: one child process per variant

status_bytes <- function(key) {
  lines <- readLines("/proc/self/status")
  line <- lines[startsWith(lines, paste0(key, ":"))]
  as.numeric(sub("^[^0-9]*([0-9]+).*$", "\\1", line)) * 1024
}

memory_child <- function(variant, n, so, slice_size) {
  script <- file.path(bench_dir(), "memory.R")
  args <- c(shQuote(script), variant, format(n, scientific = FALSE), shQuote(so),
            format(slice_size, scientific = FALSE),
            shQuote(paste(.libPaths(), collapse = .Platform$path.sep)))
  # Memory is measured as users run R: with the default allocator.
  out <- system2(file.path(R.home("bin"), "Rscript"), args, stdout = TRUE, stderr = TRUE,
                 env = "GLIBC_TUNABLES=")
  line <- grep("^memory ", out, value = TRUE)
  if (length(line) != 1) stop("memory child for ", variant, " failed:\n", paste(out, collapse = "\n"))
  fields <- strsplit(line, " ", fixed = TRUE)[[1]]
  c(peak = as.numeric(fields[3]), kept = as.numeric(fields[4]))
}

# ---------------------------------------------------------------------------------------
# Machine description and formatting

machine_description <- function() {
  cpu <- tryCatch({
    lines <- readLines("/proc/cpuinfo")
    model <- sub("^model name\\s*:\\s*", "", grep("^model name", lines, value = TRUE)[1])
    if (is.na(model)) "unknown CPU" else model
  }, error = function(e) "unknown CPU")
  mem <- tryCatch(status_meminfo_gib(), error = function(e) NA_real_)
  sprintf("%s, %d cores, %.1f GiB memory, %s", cpu, parallel::detectCores(), mem,
          paste(Sys.info()[c("sysname", "release")], collapse = " "))
}

status_meminfo_gib <- function() {
  lines <- readLines("/proc/meminfo")
  kb <- as.numeric(sub("^MemTotal:\\s*([0-9]+).*$", "\\1", grep("^MemTotal:", lines, value = TRUE)))
  kb / 1024^2
}

fmt_seconds <- function(s) {
  ifelse(is.na(s), "NA", ifelse(s == 0, "0",
         ifelse(s >= 1, sprintf("%.3f s", s),
                ifelse(s >= 1e-3, sprintf("%.2f ms", s * 1e3), sprintf("%.1f us", s * 1e6)))))
}

fmt_ratio <- function(r) ifelse(is.na(r), "NA", ifelse(r < 0.1, sprintf("%.4f", r), sprintf("%.3f", r)))

fmt_n <- function(n) format(n, big.mark = ",", scientific = FALSE, trim = TRUE)

md_table <- function(df) {
  header <- paste0("| ", paste(names(df), collapse = " | "), " |")
  rule <- paste0("|", paste(rep("---", ncol(df)), collapse = "|"), "|")
  rows <- apply(df, 1, function(r) paste0("| ", paste(r, collapse = " | "), " |"))
  c(header, rule, rows)
}
