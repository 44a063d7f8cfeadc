# Workload 9, the base twins (sourced by run.R). Each twin runs on a charpack and on a
# charvec, with 1 thread and with 2, beside:
#  - base R's function on the ordinary vector whose R strings already exist (the cost once
#    the strings are made);
#  - stringi's equivalent on that ordinary vector;
#  - base R's function on a fresh lazy vector (a charpack whose strings are not in R's
#    cache: what a user pays today on the first call), against the twin on another such
#    vector. Making R strings costs seconds per million, so this pair runs at
#    BENCH_TWINS_FRESH_N strings (default 1e6) and the table says so.
# Strings: BENCH_TWINS_N (default 1e7), 16 to 40 bytes, 10% with a non-ASCII letter
# (marked UTF-8), all distinct and new to R's cache for each input.

twins_bench_strings <- function(n, tag) {
  set.seed(tag)
  pool <- paste(sample(c(letters, "-", " "), 4e6, TRUE), collapse = "")
  len <- sample.int(25L, n, TRUE) + 2L
  start <- sample.int(4e6 - 30, n, TRUE)
  s <- sprintf("t%02d%09d%s", tag, seq_len(n), substring(pool, start, start + len - 1L))
  accented <- sample.int(n, n %/% 10)
  s[accented] <- paste0(substring(s[accented], 1, 14), "\u00e9", substring(s[accented], 15))
  s
}

# Each twin: the call on a vector with a given thread count, base's call, stringi's.
twins_bench_calls <- function() {
  stri <- function(f) if (requireNamespace("stringi", quietly = TRUE)) f else NULL
  list(
    `grepl(fixed = TRUE)` = list(
      twin = function(x) ll_grepl("ab", x, fixed = TRUE),
      base = function(x) grepl("ab", x, fixed = TRUE),
      stringi = stri(function(x) stringi::stri_detect_fixed(x, "ab"))),
    `grepl(perl = TRUE)` = list(
      twin = function(x) ll_grepl("[0-9]{3}[a-c]+ ", x, perl = TRUE),
      base = function(x) grepl("[0-9]{3}[a-c]+ ", x, perl = TRUE),
      stringi = stri(function(x) stringi::stri_detect_regex(x, "[0-9]{3}[a-c]+ "))),
    startsWith = list(
      twin = function(x) ll_startsWith(x, "t0100"),
      base = function(x) startsWith(x, "t0100"),
      stringi = stri(function(x) stringi::stri_startswith_fixed(x, "t0100"))),
    endsWith = list(
      twin = function(x) ll_endsWith(x, "a"),
      base = function(x) endsWith(x, "a"),
      stringi = stri(function(x) stringi::stri_endswith_fixed(x, "a"))),
    nchar = list(
      twin = function(x) ll_nchar(x),
      base = function(x) nchar(x),
      stringi = stri(function(x) stringi::stri_length(x))),
    nzchar = list(
      twin = function(x) ll_nzchar(x),
      base = function(x) nzchar(x),
      stringi = stri(function(x) stringi::stri_isempty(x))),
    is.na = list(
      twin = function(x) ll_is.na(x),
      base = function(x) is.na(x),
      stringi = NULL)
  )
}

# The hashing and ordering twins. match and %in% look the strings up in 1,000 of them;
# table and factor count a column of 50 distinct values (input "levels"), since base orders
# the levels by the locale's collation in R; order and sort use the radix method.
twins_hash_bench_calls <- function(plain) {
  stri <- function(f) if (requireNamespace("stringi", quietly = TRUE)) f else NULL
  lookup <- plain[seq(1, length(plain), length.out = 1000)]
  list(
    match = list(
      twin = function(x) ll_match(x, lookup),
      base = function(x) match(x, lookup),
      stringi = NULL),
    `%in%` = list(
      twin = function(x) x %ll_in% lookup,
      base = function(x) x %in% lookup,
      stringi = NULL),
    duplicated = list(
      twin = function(x) ll_duplicated(x),
      base = function(x) duplicated(x),
      stringi = stri(function(x) stringi::stri_duplicated(x))),
    unique = list(
      twin = function(x) ll_unique(x),
      base = function(x) unique(x),
      stringi = stri(function(x) stringi::stri_unique(x))),
    table = list(
      twin = function(x) ll_table(x),
      base = function(x) table(x),
      stringi = NULL, input = "levels"),
    factor = list(
      twin = function(x) ll_factor(x),
      base = function(x) factor(x),
      stringi = NULL, input = "levels"),
    `order(method = "radix")` = list(
      twin = function(x) ll_order(x, method = "radix"),
      base = function(x) order(x, method = "radix"),
      stringi = stri(function(x) stringi::stri_order(x))),
    `sort(method = "radix")` = list(
      twin = function(x) ll_sort(x, method = "radix"),
      base = function(x) sort(x, method = "radix"),
      stringi = stri(function(x) stringi::stri_sort(x))),
    `order(method = "radix"), shuffled` = list(
      twin = function(x) ll_order(x, method = "radix"),
      base = function(x) order(x, method = "radix"),
      stringi = stri(function(x) stringi::stri_order(x)), input = "shuffled"),
    `sort(method = "radix"), shuffled` = list(
      twin = function(x) ll_sort(x, method = "radix"),
      base = function(x) sort(x, method = "radix"),
      stringi = stri(function(x) stringi::stri_sort(x)), input = "shuffled")
  )
}

# The bench strings in a random order (each starts with a running number, so the strings
# of twins_bench_strings() are already sorted).
twins_bench_shuffled <- function(n, tag) {
  s <- twins_bench_strings(n, tag)
  set.seed(tag + 1000L)
  s[sample.int(n)]
}

# The maker of the strings a call's input (NULL, "levels" or "shuffled") holds.
twins_bench_maker <- function(input) {
  if (is.null(input)) twins_bench_strings else
    switch(input, levels = twins_bench_levels, shuffled = twins_bench_shuffled)
}

# A column of n strings taking 50 distinct values, new to R's cache for each tag.
twins_bench_levels <- function(n, tag) {
  set.seed(tag)
  values <- sprintf("level %02d of %03d, caf\u00e9 %s", seq_len(50), tag,
                    strrep(letters[seq_len(50) %% 26 + 1], 1 + seq_len(50) %% 7))
  values[sample.int(n, n, TRUE) %% 50L + 1L]
}

# Scanning twins; the hashing and ordering twins have their own targets.
twins_scanning <- c("grepl(fixed = TRUE)", "grepl(perl = TRUE)", "startsWith", "endsWith",
                    "nchar", "nzchar", "is.na")

with_threads <- function(n, f) {
  old <- options(lexiloom.threads = n)
  on.exit(options(old))
  f()
}

# Median times of one twin's variants on the large vectors.
twins_bench_one <- function(call, vectors, runs) {
  variants <- list(base_plain = function(round) time_call(function() call$base(vectors$plain)))
  if (!is.null(call$stringi)) {
    variants$stringi_plain <- function(round) time_call(function() call$stringi(vectors$plain))
  }
  for (cls in c("charpack", "charvec")) for (threads in 1:2) local({
    x <- vectors[[cls]]
    k <- threads
    variants[[sprintf("%s_%dt", cls, k)]] <<- function(round) {
      with_threads(k, function() time_call(function() call$twin(x)))
    }
  })
  medians(measure(variants, runs, cfg$warmup))
}

# Base on a fresh charpack against the twin (2 threads) on another fresh charpack.
twins_bench_fresh <- function(call, n, runs) {
  make <- twins_bench_maker(call$input)
  fresh <- NULL
  variants <- list(
    base_fresh = function(round) time_call(function() call$base(fresh$base)),
    twin_fresh = function(round) with_threads(2L, function() time_call(function() call$twin(fresh$twin)))
  )
  setup <- function(round) {
    fresh <<- list(base = as_charpack(make(n, 40L + 2L * round)),
                   twin = as_charpack(make(n, 41L + 2L * round)))
    invisible(gc(full = TRUE))
  }
  medians(measure(variants, runs, cfg$warmup, setup = setup,
                  teardown = function(round) fresh <<- NULL))
}

# One run of the workflow (bench/twins-workflow.R) in a child process: seconds and peak
# resident bytes.
twins_workflow_child <- function(kind, file, lookup_file, steps) {
  script <- file.path(bench_dir(), "twins-workflow.R")
  args <- c(shQuote(script), kind, shQuote(file), shQuote(lookup_file),
            shQuote(paste(.libPaths(), collapse = .Platform$path.sep)), steps)
  out <- system2(file.path(R.home("bin"), "Rscript"), args, stdout = TRUE, stderr = TRUE,
                 env = "GLIBC_TUNABLES=")
  line <- grep("^workflow ", out, value = TRUE)
  if (length(line) != 1) stop("workflow child ", kind, " failed:\n", paste(out, collapse = "\n"))
  f <- as.numeric(strsplit(line, " ", fixed = TRUE)[[1]][-(1:2)])
  c(seconds = f[1], peak = f[2], hits = f[3], mean = f[4])
}

# The workflow: readRDS() of two string columns, a grepl() filter, an nchar() summary,
# %in% against 1,000 values, table() of the 50-value column and order(), by base R on
# ordinary vectors and by the twins on charpacks, each in its own process; and the same
# with a cleaning step first (trimws(), tolower() and gsub(fixed = TRUE) of the text, the
# lookup values cleaned alike). The text is the bench strings shuffled, as a column read
# from a file seldom is in order (in order, both orders would only find that out).
twins_workflow <- function(plain, levels_plain) {
  dir <- tempfile("twins-workflow")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  set.seed(2027L)
  plain <- plain[sample.int(length(plain))]
  files <- c(base = file.path(dir, "base.rds"), charpack = file.path(dir, "charpack.rds"))
  saveRDS(list(text = plain, group = levels_plain), files[["base"]], compress = FALSE)
  saveRDS(list(text = as_charpack(plain), group = as_charpack(levels_plain)), files[["charpack"]],
          compress = FALSE)
  lookup <- plain[seq(1, length(plain), length.out = 1000)]
  lookup_files <- c(plain = file.path(dir, "lookup.rds"), clean = file.path(dir, "lookup-clean.rds"))
  saveRDS(lookup, lookup_files[["plain"]])
  saveRDS(gsub("-", "_", tolower(trimws(lookup)), fixed = TRUE), lookup_files[["clean"]])
  reps <- max(3, cfg$runs %/% 2)
  labels <- c(plain = "workflow", clean = "workflow with a cleaning step")
  rows <- lapply(names(labels), function(steps) {
    runs <- lapply(names(files), function(kind) {
      m <- sapply(seq_len(reps), function(i) {
        twins_workflow_child(kind, files[[kind]], lookup_files[[steps]], steps)
      })
      apply(m, 1, stats::median)
    })
    names(runs) <- names(files)
    if (!identical(runs$base[c("hits", "mean")], runs$charpack[c("hits", "mean")])) {
      stop("the ", labels[[steps]], "'s results differ between base and the twins")
    }
    time_ratio <- runs$charpack[["seconds"]] / runs$base[["seconds"]]
    peak_ratio <- runs$charpack[["peak"]] / runs$base[["peak"]]
    add_target("twins", sprintf("%s on a charpack, time over base's", labels[[steps]]),
               time_ratio, "<=", 0.1)
    add_target("twins", sprintf("%s on a charpack, peak RSS over base's", labels[[steps]]),
               peak_ratio, "<=", 0.6)
    data.frame(
      workflow = labels[[steps]],
      variant = c("base R, ordinary vectors", "twins, charpacks (2 threads)"),
      time = fmt_seconds(c(runs$base[["seconds"]], runs$charpack[["seconds"]])),
      `peak RSS (MB)` = sprintf("%.0f", c(runs$base[["peak"]], runs$charpack[["peak"]]) / 1e6),
      `time ratio` = c("1", fmt_ratio(time_ratio)), `peak ratio` = c("1", fmt_ratio(peak_ratio)),
      check.names = FALSE)
  })
  do.call(rbind, rows)
}

run_twins <- function() {
  n <- env_number("BENCH_TWINS_N", 1e7)
  fresh_n <- min(n, env_number("BENCH_TWINS_FRESH_N", 1e6))
  plain <- twins_bench_strings(n, 1L)
  vectors <- list(plain = plain, charpack = as_charpack(plain), charvec = as_charvec(plain))
  levels_plain <- twins_bench_levels(n, 2L)
  classes <- function(p) list(plain = p, charpack = as_charpack(p), charvec = as_charvec(p))
  other_vectors <- list(levels = classes(levels_plain), shuffled = classes(plain[sample.int(n)]))
  calls <- c(twins_bench_calls(), twins_hash_bench_calls(plain))
  # BENCH_TWINS_ONLY, a regular expression, keeps the twins (and the workflow) whose
  # names match it: a quick look at a few rows, whose targets then stand alone.
  only <- Sys.getenv("BENCH_TWINS_ONLY")
  if (nzchar(only)) calls <- calls[grepl(only, names(calls))]
  rows <- list()
  for (name in names(calls)) {
    say("twins, %s", name)
    call <- calls[[name]]
    input <- if (is.null(call$input)) vectors else other_vectors[[call$input]]
    stopifnot(identical(call$twin(input$charpack), call$base(input$plain)))
    med <- twins_bench_one(call, input, cfg$runs)
    fr <- twins_bench_fresh(call, fresh_n, max(3, cfg$runs %/% 2))
    for (cls in c("charpack", "charvec")) for (threads in 1:2) {
      v <- med[[sprintf("%s_%dt", cls, threads)]]
      rows[[length(rows) + 1]] <- data.frame(
        twin = name, variant = sprintf("%s, %d thread%s", cls, threads, if (threads > 1) "s" else ""),
        time = fmt_seconds(v), base_plain = fmt_seconds(med[["base_plain"]]),
        `ratio to base` = fmt_ratio(v / med[["base_plain"]]),
        `ratio to stringi` = if ("stringi_plain" %in% names(med)) fmt_ratio(v / med[["stringi_plain"]]) else "n/a",
        check.names = FALSE)
      if (threads == 2) {
        add_target("twins", sprintf("%s on a %s, 2 threads, over base", name, cls),
                   v / med[["base_plain"]], "<=", if (name %in% twins_scanning) 0.25 else 1)
        if ("stringi_plain" %in% names(med)) {
          add_target("twins", sprintf("%s on a %s, 2 threads, over stringi", name, cls),
                     v / med[["stringi_plain"]], "<=", 0.5)
        }
      }
    }
    rows[[length(rows) + 1]] <- data.frame(
      twin = name, variant = sprintf("fresh charpack, N = %s, 2 threads", fmt_n(fresh_n)),
      time = fmt_seconds(fr[["twin_fresh"]]),
      base_plain = sprintf("%s (base on a fresh charpack)", fmt_seconds(fr[["base_fresh"]])),
      `ratio to base` = fmt_ratio(fr[["twin_fresh"]] / fr[["base_fresh"]]),
      `ratio to stringi` = "", check.names = FALSE)
    add_target("twins", sprintf("%s on a fresh charpack (N = %s) over base on one", name, fmt_n(fresh_n)),
               fr[["twin_fresh"]] / fr[["base_fresh"]], "<=", 0.05)
    if (!identical(lexiloom_info(input$charpack)$state, "filled")) stop(name, " materialized the charpack")
    if (!identical(lexiloom_info(input$charvec)$state, "store")) stop(name, " materialized the charvec")
  }
  workflow_n <- env_number("BENCH_TWINS_WORKFLOW_N", n)
  workflow <- if (nzchar(only) && !grepl(only, "workflow")) {
    data.frame(variant = "(not run: BENCH_TWINS_ONLY)")
  } else {
    say("twins, workflow")
    if (workflow_n == n) twins_workflow(plain, levels_plain) else
      twins_workflow(twins_bench_strings(workflow_n, 1L), twins_bench_levels(workflow_n, 2L))
  }
  table <- do.call(rbind, rows)
  if (is.null(table)) table <- data.frame(twin = "(none: BENCH_TWINS_ONLY)")
  names(table)[names(table) == "base_plain"] <- "base on the ordinary vector"
  add_section("9. Base twins", c(
    sprintf("N = %s strings of 16 to 40 bytes, 10%% with a non-ASCII letter (marked UTF-8), all distinct.", fmt_n(n)),
    "Each twin on a charpack and on a charvec with 1 and 2 threads, over base R's function on the",
    "ordinary vector whose R strings already exist, and over stringi's equivalent on that vector",
    "(stri_detect_fixed, stri_detect_regex, stri_startswith_fixed, stri_endswith_fixed, stri_length,",
    "stri_isempty, stri_duplicated, stri_unique, stri_order, stri_sort; none for is.na, match, %in%,",
    "table and factor). match and %in% look the strings up in 1,000 of them; table and factor count",
    "a column of N strings taking 50 values (base orders those by the locale's collation).",
    "The strings begin with a running number, so they are already in order: order and sort",
    "also run on the same strings shuffled.",
    sprintf("The fresh rows: base R on a charpack whose strings are not in R's cache (it makes them all)"),
    sprintf("against the twin on another such charpack, at N = %s (making 1e7 R strings per run would", fmt_n(fresh_n)),
    sprintf("take minutes); medians of %d runs there.", max(3, cfg$runs %/% 2)), "",
    md_table(table), "",
    sprintf("Workflow (medians of %d child processes each), at N = %s: readRDS() of a list of two columns",
            max(3, cfg$runs %/% 2), fmt_n(workflow_n)),
    "(N strings as above, shuffled, and N strings taking 50 values, saved uncompressed), a grepl(fixed = TRUE)",
    "filter, an nchar() summary, %in% against 1,000 of the strings, table() of the 50-value column",
    "and order(method = \"radix\"); then the same with a cleaning step after readRDS()",
    "(gsub(\"-\", \"_\", tolower(trimws(text)), fixed = TRUE)), the 1,000 strings cleaned alike.",
    "Time from before readRDS() to the end, peak resident size of the process.", "",
    md_table(workflow)))
}
