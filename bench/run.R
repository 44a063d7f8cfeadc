# The benchmark suite: base R and lexiloom side by side in one process, as ratios
# package / base of median times, plus peak memory per string from child processes.
# Run it with `make bench` (which installs the package into ./.lib first); it writes
# bench/RESULTS.md. Settings come from environment variables, see bench_config() in lib.R
# (BENCH_N, BENCH_RUNS, BENCH_CONSTRUCTION_NS, BENCH_WORKLOADS, BENCH_OUT, ...).
bench_file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(normalizePath(bench_file)), "lib.R"))

cfg <- bench_config()
suppressPackageStartupMessages(library(lexiloom))
so <- compile_driver()
drv <- load_driver(so)
now <- function() drv("bench_now")

lexiloom_materialize <- lexiloom_fn(c("lexiloom_materialize", "materialize"), "C_lexiloom_materialize")
is_charpack <- lexiloom_fn("is_charpack", "C_is_charpack")
charpack_state <- lexiloom_fn("charpack_state", "C_charpack_state")
charvec_stats <- lexiloom_fn("charvec_stats", "C_charvec_stats")
charpack_payload <- lexiloom_fn("charpack_payload", "C_charpack_data1")

say <- function(...) cat(sprintf(...), "\n", sep = "")

# Every input gets its own tag, so no two inputs share a string: base R never finds the
# strings of a timed run already in its string cache.
tag_counter <- 0L
new_input <- function(n) {
  tag_counter <<- tag_counter + 1L
  if (tag_counter >= 1024L) stop("out of input tags")
  drv("bench_input_new", n, tag_counter, cfg$slice_size)
}
free_input <- function(input) invisible(drv("bench_input_free", input))

builders <- c(base = "bench_build_base", charvec = "bench_build_charvec",
              charpack_views = "bench_build_charpack_views",
              charpack_slices = "bench_build_charpack_slices")
build <- function(variant, input) drv(builders[[variant]], input)

checksum_of <- function(x) drv("bench_read_range", x, cfg$batch)
same_strings <- function(a, b) isTRUE(all.equal(a[1:2], b[1:2], tolerance = 0))

# ---------------------------------------------------------------------------------------
# Results

targets <- list()
sections <- list()

add_target <- function(workload, what, value, op, limit) {
  pass <- if (is.na(value)) NA else if (op == "<=") value <= limit else value >= limit
  targets[[length(targets) + 1]] <<- data.frame(
    workload = workload, measure = what, value = fmt_ratio(value),
    target = paste(op, limit), result = if (is.na(pass)) "n/a" else if (pass) "pass" else "MISS",
    stringsAsFactors = FALSE)
}

add_section <- function(title, lines) {
  sections[[length(sections) + 1]] <<- c(paste("##", title), "", lines, "")
  cat(paste(c(paste("##", title), lines), collapse = "\n"), "\n\n")
}

# One row per variant: median time, time per item, ratio to the base variant, and the
# median time R spent collecting garbage within the run (part of the median time).
time_table <- function(med, n, base_name, unit_label = "per string") {
  gc_med <- attr(med, "gc")
  table <- data.frame(variant = names(med), median = fmt_seconds(med),
                      per = sprintf("%.1f ns", med / n * 1e9),
                      ratio = fmt_ratio(med / med[[base_name]]),
                      gc = if (is.null(gc_med)) "" else fmt_seconds(gc_med), stringsAsFactors = FALSE)
  names(table) <- c("variant", "median", unit_label, paste("ratio to", base_name), "of which GC")
  table
}

# Runs one workload; an error (for example a part of the package not built yet) is
# reported in its section instead of stopping the suite.
run_workload <- function(name, title, f) {
  if (!name %in% cfg$workloads) return(invisible())
  say("== %s", title)
  result <- tryCatch(f(), error = function(e) e)
  if (inherits(result, "error")) {
    add_section(title, paste("Failed:", conditionMessage(result)))
    add_target(name, paste("workload", name, "ran"), NA, "<=", 0)
  }
  invisible(gc(full = TRUE))
}

# ---------------------------------------------------------------------------------------
# 1. Native construction

construct_at <- function(n) {
  runs <- if (n <= 5e5) cfg$small_runs else cfg$runs
  input <- NULL
  variants <- lapply(names(builders), function(v) function(round) {
    time_call(function() build(v, input))
  })
  names(variants) <- names(builders)
  # No package code: R allocating a raw vector of the size of the charpack payload, which
  # shows what R's collector charges for an allocation of that size in this process.
  payload_size <- NULL
  variants$r_raw_alloc <- function(round) time_call(function() raw(payload_size))
  times <- measure(variants, runs, cfg$warmup,
                   setup = function(round) {
                     input <<- new_input(n)
                     if (is.null(payload_size)) {
                       payload_size <<- length(charpack_payload(build("charpack_views", input)))
                     }
                   },
                   teardown = function(round) {
                     free_input(input)
                     input <<- NULL
                   })
  medians(times)
}

run_construct <- function() {
  ns <- sort(unique(cfg$construction_ns))
  per_string <- list()
  per_string_no_gc <- list()
  lines <- c("Native code makes N strings (unique per timed run) into a character vector:",
             "base R with `Rf_mkCharLenCE` + `SET_STRING_ELT`, a charvec from views, a charpack",
             sprintf("filled from views, a charpack filled from %s-byte slices of the input buffer.",
                     fmt_n(cfg$slice_size)),
             "r_raw_alloc (no package code) is R's own `raw()` of the charpack payload's size:",
             "the collection R runs for an allocation that size is part of every charpack fill.", "")
  for (n in ns) {
    say("construction, N = %s", fmt_n(n))
    med <- construct_at(n)
    per_string[[as.character(n)]] <- med / n
    per_string_no_gc[[as.character(n)]] <- (med - attr(med, "gc")) / n
    lines <- c(lines, sprintf("N = %s:", fmt_n(n)), "",
               md_table(time_table(med, n, "base")), "")
    ratio <- med / med[["base"]]
    if (n == cfg$n) {
      add_target("construct", sprintf("charvec from views, N = %s", fmt_n(n)), ratio[["charvec"]], "<=", 0.03)
      add_target("construct", sprintf("charpack views fill, N = %s", fmt_n(n)), ratio[["charpack_views"]], "<=", 0.03)
    }
    if (n == 1e7) {
      add_target("construct", "charvec from views, N = 1e7", ratio[["charvec"]], "<=", 0.02)
      add_target("construct", "charpack views fill, N = 1e7", ratio[["charpack_views"]], "<=", 0.02)
      add_target("construct", "charpack slices fill, N = 1e7", ratio[["charpack_slices"]], "<=", 0.015)
    }
  }
  if (length(ns) >= 2) {
    small <- per_string[[as.character(min(ns))]]
    large <- per_string[[as.character(max(ns))]]
    growth <- large / small
    growth_no_gc <- per_string_no_gc[[as.character(max(ns))]] /
      per_string_no_gc[[as.character(min(ns))]]
    lines <- c(lines, sprintf("Cost per string at N = %s over that at N = %s (the second column leaves out",
                              fmt_n(max(ns)), fmt_n(min(ns))),
               "the time R spent collecting garbage within the runs):", "",
               md_table(data.frame(variant = names(growth), growth = fmt_ratio(growth),
                                   `growth without GC` = fmt_ratio(growth_no_gc), check.names = FALSE)), "")
    for (v in c("charvec", "charpack_views", "charpack_slices")) {
      add_target("construct", sprintf("%s cost per string, N = %s over N = %s", v,
                                      fmt_n(max(ns)), fmt_n(min(ns))), growth[[v]], "<=", 1.3)
    }
  }
  add_section("1. Native construction", lines)
}

run_memory <- function() {
  n <- cfg$n
  reps <- 3
  peaks <- sapply(names(builders), function(v) {
    say("memory, %s", v)
    m <- sapply(seq_len(reps), function(i) memory_child(v, n, so, cfg$slice_size))
    c(peak = stats::median(m["peak", ]), kept = stats::median(m["kept", ]))
  })
  per_peak <- peaks["peak", ] / n
  per_kept <- peaks["kept", ] / n
  ratio <- per_peak / per_peak[["base"]]
  table <- data.frame(variant = colnames(peaks), `peak bytes per string` = sprintf("%.1f", per_peak),
                      `resident after, per string` = sprintf("%.1f", per_kept),
                      `peak ratio to base` = fmt_ratio(ratio), check.names = FALSE)
  add_section("1b. Peak memory of native construction", c(
    sprintf("One child process per variant (median of %d) builds N = %s strings; peak resident", reps, fmt_n(n)),
    "memory (VmHWM, reset once the input buffer exists) minus the resident size at that point.", "",
    md_table(table)))
  add_target("memory", "charvec peak bytes per string", ratio[["charvec"]], "<=", 0.36)
  add_target("memory", "charpack (views fill) peak bytes per string", ratio[["charpack_views"]], "<=", 0.27)
  add_target("memory", "charpack (slices fill) peak bytes per string", ratio[["charpack_slices"]], "<=", 0.27)
}

# ---------------------------------------------------------------------------------------
# 2. Reading every element from native code

run_read <- function() {
  n <- cfg$n
  input <- new_input(n)
  xb <- build("base", input)
  xc <- build("charvec", input)
  xp <- build("charpack_views", input)
  free_input(input)
  b <- cfg$batch
  reads <- list(
    base_loop = function() drv("bench_read_base", xb),
    ordinary_range = function() drv("bench_read_range", xb, b),
    ordinary_index = function() drv("bench_read_index", xb, b),
    charvec_memcpy = function() drv("bench_read_memcpy", xc, b),
    charvec_range = function() drv("bench_read_range", xc, b),
    charvec_index = function() drv("bench_read_index", xc, b),
    charpack_range = function() drv("bench_read_range", xp, b),
    charpack_index = function() drv("bench_read_index", xp, b)
  )
  # Informational: the range reads without the client touching the string bytes.
  reads$charvec_range_shallow <- function() drv("bench_read_range_shallow", xc, b)
  reads$charpack_range_shallow <- function() drv("bench_read_range_shallow", xp, b)
  sums <- lapply(reads, function(f) f())
  for (v in grep("shallow", names(sums), value = TRUE, invert = TRUE)) {
    if (!same_strings(sums[[v]], sums$base_loop)) stop("read ", v, " disagrees with the base loop")
  }
  variants <- lapply(reads, function(f) function(round) time_call(f))
  # A read takes milliseconds: more runs steady the medians.
  med <- medians(measure(variants, 4 * cfg$runs, cfg$warmup))
  if (isTRUE(charvec_stats(xc)$materialized)) stop("reading materialized the charvec")
  if (!identical(charpack_state(xp), "filled")) stop("reading materialized the charpack")
  ratio <- med / med[["base_loop"]]
  add_section("2. Reading every element from native code", c(
    sprintf("Every element's (pointer, length, encoding) of N = %s strings, folded into a checksum", fmt_n(n)),
    sprintf("(sum of lengths, first bytes and codes). Views are fetched in batches of %d with resolve", b),
    "+ the range or index string-view operation; the base loop calls `STRING_ELT`, `R_CHAR`, `LENGTH`,",
    "`Rf_getCharCE`; charvec_memcpy copies the 13 record bytes per element straight from the store.",
    "The *_shallow rows fold lengths, pointer values and codes without reading the strings: the",
    "readers' own cost (information only).",
    sprintf("Medians of %d runs.", 4 * cfg$runs), "",
    md_table(time_table(med, n, "base_loop", "per element")), "",
    sprintf("charvec range over memcpy: %s.", fmt_ratio(med[["charvec_range"]] / med[["charvec_memcpy"]]))))
  add_target("read", "charvec range views over the memcpy floor", med[["charvec_range"]] / med[["charvec_memcpy"]], "<=", 1.5)
  add_target("read", "charpack range views", ratio[["charpack_range"]], "<=", 0.15)
  add_target("read", "charvec index views", ratio[["charvec_index"]], "<=", 0.3)
  add_target("read", "charpack index views", ratio[["charpack_index"]], "<=", 0.3)
}

# ---------------------------------------------------------------------------------------
# 3. Serialization

run_serialize <- function() {
  n <- cfg$n
  input <- new_input(n)
  objects <- list(base = build("base", input), charvec = build("charvec", input),
                  charpack = build("charpack_views", input))
  free_input(input)
  expected <- checksum_of(objects$base)
  files <- sapply(names(objects), function(k) tempfile(paste0("bench-", k, "-"), fileext = ".rds"))

  write_variants <- list()
  for (k in names(objects)) local({
    kk <- k
    write_variants[[paste0("serialize_", kk)]] <<- function(round) {
      time_call(function() serialize(objects[[kk]], NULL, version = 3))
    }
    # Each run writes a new file and removes it untimed: overwriting the last run's file
    # would add the kernel's truncation of it (tens of milliseconds here) to the time.
    write_variants[[paste0("saveRDS_", kk)]] <<- function(round) {
      path <- tempfile(paste0("bench-", kk, "-"), fileext = ".rds")
      t <- time_call(function() saveRDS(objects[[kk]], path, compress = FALSE, version = 3))
      unlink(path)
      t
    }
  })
  say("serialize / saveRDS")
  wmed <- medians(measure(write_variants, cfg$runs, cfg$warmup))
  blobs <- lapply(objects, function(x) serialize(x, NULL, version = 3))
  for (k in names(objects)) saveRDS(objects[[k]], files[[k]], compress = FALSE, version = 3)
  if (isTRUE(charvec_stats(objects$charvec)$materialized)) stop("serializing materialized the charvec")
  if (!identical(charpack_state(objects$charpack), "filled")) stop("serializing materialized the charpack")
  # Drop the base vector so that reading it back makes every string anew.
  objects <- NULL
  invisible(gc(full = TRUE))

  read_variants <- list()
  for (k in names(blobs)) local({
    kk <- k
    read_variants[[paste0("unserialize_", kk)]] <<- function(round) {
      time_call(function() unserialize(blobs[[kk]]))
    }
    read_variants[[paste0("readRDS_", kk)]] <<- function(round) {
      time_call(function() readRDS(files[[kk]]))
    }
  })
  say("unserialize / readRDS")
  rmed <- medians(measure(read_variants, cfg$runs, cfg$warmup))
  check_read_back(blobs, files, expected)

  bytes <- sapply(blobs, length)
  fbytes <- file.size(files)
  unlink(files)
  all_med <- c(wmed, rmed)
  all_gc <- c(attr(wmed, "gc"), attr(rmed, "gc"))
  rows <- function(med, prefix) {
    data.frame(operation = names(med), median = fmt_seconds(med),
               `ratio to base` = fmt_ratio(med / med[[paste0(prefix, "_base")]]),
               `of which GC` = fmt_seconds(all_gc[names(med)]), check.names = FALSE)
  }
  ops <- c("serialize", "saveRDS", "unserialize", "readRDS")
  table <- do.call(rbind, lapply(ops, function(op) rows(all_med[paste0(op, "_", names(blobs))], op)))
  size_table <- data.frame(object = names(bytes), `serialize bytes` = fmt_n(bytes),
                           `bytes per string` = sprintf("%.2f", bytes / n),
                           `ratio to base` = fmt_ratio(bytes / bytes[["base"]]),
                           `rds file bytes` = fmt_n(fbytes), check.names = FALSE)
  add_section("3. Serialization (format version 3, no compression)", c(
    sprintf("`serialize(x, NULL)` / `unserialize`, `saveRDS(compress = FALSE)` / `readRDS` of N = %s strings.", fmt_n(n)),
    "Reading starts after the base vector has been dropped and collected, so base R makes every string anew.",
    "Every saveRDS run writes a new file (removed after the clock stops).", "",
    md_table(table), "", md_table(size_table)))
  r <- function(op, k) all_med[[paste0(op, "_", k)]] / all_med[[paste0(op, "_base")]]
  add_target("serialize", "unserialize charpack", r("unserialize", "charpack"), "<=", 0.01)
  add_target("serialize", "unserialize charvec", r("unserialize", "charvec"), "<=", 0.04)
  add_target("serialize", "readRDS charpack", r("readRDS", "charpack"), "<=", 0.04)
  add_target("serialize", "readRDS charvec", r("readRDS", "charvec"), "<=", 0.06)
  add_target("serialize", "saveRDS charpack", r("saveRDS", "charpack"), "<=", 0.25)
  add_target("serialize", "saveRDS charvec", r("saveRDS", "charvec"), "<=", 0.45)
  add_target("serialize", "serialize charpack", r("serialize", "charpack"), "<=", 1)
  add_target("serialize", "serialize charvec", r("serialize", "charvec"), "<=", 1)
  add_target("serialize", "serialized bytes charpack", bytes[["charpack"]] / bytes[["base"]], "<=", 0.9)
  add_target("serialize", "serialized bytes charvec", bytes[["charvec"]] / bytes[["base"]], "<=", 0.9)
}

# What comes back is the same strings, in the same class, still unmaterialized.
check_read_back <- function(blobs, files, expected) {
  for (k in names(blobs)) {
    for (y in list(unserialize(blobs[[k]]), readRDS(files[[k]]))) {
      if (!same_strings(checksum_of(y), expected)) stop("read-back ", k, " differs")
      if (k == "charvec" && (!is_charvec(y) || isTRUE(charvec_stats(y)$materialized))) {
        stop("read-back charvec is not an unmaterialized charvec")
      }
      if (k == "charpack" && !identical(charpack_state(y), "filled")) {
        stop("read-back charpack is not a filled charpack")
      }
    }
  }
}

# ---------------------------------------------------------------------------------------
# 4. Subsetting

run_subset <- function() {
  n <- cfg$n
  set.seed(20240607)
  idx <- sample.int(n, n %/% 10)
  input <- new_input(n)
  xb <- build("base", input)
  xc <- build("charvec", input)
  xp <- build("charpack_views", input)
  free_input(input)
  check_subsets(xb, xc, xp, idx)
  fresh <- list()
  variants <- list(
    base = function(round) time_call(function() xb[idx]),
    charvec = function(round) time_call(function() xc[idx]),
    charpack = function(round) time_call(function() xp[idx]),
    charvec_materialize_subset = function(round) time_call(function() {
      x <- lexiloom_materialize(fresh$charvec)
      x[idx]
    }),
    charpack_materialize_subset = function(round) time_call(function() {
      x <- lexiloom_materialize(fresh$charpack)
      x[idx]
    })
  )
  # Each round materializes new objects made of strings no earlier round has made.
  setup <- function(round) {
    inp <- new_input(n)
    fresh <<- list(charvec = build("charvec", inp), charpack = build("charpack_views", inp))
    free_input(inp)
  }
  say("subsetting")
  med <- medians(measure(variants, cfg$runs, cfg$warmup, setup = setup,
                         teardown = function(round) fresh <<- list()))
  speedup <- c(charvec = med[["charvec_materialize_subset"]] / med[["charvec"]],
               charpack = med[["charpack_materialize_subset"]] / med[["charpack"]])
  add_section("4. Subsetting", c(
    sprintf("`x[idx]` with %s random positions (integer) out of N = %s.", fmt_n(length(idx)), fmt_n(n)),
    "The materialize rows time `lexiloom_materialize(x)` of a new object followed by the same subset.", "",
    md_table(time_table(med, length(idx), "base", "per selected element")), "",
    sprintf("Subset speed-up over materialize-then-subset: charvec %.1fx, charpack %.1fx.",
            speedup[["charvec"]], speedup[["charpack"]])))
  add_target("subset", "charvec subset", med[["charvec"]] / med[["base"]], "<=", 2)
  add_target("subset", "charpack subset", med[["charpack"]] / med[["base"]], "<=", 2)
  add_target("subset", "charvec speed-up over materialize + subset", speedup[["charvec"]], ">=", 30)
  add_target("subset", "charpack speed-up over materialize + subset", speedup[["charpack"]], ">=", 30)
}

check_subsets <- function(xb, xc, xp, idx) {
  expected <- checksum_of(xb[idx])
  yc <- xc[idx]
  yp <- xp[idx]
  if (!is_charvec(yc) || isTRUE(charvec_stats(yc)$materialized)) stop("charvec subset is not a charvec")
  if (!identical(charpack_state(yp), "filled")) stop("charpack subset is not a filled charpack")
  if (!same_strings(checksum_of(yc), expected)) stop("charvec subset differs")
  if (!same_strings(checksum_of(yp), expected)) stop("charpack subset differs")
  if (isTRUE(charvec_stats(xc)$materialized)) stop("subsetting materialized the charvec")
}

# ---------------------------------------------------------------------------------------
# 5. First full element pass from R

run_firstpass <- function() {
  n <- cfg$n
  base_input <- NULL
  fresh <- list()
  setup <- function(round) {
    base_input <<- new_input(n)
    a <- new_input(n)
    b <- new_input(n)
    fresh <<- list(charvec = build("charvec", a), charpack = build("charpack_views", b))
    free_input(a)
    free_input(b)
  }
  teardown <- function(round) {
    free_input(base_input)
    fresh <<- list()
  }
  variants <- list(
    base_construction = function(round) time_call(function() build("base", base_input)),
    charvec_materialize = function(round) time_call(function() lexiloom_materialize(fresh$charvec)),
    charpack_materialize = function(round) time_call(function() lexiloom_materialize(fresh$charpack))
  )
  say("first full pass")
  med <- medians(measure(variants, cfg$runs, cfg$warmup, setup = setup, teardown = teardown))
  ratio <- med / med[["base_construction"]]
  add_section("5. First full element pass from R", c(
    sprintf("`lexiloom_materialize(x)` of a new charvec / charpack of N = %s strings (every CHARSXP made)", fmt_n(n)),
    "against base R's native construction of as many new strings.", "",
    md_table(time_table(med, n, "base_construction"))))
  add_target("firstpass", "charvec materialize", ratio[["charvec_materialize"]], "<=", 1.5)
  add_target("firstpass", "charpack materialize", ratio[["charpack_materialize"]], "<=", 1.5)
}

# ---------------------------------------------------------------------------------------
# 8. Loops that make and drop vectors

run_loops <- function() {
  iterations <- cfg$loop_iterations
  n <- cfg$loop_n
  variants <- expand.grid(gc = c("none", "each"), kind = c("base", "charvec", "charpack"),
                          loop = c("make", "subset", "cow"), stringsAsFactors = FALSE)
  variants <- variants[!(variants$kind == "base" & variants$gc == "each"), c("loop", "kind", "gc")]
  variants$iterations <- iterations
  variants$n <- n
  # Reading a saved column of N strings back again and again, as users do.
  reread <- data.frame(loop = "reread", kind = c("base", "charvec", "charpack"), gc = "none",
                       iterations = cfg$reread_iterations, n = cfg$n, stringsAsFactors = FALSE)
  variants <- rbind(variants, reread)
  rows <- lapply(seq_len(nrow(variants)), function(i) {
    v <- variants[i, ]
    say("loop %s, %s, gc %s", v$loop, v$kind, v$gc)
    loop_child(v$loop, v$kind, v$gc, v$iterations, v$n)
  })
  res <- cbind(variants, do.call(rbind, rows))
  base_cpu <- res$cpu[match(paste(res$loop, "base"), paste(res$loop, res$kind))]
  mb <- function(b) sprintf("%.1f", b / 2^20)
  table <- data.frame(loop = res$loop, variant = res$kind,
                      `gc() per iteration` = ifelse(res$gc == "each", "yes", "no"),
                      `peak growth (MB)` = mb(res$peak), `growth at end (MB)` = mb(res$end),
                      `after gc() (MB)` = mb(res$after_gc), time = fmt_seconds(res$elapsed),
                      `processor time` = fmt_seconds(res$cpu),
                      `processor time over base R's` = fmt_ratio(res$cpu / base_cpu),
                      `collections asked / trims` = ifelse(res$kind != "charvec", "",
                                                           paste(fmt_n(res$collections), "/", fmt_n(res$trims))),
                      check.names = FALSE)
  lines <- c(
    sprintf("%d iterations of each loop over n = %s distinct strings of 20 bytes (%s MB of string", iterations,
            fmt_n(n), format(round(20 * n / 1e6, 1))),
    "data), each loop in a fresh child process with the default allocator, as users run R:",
    "make `x <- as_charvec(p)` (base `paste0(p, \"\")`, charpack `as_charpack(p)`); subset `x <- v[-1L]`;",
    "cow `y <- v; y[1] <- \"v\"` (a copy on write of a shared vector). Reread is",
    sprintf("`x <- readRDS(f)` of the same saved column of N = %s strings, %d times (the vector itself", fmt_n(cfg$n),
            cfg$reread_iterations),
    "dropped before the loop): every read builds the column anew, and each read's pages come from",
    "what the previous ones freed, or fresh from the kernel when that memory was given back.",
    "Resident size (VmRSS) is sampled after every iteration; growth is measured from the size",
    "once the input exists; \"after gc()\" is the growth left after a final `gc()` (the last",
    "result still alive), read on the next top-level call. Times are the loop's elapsed and",
    "processor time; targets use processor time, which the other processes on the machine",
    "disturb less.", "",
    md_table(table))
  add_section("8. Loops that make and drop vectors", lines)
  for (loop in setdiff(unique(res$loop), "reread")) {
    base <- res[res$loop == loop & res$kind == "base", ]
    for (kind in c("charvec", "charpack")) {
      none <- res[res$loop == loop & res$kind == kind & res$gc == "none", ]
      each <- res[res$loop == loop & res$kind == kind & res$gc == "each", ]
      add_target("loops", sprintf("%s %s: growth over base R's", kind, loop),
                 none$peak / base$peak, "<=", 2)
      add_target("loops", sprintf("%s %s: time over the loop with gc()", kind, loop),
                 none$cpu / each$cpu, "<=", 1.2)
    }
  }
}

loop_child <- function(loop, kind, gc, iterations, n) {
  script <- file.path(bench_dir(), "loops.R")
  args <- c(shQuote(script), loop, kind, gc, iterations, format(n, scientific = FALSE),
            shQuote(paste(.libPaths(), collapse = .Platform$path.sep)))
  out <- system2(file.path(R.home("bin"), "Rscript"), args, stdout = TRUE, stderr = TRUE,
                 env = "GLIBC_TUNABLES=")
  line <- grep("^loop ", out, value = TRUE)
  if (length(line) != 1) stop("loop child ", loop, "/", kind, " failed:\n", paste(out, collapse = "\n"))
  f <- as.numeric(strsplit(line, " ", fixed = TRUE)[[1]][-(1:4)])
  data.frame(start = f[1], peak = f[2], end = f[3], after_gc = f[4], elapsed = f[5], cpu = f[6],
             collections = f[7], trims = f[8])
}

# ---------------------------------------------------------------------------------------

started <- Sys.time()
first_touch <- drv("bench_first_touch", 64L)
run_workload("construct", "1. Native construction", run_construct)
run_workload("memory", "1b. Peak memory of native construction", run_memory)
run_workload("read", "2. Reading every element from native code", run_read)
run_workload("serialize", "3. Serialization (format version 3, no compression)", run_serialize)
run_workload("subset", "4. Subsetting", run_subset)
run_workload("firstpass", "5. First full element pass from R", run_firstpass)
source(file.path(bench_dir(), "arrow.R"))
run_workload("arrow", "6. Arrow bridge", run_arrow)
source(file.path(bench_dir(), "kit.R"))
run_workload("kit", "7. Authors' kit: classification, builder, a file column", run_kit)
run_workload("loops", "8. Loops that make and drop vectors", run_loops)
source(file.path(bench_dir(), "reader.R"))
run_workload("reader", "9. A parallel reader: one column of a CSV file", run_reader)
source(file.path(bench_dir(), "twins.R"))
run_workload("twins", "10. Base twins", run_twins)
source(file.path(bench_dir(), "twins-make.R"))
run_workload("twins_make", "11. Base twins that make strings", run_twins_make)

target_table <- if (length(targets)) do.call(rbind, targets) else data.frame()
if (nzchar(Sys.getenv("BENCH_TARGETS_RDS"))) saveRDS(target_table, Sys.getenv("BENCH_TARGETS_RDS"))
kept_workloads <- fresh_page_workloads(cfg)
if (length(kept_workloads) && nrow(target_table)) {
  say("== the same workloads keeping freed memory: %s", paste(kept_workloads, collapse = ", "))
  kept <- targets_keeping_memory(bench_file, kept_workloads)
  target_table$`freed memory kept` <- ""
  at <- match(paste(target_table$workload, target_table$measure), paste(kept$workload, kept$measure))
  target_table$`freed memory kept`[!is.na(at)] <- kept$value[at[!is.na(at)]]
}
other_ns <- setdiff(sort(unique(cfg$construction_ns)), cfg$n)
header <- c(
  "# Benchmark results",
  "",
  sprintf("Generated by `make bench` (bench/run.R) on %s, in %.0f s.", format(started, "%Y-%m-%d %H:%M %Z"),
          as.numeric(difftime(Sys.time(), started, units = "secs"))),
  "",
  sprintf("- Machine: %s", machine_description()),
  sprintf("- R: %s; lexiloom %s", R.version.string, as.character(utils::packageVersion("lexiloom"))),
  sprintf("- N = %s%s; strings: distinct ASCII, 16 to 24 bytes (20 on average)", fmt_n(cfg$n),
          if (length(other_ns)) sprintf(" (construction also at %s)", paste(fmt_n(other_ns), collapse = " and "))
          else ""),
  sprintf("- Fresh memory: touching 64 MiB straight from the kernel takes %s here (%s per MiB).",
          fmt_seconds(first_touch), fmt_seconds(first_touch / 64)),
  if (keeps_memory()) c(
    "  Timed runs keep freed memory in the process (glibc malloc without mmap and without trimming).")
  else c(
    "  Timed runs use the allocator as users have it: a vector takes its pages fresh from the kernel",
    "  when the process holds too little free memory, and pays that cost.",
    if (length(kept_workloads)) c(
      sprintf("  These figures depend on it, so the workloads %s ran a second time in a process",
              paste(kept_workloads, collapse = ", ")),
      "  whose allocator keeps freed memory (no mmap, no trimming): the targets table shows that",
      "  value under \"freed memory kept\"; the sections show the first run.")),
  if (nzchar(Sys.getenv("MALLOC_TRIM_THRESHOLD_"))) sprintf(
    "- Run with MALLOC_TRIM_THRESHOLD_=%s.", Sys.getenv("MALLOC_TRIM_THRESHOLD_")),
  sprintf("- Times: medians of %d timed runs (%d for construction at N <= 500,000) after %d warm-up.",
          cfg$runs, cfg$small_runs, cfg$warmup),
  "  Base R and the package alternate within each round, in an order that rotates from round to",
  "  round; before every run, full garbage collections until R's collection triggers settle, so",
  "  every run starts from the same collector state.",
  "- Ratios are package / base (lower is better) unless the row says speed-up. Absolute times",
  "  are for this machine and run only; compare ratios, not times, across runs.",
  "",
  "## Targets",
  "",
  if (nrow(target_table)) md_table(target_table) else "(no targets measured)",
  "",
  sprintf("%d of %d targets met.", sum(target_table$result == "pass"), nrow(target_table)),
  ""
)
writeLines(c(header, unlist(sections)), cfg$out)
say("wrote %s: %d of %d targets met", cfg$out, sum(target_table$result == "pass"), nrow(target_table))
