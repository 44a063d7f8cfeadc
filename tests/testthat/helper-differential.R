# The differential test's table of common base R functions, and its runner.
#
# Every function runs on an ordinary character vector, on its charvec and its charpack, and
# on each of those after materialization; all five outcomes (value, encodings, warnings,
# error) must be identical. For the two lazy classes the runner also records whether the
# call left the input lazy (charvec still in its store, charpack still filled) or
# materialized it. `lazy` below holds what R 4.2 does; `since` holds later R versions'
# changes, as list("4.6" = c(charvec = "stays lazy")). The R user's guide's table
# (docs/user-guide.md) is rendered from this data by differential_table(): the test checks
# that the guide holds exactly that, and tools/user-guide-table.R rewrites it.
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

lazy_both <- c(charvec = "stays lazy", charpack = "stays lazy")
lazy_charvec <- c(charvec = "stays lazy", charpack = "materializes")
eager <- c(charvec = "materializes", charpack = "materializes")

# name, what it calls, and what it does to each class on R 4.2. The access column of the
# guide says how the function reaches the strings.
differential_cases <- list(
  list(name = "length(x)", f = function(x) length(x), lazy = lazy_both),
  list(name = "x[i]", f = function(x) x[c(6, 1, 2)], lazy = lazy_both),
  list(name = "head(x), tail(x)", f = function(x) list(head(x, 3), tail(x, 2)), lazy = lazy_both),
  list(name = "x[[i]]", f = function(x) x[[4]], lazy = lazy_charvec),
  list(name = "rev(x)", f = function(x) rev(x), lazy = lazy_both),
  list(name = "c(x, \"z\")", f = function(x) c(x, "z"), lazy = lazy_charvec),
  list(name = "unlist(list(x, x))", f = function(x) unlist(list(x, x)), lazy = lazy_charvec),
  list(name = "as.character(x)", f = function(x) as.character(x), lazy = lazy_charvec),
  list(name = "is.na(x)", f = function(x) is.na(x), lazy = lazy_charvec),
  list(name = "anyNA(x)", f = function(x) anyNA(x), lazy = lazy_charvec),
  list(name = "nzchar(x)", f = function(x) nzchar(x), lazy = lazy_charvec),
  list(name = "nchar(x)", f = function(x) nchar(x, type = "bytes"), lazy = lazy_charvec),
  list(name = "x == \"apple\"", f = function(x) x == "apple", lazy = lazy_charvec),
  list(name = "which(x == \"apple\")", f = function(x) which(x == "apple"), lazy = lazy_charvec),
  list(name = "identical(x, y)", f = function(x) identical(x, differential_strings()),
       lazy = lazy_charvec),
  list(name = "paste(x, \"!\")", f = function(x) paste(x, "!"), lazy = lazy_charvec),
  list(name = "paste0(x, collapse = \";\")", f = function(x) paste0(x, collapse = ";"),
       lazy = lazy_charvec),
  list(name = "sprintf(\"<%s>\", x)", f = function(x) sprintf("<%s>", x), lazy = lazy_charvec),
  list(name = "toupper(x), tolower(x)", f = function(x) list(toupper(x), tolower(x)),
       lazy = lazy_charvec),
  list(name = "trimws(x)", f = function(x) trimws(x), lazy = lazy_charvec),
  list(name = "substr(x, 1, 3)", f = function(x) substr(x, 1, 3), lazy = lazy_charvec),
  list(name = "startsWith(x, \"a\")", f = function(x) startsWith(x, "a"), lazy = lazy_charvec),
  list(name = "grepl(\"an\", x)", f = function(x) grepl("an", x), lazy = lazy_charvec),
  list(name = "grepl(\"an\", x, fixed = TRUE)", f = function(x) grepl("an", x, fixed = TRUE),
       lazy = lazy_charvec),
  list(name = "sub(), gsub()", f = function(x) list(sub("a", "A", x), gsub("a", "A", x)),
       lazy = lazy_charvec),
  list(name = "regmatches(x, regexpr())", f = function(x) regmatches(x, regexpr("[a-z]+", x)),
       lazy = lazy_charvec),
  list(name = "strsplit(x, \"\")", f = function(x) strsplit(x, ""), lazy = lazy_charvec),
  list(name = "format(x)", f = function(x) format(x), lazy = lazy_both),
  list(name = "encodeString(x)", f = function(x) encodeString(x), lazy = lazy_both),
  list(name = "Encoding(x)", f = function(x) Encoding(x), lazy = lazy_charvec),
  list(name = "enc2utf8(x), enc2native(x)", f = function(x) list(enc2utf8(x), enc2native(x)),
       lazy = lazy_charvec),
  list(name = "iconv(x, \"UTF-8\", \"ASCII\", sub = \"?\")",
       f = function(x) iconv(x, "UTF-8", "ASCII", sub = "?"), lazy = lazy_charvec),
  list(name = "vapply(x, f, \"\")", f = function(x) vapply(x, toupper, ""), lazy = lazy_charvec),
  list(name = "match(x, table)", f = function(x) match(x, c("banana split ", "apple", NA)),
       lazy = lazy_both),
  list(name = "x %in% table", f = function(x) x %in% c("apple", ""), lazy = lazy_both),
  list(name = "unique(x)", f = function(x) unique(x), lazy = lazy_charvec),
  list(name = "duplicated(x)", f = function(x) duplicated(x), lazy = lazy_charvec),
  list(name = "table(x)", f = function(x) table(x, useNA = "ifany"), lazy = lazy_charvec),
  list(name = "sort(x)", f = function(x) sort(x), lazy = lazy_charvec),
  list(name = "sort(x, method = \"radix\")", f = function(x) sort(x, method = "radix"),
       lazy = eager),
  list(name = "order(x)", f = function(x) order(x), lazy = eager),
  list(name = "rank(x)", f = function(x) rank(x, ties.method = "first"), lazy = lazy_charvec),
  list(name = "factor(x), as.factor(x)", f = function(x) list(factor(x), as.factor(x)),
       lazy = lazy_charvec),
  list(name = "data.frame(x)", f = function(x) data.frame(x = x), lazy = lazy_charvec),
  list(name = "saveRDS() / readRDS()",
       f = differential_round_trip(function(x, p) saveRDS(x, p), readRDS), lazy = lazy_both),
  list(name = "serialize(x, NULL) (version 3)",
       f = function(x) unserialize(serialize(x, NULL, version = 3)), lazy = lazy_both),
  list(name = "serialize(x, NULL, version = 2)",
       f = function(x) unserialize(serialize(x, NULL, version = 2)), lazy = lazy_charvec),
  list(name = "dput() / dget()", f = differential_round_trip(function(x, p) dput(x, p), dget),
       lazy = eager)
)

# What a case is expected to do to each class on R version `version` (a string).
differential_expected <- function(case, version = as.character(getRversion())) {
  lazy <- case$lazy
  for (since in names(case$since)) {
    if (package_version(version) >= package_version(since)) {
      lazy[names(case$since[[since]])] <- case$since[[since]]
    }
  }
  lazy
}

# Everything about a call's outcome that must not depend on the class of its input.
differential_outcome <- function(f, x) {
  warnings <- character()
  value <- withCallingHandlers(
    tryCatch(f(x), error = function(e) structure(conditionMessage(e), class = "failed")),
    warning = function(w) {
      warnings <<- c(warnings, conditionMessage(w))
      invokeRestart("muffleWarning")
    }
  )
  encodings <- rapply(list(value), Encoding, classes = "character", how = "unlist")
  # Results are compared as ordinary objects: a lazy result (a subset, a round trip) must
  # hold the same elements as the ordinary one.
  if (is.character(value)) value <- value[seq_along(value)]
  list(value = value, encodings = encodings, warnings = warnings)
}

# Runs every case on the five forms of the strings. Returns one row per case: whether all
# outcomes agreed (and which form differed first), and the state each lazy class was left in.
differential_run <- function() {
  forms <- list(
    ordinary = function(s) s,
    charvec = function(s) lexiloom::as_charvec(s),
    charpack = function(s) lexiloom::as_charpack(s),
    charvec_materialized = function(s) lexiloom::lexiloom_materialize(lexiloom::as_charvec(s)),
    charpack_materialized = function(s) lexiloom::lexiloom_materialize(lexiloom::as_charpack(s))
  )
  lazy_state <- c(charvec = "store", charpack = "filled")
  rows <- lapply(differential_cases, function(case) {
    reference <- differential_outcome(case$f, differential_strings())
    differs <- character()
    observed <- c(charvec = NA_character_, charpack = NA_character_)
    for (form in names(forms)[-1]) {
      x <- forms[[form]](differential_strings())
      outcome <- differential_outcome(case$f, x)
      if (form %in% names(lazy_state)) {
        state <- lexiloom::lexiloom_info(x)$state
        observed[[form]] <- if (identical(state, lazy_state[[form]])) "stays lazy" else
          "materializes"
      }
      if (!identical(outcome, reference)) differs <- c(differs, form)
    }
    data.frame(name = case$name, differs = paste(differs, collapse = ", "),
               charvec = observed[["charvec"]], charpack = observed[["charpack"]])
  })
  do.call(rbind, rows)
}

# The guide's materialization table, in markdown, for R version `version`.
differential_table <- function() {
  cell <- function(case, class) {
    text <- case$lazy[[class]]
    for (since in names(case$since)) {
      later <- case$since[[since]][class]
      if (!is.na(later)) text <- sprintf("%s (R >= %s: %s)", text, since, later)
    }
    text
  }
  rows <- vapply(differential_cases, function(case) {
    sprintf("| `%s` | %s | %s |", case$name, cell(case, "charvec"), cell(case, "charpack"))
  }, "")
  c("| base R call | charvec | charpack |", "|---|---|---|", rows)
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
