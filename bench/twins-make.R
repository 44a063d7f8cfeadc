# Workload "twins_make", the twins that make strings (sourced by run.R; uses the strings
# and helpers of twins.R). Each twin runs on a charpack and on a charvec, with 1 thread and
# with 2, beside base R's function on the ordinary vector whose R strings already exist and
# stringi's equivalent on that vector; then the memory of the result: the twin's (a
# charpack's payload, a charvec's store as the memory account counts it) against the size
# of base's result (utils::object.size: the vector and its new R strings).
# Strings: BENCH_TWINS_N (default 1e7), as in twins.R.

twins_make_calls <- function() {
  stri <- function(f) if (requireNamespace("stringi", quietly = TRUE)) f else NULL
  list(
    toupper = list(
      twin = function(x) ll_toupper(x),
      base = function(x) toupper(x),
      stringi = stri(function(x) stringi::stri_trans_toupper(x))),
    `substr(x, 3, 12)` = list(
      twin = function(x) ll_substr(x, 3, 12),
      base = function(x) substr(x, 3, 12),
      stringi = stri(function(x) stringi::stri_sub(x, 3, 12))),
    # stringi has no twin of strtrim (its widths are its own): base only.
    `strtrim(x, 12)` = list(
      twin = function(x) ll_strtrim(x, 12),
      base = function(x) strtrim(x, 12),
      stringi = NULL),
    trimws = list(
      twin = function(x) ll_trimws(x),
      base = function(x) trimws(x),
      stringi = stri(function(x) stringi::stri_trim_both(x, "[ \t\r\n]"))),
    `paste0(x, "-", x)` = list(
      twin = function(x) ll_paste0(x, "-", x),
      base = function(x) paste0(x, "-", x),
      stringi = stri(function(x) stringi::stri_paste(x, "-", x))),
    `gsub(fixed = TRUE)` = list(
      twin = function(x) ll_gsub("a", "AA", x, fixed = TRUE),
      base = function(x) gsub("a", "AA", x, fixed = TRUE),
      stringi = stri(function(x) stringi::stri_replace_all_fixed(x, "a", "AA"))),
    `gsub(perl = TRUE)` = list(
      twin = function(x) ll_gsub("([0-9]+)([a-c])", "\\2\\1", x, perl = TRUE),
      base = function(x) gsub("([0-9]+)([a-c])", "\\2\\1", x, perl = TRUE),
      stringi = stri(function(x) stringi::stri_replace_all_regex(x, "([0-9]+)([a-c])", "$2$1")))
  )
}

# Bytes of native memory a twin's result holds: a charpack's payload (on R's heap), a
# charvec's store (in the memory account).
twins_make_result_bytes <- function(f, x) {
  invisible(gc())
  before <- lexiloom_memory()[["bytes"]]
  out <- f(x)
  if (is_charpack(out)) return(as.numeric(length(lexiloom:::charpack_payload(out))))
  lexiloom_memory()[["bytes"]] - before
}

run_twins_make <- function() {
  n <- env_number("BENCH_TWINS_N", 1e7)
  plain <- twins_bench_strings(n, 3L)
  vectors <- list(plain = plain, charpack = as_charpack(plain), charvec = as_charvec(plain))
  calls <- twins_make_calls()
  rows <- list()
  memory <- list()
  for (name in names(calls)) {
    say("twins_make, %s", name)
    call <- calls[[name]]
    want <- call$base(plain)
    stopifnot(identical(call$twin(vectors$charpack), want), identical(call$twin(plain), want))
    base_bytes <- as.numeric(utils::object.size(want))
    want <- NULL
    med <- twins_bench_one(call, vectors, cfg$runs)
    for (cls in c("charpack", "charvec")) {
      for (threads in 1:2) {
        v <- med[[sprintf("%s_%dt", cls, threads)]]
        rows[[length(rows) + 1]] <- data.frame(
          twin = name, variant = sprintf("%s, %d thread%s", cls, threads, if (threads > 1) "s" else ""),
          time = fmt_seconds(v), base_plain = fmt_seconds(med[["base_plain"]]),
          `ratio to base` = fmt_ratio(v / med[["base_plain"]]),
          `ratio to stringi` = if ("stringi_plain" %in% names(med)) fmt_ratio(v / med[["stringi_plain"]]) else "n/a",
          check.names = FALSE)
        if (threads == 2) {
          add_target("twins_make", sprintf("%s on a %s, 2 threads, over base", name, cls),
                     v / med[["base_plain"]], "<=", 0.3)
          if ("stringi_plain" %in% names(med)) {
            add_target("twins_make", sprintf("%s on a %s, 2 threads, over stringi", name, cls),
                       v / med[["stringi_plain"]], "<=", 0.7)
          }
        }
      }
      bytes <- twins_make_result_bytes(call$twin, vectors[[cls]])
      memory[[length(memory) + 1]] <- data.frame(
        twin = name, class = cls, result = sprintf("%.0f MB", bytes / 2^20),
        base = sprintf("%.0f MB", base_bytes / 2^20), ratio = fmt_ratio(bytes / base_bytes))
      add_target("twins_make", sprintf("%s result memory on a %s over base's result", name, cls),
                 bytes / base_bytes, "<=", 0.4)
    }
    if (!identical(lexiloom_info(vectors$charpack)$state, "filled")) stop(name, " materialized the charpack")
    if (!identical(lexiloom_info(vectors$charvec)$state, "store")) stop(name, " materialized the charvec")
  }
  table <- do.call(rbind, rows)
  names(table)[names(table) == "base_plain"] <- "base on the ordinary vector"
  add_section("Base twins that make strings", c(
    sprintf("N = %s strings of 16 to 40 bytes, 10%% with a non-ASCII letter (marked UTF-8), all distinct.", fmt_n(n)),
    "Each twin on a charpack and on a charvec (its result of the same class) with 1 and 2 threads, over",
    "base R's function on the ordinary vector whose R strings already exist, and over stringi's equivalent",
    "on that vector (stri_trans_toupper, stri_sub, stri_trim_both, stri_paste, stri_replace_all_fixed,",
    "stri_replace_all_regex; strtrim has no stringi equivalent that counts widths as R does, so it is",
    "compared with base only).", "",
    md_table(table), "",
    "Memory of the result: the twin's (a charpack's payload; a charvec's store) over utils::object.size()",
    "of base's result (the vector and its new R strings).", "",
    md_table(do.call(rbind, memory))))
}
