# The differential test's table of common base R functions, and its runner.
#
# Every function runs on an ordinary character vector, on its charvec and its charpack, and
# on each of those after materialization; all five outcomes (value, encodings, warnings,
# error) must be identical. For the two lazy classes the runner also records how the call
# reached the strings of its input, which decides whether the input stays lazy:
#   "none"      not at all (length, subsetting by position, serialization): both stay lazy;
#   "copy"      through a copy that R makes of the input first (tracemem() sees it): the
#               input stays lazy, the copy makes its R strings;
#   "elements"  element by element: a charvec stays lazy, a charpack materializes;
#   "array"     the whole array of strings at once: both materialize.
# `access` below holds what R 4.2 does; `since` holds later R versions' changes, as
# list("4.6" = "none"). The R user's guide's table (vignettes/user-guide.Rmd) is rendered from
# this data by differential_table(): the test checks that the guide holds exactly that,
# and tools/user-guide-table.R rewrites it.
#
# This file is also sourced on its own by child R processes (one per locale) and by
# tools/user-guide-table.R, so it uses nothing from the rest of the test suite.

# The strings: ASCII, NA, "", UTF-8, Latin-1 and a repeat (for unique, match, table).
differential_strings <- function() {
  latin1 <- iconv("caf\u00e9", "UTF-8", "latin1")
  c("apple", NA, "", enc2utf8("\u00fcn\u00efc\u00f6d\u00e9"), latin1, "banana split ",
    "apple")
}

differential_round_trip <- function(write, read) {
  function(x) {
    path <- tempfile()
    on.exit(unlink(path))
    write(x, path)
    read(path)
  }
}

# What each kind of access does to the two lazy classes, and how the guide says it.
differential_access <- list(
  none = list(charvec = "stays lazy", charpack = "stays lazy", text = "not at all"),
  copy = list(charvec = "stays lazy", charpack = "stays lazy", text = "on a copy"),
  elements = list(charvec = "stays lazy", charpack = "materializes",
                  text = "element by element"),
  array = list(charvec = "materializes", charpack = "materializes", text = "whole array")
)

# Call, what it runs, and how it reaches the strings on R 4.2.
differential_cases <- list(
  list(name = "length(x)", f = function(x) length(x), access = "none"),
  list(name = "x[i]", f = function(x) x[c(6, 1, 2)], access = "none"),
  list(name = "head(x), tail(x)", f = function(x) list(head(x, 3), tail(x, 2)), access = "none"),
  list(name = "x[[i]]", f = function(x) x[[4]], access = "elements"),
  list(name = "rev(x)", f = function(x) rev(x), access = "none"),
  list(name = "c(x, \"z\")", f = function(x) c(x, "z"), access = "elements"),
  list(name = "unlist(list(x, x))", f = function(x) unlist(list(x, x)), access = "elements"),
  list(name = "as.character(x)", f = function(x) as.character(x), access = "none"),
  list(name = "is.na(x)", f = function(x) is.na(x), access = "elements"),
  list(name = "anyNA(x)", f = function(x) anyNA(x), access = "elements"),
  list(name = "nzchar(x)", f = function(x) nzchar(x), access = "elements"),
  list(name = "nchar(x)", f = function(x) nchar(x, type = "bytes"), access = "elements"),
  list(name = "x == \"apple\"", f = function(x) x == "apple", access = "elements"),
  list(name = "which(x == \"apple\")", f = function(x) which(x == "apple"), access = "elements"),
  list(name = "identical(x, y)", f = function(x) identical(x, differential_strings()),
       access = "elements"),
  list(name = "paste(x, \"!\")", f = function(x) paste(x, "!"), access = "elements"),
  list(name = "paste0(x, collapse = \";\")", f = function(x) paste0(x, collapse = ";"),
       access = "elements"),
  list(name = "sprintf(\"<%s>\", x)", f = function(x) sprintf("<%s>", x), access = "elements"),
  list(name = "toupper(x), tolower(x)", f = function(x) list(toupper(x), tolower(x)),
       access = "elements"),
  list(name = "trimws(x)", f = function(x) trimws(x), access = "elements"),
  list(name = "substr(x, 1, 3)", f = function(x) substr(x, 1, 3), access = "elements"),
  list(name = "startsWith(x, \"a\")", f = function(x) startsWith(x, "a"), access = "elements"),
  list(name = "grepl(\"an\", x)", f = function(x) grepl("an", x), access = "elements"),
  list(name = "grepl(\"an\", x, fixed = TRUE)", f = function(x) grepl("an", x, fixed = TRUE),
       access = "elements"),
  list(name = "sub(), gsub()", f = function(x) list(sub("a", "A", x), gsub("a", "A", x)),
       access = "elements"),
  list(name = "regmatches(x, regexpr())", f = function(x) regmatches(x, regexpr("[a-z]+", x)),
       access = "elements"),
  list(name = "strsplit(x, \"\")", f = function(x) strsplit(x, ""), access = "elements"),
  list(name = "format(x)", f = function(x) format(x), access = "copy"),
  list(name = "encodeString(x)", f = function(x) encodeString(x), access = "copy"),
  list(name = "Encoding(x)", f = function(x) Encoding(x), access = "elements"),
  list(name = "enc2utf8(x), enc2native(x)", f = function(x) list(enc2utf8(x), enc2native(x)),
       access = "elements"),
  list(name = "iconv(x, \"UTF-8\", \"ASCII\", sub = \"?\")",
       f = function(x) iconv(x, "UTF-8", "ASCII", sub = "?"), access = "elements"),
  list(name = "vapply(x, f, \"\")", f = function(x) vapply(x, toupper, ""), access = "elements"),
  list(name = "match(x, table)", f = function(x) match(x, c("banana split ", "apple", NA)),
       access = "copy"),
  list(name = "x %in% table", f = function(x) x %in% c("apple", ""), access = "copy"),
  list(name = "unique(x)", f = function(x) unique(x), access = "elements"),
  list(name = "duplicated(x)", f = function(x) duplicated(x), access = "elements"),
  list(name = "table(x)", f = function(x) table(x, useNA = "ifany"), access = "elements"),
  list(name = "sort(x)", f = function(x) sort(x), access = "elements"),
  list(name = "sort(x, method = \"radix\")", f = function(x) sort(x, method = "radix"),
       access = "array"),
  list(name = "order(x)", f = function(x) order(x), access = "array"),
  list(name = "rank(x)", f = function(x) rank(x, ties.method = "first"), access = "elements"),
  list(name = "factor(x), as.factor(x)", f = function(x) list(factor(x), as.factor(x)),
       access = "elements"),
  list(name = "data.frame(x)", f = function(x) data.frame(x = x), access = "none"),
  list(name = "saveRDS() / readRDS()",
       f = differential_round_trip(function(x, p) saveRDS(x, p), readRDS), access = "none"),
  list(name = "serialize(x, NULL) (version 3)",
       f = function(x) unserialize(serialize(x, NULL, version = 3)), access = "none"),
  list(name = "serialize(x, NULL, version = 2)",
       f = function(x) unserialize(serialize(x, NULL, version = 2)), access = "elements"),
  list(name = "dput() / dget()", f = differential_round_trip(function(x, p) dput(x, p), dget),
       access = "array")
)

# How a case is expected to reach the strings on R version `version` (a string).
differential_expected <- function(case, version = as.character(getRversion())) {
  access <- case$access
  for (since in names(case$since)) {
    if (package_version(version) >= package_version(since)) access <- case$since[[since]]
  }
  access
}

# Runs f(x) and returns everything about the outcome that must not depend on the class of
# x, and separately what the call did to x: its state and whether R copied it. Both are
# taken before anything reads the result, which may share x (data.frame(x), as.character).
differential_outcome <- function(f, x) {
  warnings <- character()
  traced <- !is.na(lexiloom::lexiloom_info(x)$class) && differential_can_trace()
  if (traced) tracemem(x)
  trace <- utils::capture.output(value <- withCallingHandlers(
    tryCatch(f(x), error = function(e) structure(conditionMessage(e), class = "failed")),
    warning = function(w) {
      warnings <<- c(warnings, conditionMessage(w))
      invokeRestart("muffleWarning")
    }
  ))
  if (traced) untracemem(x)
  effect <- list(state = lexiloom::lexiloom_info(x)$state,
                 copied = any(grepl("^tracemem\\[", trace)))
  encodings <- rapply(list(value), Encoding, classes = "character", how = "unlist")
  # Results are compared as ordinary objects: a lazy result (a subset, a round trip) must
  # hold the same elements as the ordinary one.
  if (is.character(value)) value <- value[seq_along(value)]
  list(outcome = list(value = value, encodings = encodings, warnings = warnings),
       effect = effect)
}

# tracemem() exists only in R built with memory profiling (the default build).
differential_can_trace <- function() {
  !inherits(try(untracemem(tracemem(letters)), silent = TRUE), "try-error")
}

# The access that a charvec's and a charpack's effects show (see the top of this file).
differential_classify <- function(charvec, charpack) {
  lazy <- c(charvec$state == "store", charpack$state == "filled")
  if (all(lazy)) return(if (charvec$copied || charpack$copied) "copy" else "none")
  if (lazy[[1]] && !lazy[[2]]) return("elements")
  if (!any(lazy)) return("array")
  sprintf("charvec %s, charpack %s", charvec$state, charpack$state)
}

# Runs every case on the five forms of the strings. Returns one row per case: which forms'
# outcomes differed from the ordinary vector's (none, when all is well), and the access
# that the lazy forms showed.
differential_run <- function() {
  forms <- list(
    charvec = function(s) lexiloom::as_charvec(s),
    charpack = function(s) lexiloom::as_charpack(s),
    charvec_materialized = function(s) lexiloom::lexiloom_materialize(lexiloom::as_charvec(s)),
    charpack_materialized = function(s) lexiloom::lexiloom_materialize(lexiloom::as_charpack(s))
  )
  rows <- lapply(differential_cases, function(case) {
    reference <- differential_outcome(case$f, differential_strings())$outcome
    runs <- lapply(forms, function(make) differential_outcome(case$f, make(differential_strings())))
    same <- vapply(runs, function(run) identical(run$outcome, reference), logical(1))
    data.frame(name = case$name, differs = paste(names(forms)[!same], collapse = ", "),
               access = differential_classify(runs$charvec$effect, runs$charpack$effect))
  })
  do.call(rbind, rows)
}

# The guide's materialization table, in markdown.
differential_table <- function() {
  cell <- function(case, field) {
    text <- differential_access[[case$access]][[field]]
    for (since in names(case$since)) {
      later <- differential_access[[case$since[[since]]]][[field]]
      if (!identical(later, text)) text <- sprintf("%s (R >= %s: %s)", text, since, later)
    }
    text
  }
  rows <- vapply(differential_cases, function(case) {
    sprintf("| `%s` | %s | %s | %s |", case$name, cell(case, "text"), cell(case, "charvec"),
            cell(case, "charpack"))
  }, "")
  c("| base R call | reads the strings | charvec | charpack |", "|---|---|---|---|", rows)
}

differential_table_start <- "<!-- materialization table: generated from tests/testthat/helper-differential.R by tools/user-guide-table.R -->"
differential_table_end <- "<!-- end of materialization table -->"

# The lines of the guide between the two markers, or NULL when the guide has no table.
differential_table_in_guide <- function(lines) {
  start <- match(differential_table_start, lines)
  end <- match(differential_table_end, lines)
  if (is.na(start) || is.na(end) || end <= start) return(NULL)
  lines[seq.int(start + 1L, end - 1L)]
}
