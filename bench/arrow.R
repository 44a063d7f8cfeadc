# Workload 6: the Arrow bridge against nanoarrow's own conversion of an ordinary character
# vector. Sourced by run.R, whose helpers (measure, build, new_input, ...) it uses.

run_arrow <- function() {
  if (!requireNamespace("nanoarrow", quietly = TRUE)) stop("the nanoarrow package is not installed")
  to_arrow <- getExportedValue("lexiloom", "lexiloom_to_arrow")
  from_arrow <- getExportedValue("lexiloom", "lexiloom_from_arrow")
  n <- cfg$n
  vectors <- list()
  array <- NULL
  setup <- function(round) {
    input <- new_input(n)
    vectors <<- list(base = build("base", input), charvec = build("charvec", input),
                     charpack = build("charpack_views", input))
    free_input(input)
    array <<- nanoarrow::as_nanoarrow_array(vectors$base)
  }
  teardown <- function(round) {
    vectors <<- list()
    array <<- NULL
  }
  out_variants <- list(
    nanoarrow_as_array = function(round) time_call(function() nanoarrow::as_nanoarrow_array(vectors$base)),
    charpack = function(round) time_call(function() to_arrow(vectors$charpack)),
    charvec = function(round) time_call(function() to_arrow(vectors$charvec)),
    ordinary = function(round) time_call(function() to_arrow(vectors$base))
  )
  # nanoarrow's convert_array() of a string array returns a lazy (ALTREP) vector that makes
  # its R strings when first read; the "materialized" row reads every element once after
  # converting (the read loop is bench_read_base, the driver's plain STRING_ELT loop).
  in_variants <- list(
    nanoarrow_convert_read = function(round) time_call(function() {
      drv("bench_read_base", nanoarrow::convert_array(array))
    }),
    nanoarrow_convert_lazy = function(round) time_call(function() nanoarrow::convert_array(array)),
    charpack = function(round) time_call(function() from_arrow(array)),
    charvec = function(round) time_call(function() from_arrow(array, class = "charvec"))
  )
  say("arrow export, N = %s", fmt_n(n))
  out <- medians(measure(out_variants, cfg$runs, cfg$warmup, setup = setup, teardown = teardown))
  say("arrow import, N = %s", fmt_n(n))
  inn <- medians(measure(in_variants, cfg$runs, cfg$warmup, setup = setup, teardown = teardown))
  add_section("6. Arrow bridge", c(
    sprintf("Export of N = %s strings to a nanoarrow array: nanoarrow's `as_nanoarrow_array(x)` of", fmt_n(n)),
    "an ordinary character vector against `lexiloom_to_arrow()` of a filled charpack (offsets and",
    "bytes taken from its payload; no NA here, so no bitmap is made), of a charvec (offsets and",
    "bytes gathered from its store) and of the same ordinary vector (through its reader).", "",
    md_table(time_table(out, n, "nanoarrow_as_array")), "",
    "Import of that utf8 array: nanoarrow's `convert_array(array)` against `lexiloom_from_arrow()`",
    "into a charpack and into a charvec (bytes checked as UTF-8 and copied once, no R string made).",
    "`convert_array()` gives a lazy vector that makes its R strings on first read: the base row",
    "converts and then reads every element once (a plain `STRING_ELT` loop); the lazy row converts only.", "",
    md_table(time_table(inn, n, "nanoarrow_convert_read"))))
  add_target("arrow", "charpack export / as_nanoarrow_array", out[["charpack"]] / out[["nanoarrow_as_array"]], "<=", 0.05)
  add_target("arrow", "charpack import / convert_array", inn[["charpack"]] / inn[["nanoarrow_convert_read"]], "<=", 0.5)
}
