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
  fresh <- NULL
  variants <- list(
    base_fresh = function(round) time_call(function() call$base(fresh$base)),
    twin_fresh = function(round) with_threads(2L, function() time_call(function() call$twin(fresh$twin)))
  )
  setup <- function(round) {
    fresh <<- list(base = as_charpack(twins_bench_strings(n, 40L + 2L * round)),
                   twin = as_charpack(twins_bench_strings(n, 41L + 2L * round)))
    invisible(gc(full = TRUE))
  }
  medians(measure(variants, runs, cfg$warmup, setup = setup,
                  teardown = function(round) fresh <<- NULL))
}

run_twins <- function() {
  n <- env_number("BENCH_TWINS_N", 1e7)
  fresh_n <- min(n, env_number("BENCH_TWINS_FRESH_N", 1e6))
  plain <- twins_bench_strings(n, 1L)
  vectors <- list(plain = plain, charpack = as_charpack(plain), charvec = as_charvec(plain))
  calls <- twins_bench_calls()
  rows <- list()
  for (name in names(calls)) {
    say("twins, %s", name)
    call <- calls[[name]]
    stopifnot(identical(call$twin(vectors$charpack), call$base(plain)))
    med <- twins_bench_one(call, vectors, cfg$runs)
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
    if (!identical(lexiloom_info(vectors$charpack)$state, "filled")) stop(name, " materialized the charpack")
    if (!identical(lexiloom_info(vectors$charvec)$state, "store")) stop(name, " materialized the charvec")
  }
  table <- do.call(rbind, rows)
  names(table)[names(table) == "base_plain"] <- "base on the ordinary vector"
  add_section("9. Base twins", c(
    sprintf("N = %s strings of 16 to 40 bytes, 10%% with a non-ASCII letter (marked UTF-8), all distinct.", fmt_n(n)),
    "Each twin on a charpack and on a charvec with 1 and 2 threads, over base R's function on the",
    "ordinary vector whose R strings already exist, and over stringi's equivalent on that vector",
    "(stri_detect_fixed, stri_detect_regex, stri_startswith_fixed, stri_endswith_fixed, stri_length,",
    "stri_isempty; none for is.na).",
    sprintf("The fresh rows: base R on a charpack whose strings are not in R's cache (it makes them all)"),
    sprintf("against the twin on another such charpack, at N = %s (making 1e7 R strings per run would", fmt_n(fresh_n)),
    sprintf("take minutes); medians of %d runs there.", max(3, cfg$runs %/% 2)), "",
    md_table(table)))
}
