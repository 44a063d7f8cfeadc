# The base twins' differential runner: every twin against its base function.
#
# A case names the twin, its base function and how both are called (`call(f, x)`, with f
# the twin or base's function and x the input). Every case runs over every input
# (twins_inputs()) in every form (twins_forms): the twin's outcome on the form must be
# identical to base's outcome on the ordinary vector: value and attributes, the encoding
# marks of any strings, warnings and the error (condition class and message).
#
# The scanning twins' cases are twins_scan_cases, the hashing and ordering twins' are
# twins_hash_cases; twins_cases is both.
#
# This file is also sourced on its own by child R processes (one per locale, see
# twins_in_locale() in test-twins-scan.R), so it uses nothing from the rest of the suite
# and its source holds only ASCII (escapes make the other bytes).

# ---- Inputs ---------------------------------------------------------------------------

twins_latin1 <- function(s) {
  x <- iconv(s, "UTF-8", "latin1")
  Encoding(x) <- "latin1"
  x
}

twins_mark <- function(x, encoding) {
  Encoding(x) <- encoding
  x
}

# Named character vectors. Every input also appears with its elements reversed in the
# subset forms, so cases see each input as a plain vector, a lazy one and a lazy subset.
twins_inputs <- function() {
  ascii <- c("apple", "banana split", "", "Ab", "cherry pie", "an", "b")
  utf8 <- enc2utf8(c("d\u00e9j\u00e0 vu", "\u00fcber", "na\u00efve an", "\U0001f600x", "a",
                     "\u00e9", "caf\u00e9"))
  latin1 <- c(twins_latin1(c("caf\u00e9", "\u00e9t\u00e9 an", "\u00e9")),
              twins_mark(c("\x80 euro", "\x81 undefined", "a\x9fb"), "latin1"))
  bytes <- c(twins_mark(c("caf\xe9", "a\xffb", "\xe9"), "bytes"), "an ascii one")
  invalid <- c("a\xffb", "\xc0\xaf", "ok an", "\xed\xa0\x80", "\xf4\x90\x80\x80",
               "\xf8\x88\x80\x80\x80", "\xe2\x82", "caf\xc3\xa9")
  long <- c(strrep(enc2utf8("ab\u00e9 "), 20000), strrep("an", 40000), "x")
  set.seed(20)
  pool <- c(ascii, utf8, latin1, NA, "")
  list(
    ascii = ascii,
    utf8 = utf8,
    latin1 = latin1,
    bytes = bytes,
    na = c(NA, "a", NA, "", "ab"),
    empty = c("", "", "x", ""),
    long = long,
    invalid = invalid,
    mixed = c(ascii, NA, utf8, latin1, ""),
    zero = character(0),
    one = "banana",
    named = c(first = "an", second = NA, third = "b\u00e9"),
    matrix = matrix(c("a", NA, "bb", "\u00e9", "", "an"), 2,
                    dimnames = list(c("r1", "r2"), c("x", "y", "z"))),
    many = sample(pool, 1e5, replace = TRUE)
  )
}

# ---- Forms ----------------------------------------------------------------------------

# Each form makes a vector holding the same strings as s, with s's attributes.
twins_forms <- list(
  plain = function(s) s,
  charvec = function(s) twins_same_attributes(lexiloom::as_charvec(unname_all(s)), s),
  charpack = function(s) twins_same_attributes(lexiloom::as_charpack(unname_all(s)), s),
  charvec_subset = function(s) {
    twins_same_attributes(lexiloom::as_charvec(rev(unname_all(s)))[rev(seq_along(s))], s)
  },
  charpack_subset = function(s) {
    twins_same_attributes(lexiloom::as_charpack(rev(unname_all(s)))[rev(seq_along(s))], s)
  },
  materialized = function(s) {
    twins_same_attributes(lexiloom::lexiloom_materialize(lexiloom::as_charpack(unname_all(s))),
                          s)
  }
)

unname_all <- function(s) {
  attributes(s) <- NULL
  s
}

twins_same_attributes <- function(x, s) {
  if (!is.null(attributes(s))) attributes(x) <- attributes(s)
  x
}

# ---- Cases ----------------------------------------------------------------------------

twins_case <- function(name, twin, base, call) {
  list(name = name, twin = twin, base = base, call = call)
}

twins_scan_cases <- list(
  twins_case("is.na(x)", "ll_is.na", "is.na", function(f, x) f(x)),
  twins_case("nzchar(x)", "ll_nzchar", "nzchar", function(f, x) f(x)),
  twins_case("nzchar(x, keepNA = TRUE)", "ll_nzchar", "nzchar",
             function(f, x) f(x, keepNA = TRUE)),
  twins_case("nchar(x)", "ll_nchar", "nchar", function(f, x) f(x)),
  twins_case("nchar(x, \"bytes\")", "ll_nchar", "nchar", function(f, x) f(x, "bytes")),
  twins_case("nchar(x, \"c\", allowNA = TRUE)", "ll_nchar", "nchar",
             function(f, x) f(x, "c", allowNA = TRUE)),
  twins_case("nchar(x, keepNA = FALSE)", "ll_nchar", "nchar",
             function(f, x) f(x, keepNA = FALSE)),
  twins_case("nchar(x, \"bytes\", keepNA = FALSE)", "ll_nchar", "nchar",
             function(f, x) f(x, "bytes", keepNA = FALSE)),
  twins_case("nchar(x, \"\")", "ll_nchar", "nchar", function(f, x) f(x, "")),
  twins_case("startsWith(x, ascii)", "ll_startsWith", "startsWith", function(f, x) f(x, "a")),
  twins_case("endsWith(x, ascii)", "ll_endsWith", "endsWith", function(f, x) f(x, "an")),
  twins_case("startsWith(x, utf8)", "ll_startsWith", "startsWith",
             function(f, x) f(x, "\u00e9")),
  twins_case("endsWith(x, utf8)", "ll_endsWith", "endsWith", function(f, x) f(x, "caf\u00e9")),
  twins_case("startsWith(x, latin1)", "ll_startsWith", "startsWith",
             function(f, x) f(x, twins_mark("\x80", "latin1"))),
  twins_case("endsWith(x, native)", "ll_endsWith", "endsWith", function(f, x) f(x, "\xe9")),
  twins_case("startsWith(x, bytes)", "ll_startsWith", "startsWith",
             function(f, x) f(x, twins_mark("caf\xe9", "bytes"))),
  twins_case("startsWith(x, NA)", "ll_startsWith", "startsWith",
             function(f, x) f(x, NA_character_)),
  twins_case("startsWith(x, three)", "ll_startsWith", "startsWith",
             function(f, x) f(x, c("a", "\u00e9", NA))),
  twins_case("endsWith(x, two ascii)", "ll_endsWith", "endsWith",
             function(f, x) f(x, c("b", ""))),
  twins_case("startsWith(x, character())", "ll_startsWith", "startsWith",
             function(f, x) f(x, character())),
  twins_case("startsWith(prefix, x)", "ll_startsWith", "startsWith",
             function(f, x) f(c("apple", "\u00e9t\u00e9", NA), x)),
  twins_case("startsWith(x, 1)", "ll_startsWith", "startsWith", function(f, x) f(x, 1)),
  twins_case("grepl(ascii, x, fixed)", "ll_grepl", "grepl",
             function(f, x) f("an", x, fixed = TRUE)),
  twins_case("grepl(\"\", x, fixed)", "ll_grepl", "grepl", function(f, x) f("", x, fixed = TRUE)),
  twins_case("grepl(utf8, x, fixed)", "ll_grepl", "grepl",
             function(f, x) f("\u00e9", x, fixed = TRUE)),
  twins_case("grepl(latin1, x, fixed)", "ll_grepl", "grepl",
             function(f, x) f(twins_latin1("\u00e9"), x, fixed = TRUE)),
  twins_case("grepl(native, x, fixed)", "ll_grepl", "grepl",
             function(f, x) f("\xe9", x, fixed = TRUE)),
  twins_case("grepl(bytes, x, fixed)", "ll_grepl", "grepl",
             function(f, x) f(twins_mark("\xe9", "bytes"), x, fixed = TRUE)),
  twins_case("grepl(x, fixed, ignore.case, perl)", "ll_grepl", "grepl",
             function(f, x) f("AN", x, ignore.case = TRUE, perl = TRUE, fixed = TRUE)),
  twins_case("grepl(x, fixed, useBytes)", "ll_grepl", "grepl",
             function(f, x) f("\u00e9", x, fixed = TRUE, useBytes = TRUE)),
  twins_case("grepl(ascii, x, perl)", "ll_grepl", "grepl",
             function(f, x) f("^a|e$", x, perl = TRUE)),
  twins_case("grepl(classes, x, perl)", "ll_grepl", "grepl",
             function(f, x) f("[[:alpha:]]+\\s\\w|\\b\\d", x, perl = TRUE)),
  twins_case("grepl(utf8, x, perl)", "ll_grepl", "grepl",
             function(f, x) f("\\w\u00e9|.\u00e0", x, perl = TRUE)),
  twins_case("grepl(x, perl, ignore.case)", "ll_grepl", "grepl",
             function(f, x) f("CAF\u00c9|^A", x, perl = TRUE, ignore.case = TRUE)),
  twins_case("grepl(native, x, perl)", "ll_grepl", "grepl",
             function(f, x) f("\xe9", x, perl = TRUE)),
  twins_case("grepl(x, perl, useBytes)", "ll_grepl", "grepl",
             function(f, x) f("^.{3}$", x, perl = TRUE, useBytes = TRUE)),
  twins_case("grepl(bad, x, perl)", "ll_grepl", "grepl", function(f, x) f("a{2,1}(", x, perl = TRUE)),
  twins_case("grepl(NA, x)", "ll_grepl", "grepl", function(f, x) f(NA, x, fixed = TRUE)),
  twins_case("grepl(two, x, perl)", "ll_grepl", "grepl",
             function(f, x) f(c("b", "a"), x, perl = TRUE)),
  twins_case("grepl(none, x)", "ll_grepl", "grepl", function(f, x) f(character(), x, fixed = TRUE)),
  twins_case("grepl(x, factor(x))", "ll_grepl", "grepl",
             function(f, x) f("a", factor(x), fixed = TRUE)),
  twins_case("grepl(x, number)", "ll_grepl", "grepl",
             function(f, x) f("1", seq_along(x), perl = TRUE))
)

# The table match() and %in% look values up in: ASCII, UTF-8, Latin-1, NA and "", some of
# them in the inputs.
twins_match_table <- function() {
  c("apple", NA, enc2utf8("caf\u00e9"), twins_latin1("\u00e9"), "an", "", "a")
}

twins_hash_cases <- list(
  twins_case("match(x, table)", "ll_match", "match", function(f, x) f(x, twins_match_table())),
  twins_case("match(table, x, nomatch = 0L)", "ll_match", "match",
             function(f, x) f(twins_match_table(), x, nomatch = 0L)),
  # One incomparable value: base's removal of a second one can stop at the first's slot
  # when their addresses collide in its table, so base's answer then depends on addresses.
  twins_case("match(x, x, incomparables = \"\")", "ll_match", "match",
             function(f, x) f(x, x, incomparables = "")),
  twins_case("match(x[2], x)", "ll_match", "match", function(f, x) f(x[2], x)),
  twins_case("x %in% table", "%ll_in%", "%in%", function(f, x) f(x, twins_match_table())),
  twins_case("duplicated(x)", "ll_duplicated", "duplicated", function(f, x) f(x)),
  twins_case("duplicated(x, incomparables = \"\", fromLast = TRUE)", "ll_duplicated",
             "duplicated", function(f, x) f(x, incomparables = "", fromLast = TRUE)),
  twins_case("anyDuplicated(x)", "ll_anyDuplicated", "anyDuplicated", function(f, x) f(x)),
  twins_case("anyDuplicated(x, fromLast = TRUE)", "ll_anyDuplicated", "anyDuplicated",
             function(f, x) f(x, fromLast = TRUE)),
  twins_case("unique(x)", "ll_unique", "unique", function(f, x) f(x)),
  twins_case("unique(x, fromLast = TRUE)", "ll_unique", "unique",
             function(f, x) f(x, fromLast = TRUE)),
  twins_case("table(x)", "ll_table", "table", function(f, x) f(x)),
  twins_case("table(x, useNA = \"ifany\")", "ll_table", "table",
             function(f, x) f(x, useNA = "ifany")),
  twins_case("factor(x)", "ll_factor", "factor", function(f, x) f(x)),
  twins_case("factor(x, exclude = NULL, ordered = TRUE)", "ll_factor", "factor",
             function(f, x) f(x, exclude = NULL, ordered = TRUE)),
  twins_case("factor(x, labels = \"L\")", "ll_factor", "factor",
             function(f, x) f(x, labels = "L")),
  twins_case("order(x, method = \"radix\")", "ll_order", "order",
             function(f, x) f(x, method = "radix")),
  twins_case("order(x, na.last = FALSE, decreasing = TRUE, method = \"radix\")", "ll_order",
             "order", function(f, x) f(x, na.last = FALSE, decreasing = TRUE, method = "radix")),
  twins_case("order(x, na.last = NA, method = \"radix\")", "ll_order", "order",
             function(f, x) f(x, na.last = NA, method = "radix")),
  twins_case("sort(x, method = \"radix\")", "ll_sort", "sort",
             function(f, x) f(x, method = "radix")),
  twins_case("sort(x, TRUE, na.last = TRUE, method = \"radix\")", "ll_sort", "sort",
             function(f, x) f(x, TRUE, na.last = TRUE, method = "radix")),
  twins_case("sort(x, method = \"radix\", index.return = TRUE)", "ll_sort", "sort",
             function(f, x) f(x, method = "radix", index.return = TRUE))
)

twins_cases <- c(twins_scan_cases, twins_hash_cases)

# ---- Long columns for the hash tables --------------------------------------------------

# A column long enough for two partitions, mostly distinct (each partition then keys its
# share into a table of its own), with keys of every class at every length from 0 to about
# 100 bytes: ASCII, UTF-8 with a non-ASCII letter at any byte, unmarked text with an
# invalid byte, and either the Latin-1 and unmarked forms of UTF-8 elements (equal to them
# by translation) or, with `bytes`, Latin-1 and "bytes" strings of their own (base then
# compares strings as they are); some NA and "", and a quarter of it again, shuffled in.
twins_hash_wide <- function(n, seed, bytes = FALSE) {
  set.seed(seed)
  i <- seq_len(n)
  s <- paste0(sprintf("%x", i), substring(strrep("abcdefghij", 10), 1, i %% 97))
  at <- i %% nchar(s)
  accented <- enc2utf8(paste0(substr(s, 1, at), "\u00e9", substring(s, at + 1)))
  group <- i %% 5
  s[group == 1] <- accented[group == 1]
  if (bytes) {
    s[group == 2] <- twins_latin1(paste0("L", accented[group == 2]))
    s[group == 3] <- twins_mark(paste0("B", accented[group == 3]), "bytes")
  } else {
    s[group == 2] <- twins_latin1(accented[which(group == 2) - 1L])
    s[group == 3] <- twins_mark(accented[which(group == 3) - 2L], "unknown")
  }
  s[group == 4] <- paste0(s[group == 4], "\xff")
  s[i %% 1000 == 0] <- NA
  s[i %% 1500 == 7] <- ""
  x <- c(s, s[sample.int(n, n %/% 4)])
  x[sample.int(length(x))]
}

twins_hash_wide_inputs <- function() {
  list(wide = twins_hash_wide(40000, 1), wide_bytes = twins_hash_wide(40000, 2, bytes = TRUE))
}

# k distinct strings, half of them ASCII and UTF-8 elements of twins_hash_wide(40000, 1):
# k below 4096 gives a table small enough to be spread for its lookups, 4096 one that is
# not. Its Latin-1 and unmarked elements stay out: beside a "bytes" column base hashes
# strings by address, and then takes the Latin-1 and UTF-8 forms of one text as equal only
# when their addresses meet in its table, so its answer would change between processes.
twins_hash_wide_table <- function(k) {
  pool <- unique(twins_hash_wide(40000, 1))
  pool <- pool[is.na(pool) | Encoding(pool) == "UTF-8" | !grepl("[^ -~]", pool, useBytes = TRUE)]
  c(utils::head(pool, k %/% 2), sprintf("absent %d", seq_len(k - k %/% 2)))
}

twins_hash_wide_cases <- list(
  twins_case("duplicated(x)", "ll_duplicated", "duplicated", function(f, x) f(x)),
  twins_case("duplicated(x, fromLast = TRUE)", "ll_duplicated", "duplicated",
             function(f, x) f(x, fromLast = TRUE)),
  twins_case("anyDuplicated(x)", "ll_anyDuplicated", "anyDuplicated", function(f, x) f(x)),
  twins_case("unique(x)", "ll_unique", "unique", function(f, x) f(x)),
  twins_case("match(x, 4095 strings)", "ll_match", "match",
             function(f, x) f(x, twins_hash_wide_table(4095))),
  twins_case("match(x, 4096 strings)", "ll_match", "match",
             function(f, x) f(x, twins_hash_wide_table(4096))),
  twins_case("x %in% 4095 strings", "%ll_in%", "%in%",
             function(f, x) f(x, twins_hash_wide_table(4095))),
  twins_case("match(4096 strings, x)", "ll_match", "match",
             function(f, x) f(twins_hash_wide_table(4096), x))
)

# ---- Running --------------------------------------------------------------------------

# Everything about calling thunk() that a twin must reproduce.
twins_outcome <- function(thunk) {
  warnings <- list()
  value <- withCallingHandlers(
    tryCatch(thunk(), error = function(e) {
      structure(list(class = class(e), message = conditionMessage(e)), class = "twins_error")
    }),
    warning = function(w) {
      warnings[[length(warnings) + 1L]] <<- c(class(w), conditionMessage(w))
      invokeRestart("muffleWarning")
    }
  )
  encodings <- rapply(list(value), Encoding, classes = "character", how = "unlist")
  list(value = value, encodings = encodings, warnings = warnings)
}

# What differs between two outcomes, as text ("" when nothing does).
twins_difference <- function(got, want) {
  parts <- c(
    if (!identical(got$value, want$value)) {
      paste("value:", paste(utils::capture.output(str(got$value)), collapse = " "), "vs",
            paste(utils::capture.output(str(want$value)), collapse = " "))
    },
    if (!identical(got$encodings, want$encodings)) "encodings",
    if (!identical(got$warnings, want$warnings)) {
      paste("warnings:", paste(unlist(got$warnings), collapse = "|"), "vs",
            paste(unlist(want$warnings), collapse = "|"))
    }
  )
  paste(parts, collapse = "; ")
}

# Runs `cases` over every input and form; returns one row per disagreement.
twins_run <- function(cases = twins_cases, inputs = twins_inputs(), forms = twins_forms) {
  rows <- list()
  for (case in cases) {
    twin <- getExportedValue("lexiloom", case$twin)
    base <- get(case$base, envir = baseenv())
    for (input in names(inputs)) {
      s <- inputs[[input]]
      want <- twins_outcome(function() case$call(base, s))
      for (form in names(forms)) {
        x <- forms[[form]](s)
        got <- twins_outcome(function() case$call(twin, x))
        diff <- twins_difference(got, want)
        if (nzchar(diff)) {
          rows[[length(rows) + 1L]] <- data.frame(case = case$name, input = input, form = form,
                                                  diff = substr(diff, 1, 400))
        }
      }
    }
  }
  if (length(rows) == 0L) {
    return(data.frame(case = character(), input = character(), form = character(),
                      diff = character()))
  }
  do.call(rbind, rows)
}

# In the test process: a child's twins_run() ran under `locale` (its LC_CTYPE is `ctype`)
# and found no input where a twin's outcome differs from base's; a failure shows the first
# differences.
expect_no_twin_differences <- function(ctype, bad, locale) {
  expect_identical(ctype, locale)
  expect_identical(nrow(bad), 0L, label = paste(
    c(locale, utils::head(sprintf("%s on %s (%s): %s", bad$case, bad$input, bad$form, bad$diff),
                          20)), collapse = "\n"))
}

# ---- Staying lazy ---------------------------------------------------------------------

# Calls of each twin on a lazy vector (every one must leave it lazy and make no R string).
twins_lazy_calls <- list(
  "ll_is.na(x)" = function(x) lexiloom::ll_is.na(x),
  "ll_nzchar(x)" = function(x) lexiloom::ll_nzchar(x),
  "ll_nchar(x)" = function(x) lexiloom::ll_nchar(x),
  "ll_nchar(x, \"bytes\")" = function(x) lexiloom::ll_nchar(x, "bytes"),
  "ll_startsWith(x, \"fresh\")" = function(x) lexiloom::ll_startsWith(x, "fresh"),
  "ll_endsWith(x, utf8)" = function(x) lexiloom::ll_endsWith(x, "d\u00e9j\u00e0"),
  "ll_grepl(\"99\", x, fixed = TRUE)" = function(x) lexiloom::ll_grepl("99", x, fixed = TRUE),
  "ll_grepl(utf8, x, fixed = TRUE)" = function(x) {
    lexiloom::ll_grepl("\u00e9j", x, fixed = TRUE)
  },
  "ll_grepl(\"[0-9]{3} d\", x, perl = TRUE)" = function(x) {
    lexiloom::ll_grepl("[0-9]{3} d", x, perl = TRUE)
  },
  "ll_match(x, table)" = function(x) lexiloom::ll_match(x, c("a", "fresh")),
  "ll_match(table, x)" = function(x) lexiloom::ll_match(c("a", "fresh"), x),
  "x %ll_in% table" = function(x) lexiloom::`%ll_in%`(x, c("a", "fresh")),
  "ll_duplicated(x)" = function(x) lexiloom::ll_duplicated(x),
  "ll_anyDuplicated(x)" = function(x) lexiloom::ll_anyDuplicated(x),
  "ll_order(x, method = \"radix\")" = function(x) lexiloom::ll_order(x, method = "radix")
)

# A lazy vector of n strings that do not exist in R's string cache: the ordinary vector
# they are made from is dropped and collected before the vector is returned.
twins_fresh <- function(n, class = c("charpack", "charvec")) {
  make <- switch(match.arg(class), charpack = lexiloom::as_charpack,
                 charvec = lexiloom::as_charvec)
  tag <- paste(sample(letters, 12, replace = TRUE), collapse = "")
  x <- make(sprintf("fresh %s %d d\u00e9j\u00e0", tag, seq_len(n)))
  invisible(gc())
  x
}

# How much R's vector heap (in 8-byte cells) grew over call(x) beyond the result's own
# size, and the state of x afterwards.
twins_heap_growth <- function(call, x) {
  invisible(gc())
  before <- gc()[2, 1]
  result <- call(x)
  after <- gc()[2, 1]
  list(extra_cells = (after - before) - as.numeric(utils::object.size(result)) / 8,
       state = lexiloom::lexiloom_info(x)$state)
}

# ---- Long columns of few values -------------------------------------------------------

# Columns long enough that each of two or three threads groups a range of its own for
# factor() and table(), most of them with few values among their first 4,096 elements:
# values that share a slot of the groups' memo of recent values (the same length and first
# and last eight bytes), strings of every length around the memo's comparisons, NA and "",
# and values first met in the middle element and later. "bytes" strings stay out (base
# hashes them by address).
twins_level_columns <- function(n = 5e4) {
  set.seed(11)
  inputs <- twins_inputs()
  u <- enc2utf8("caf\u00e9")
  unmarked <- u
  Encoding(unmarked) <- "unknown"
  # UTF-8 bytes marked as Latin-1: the same bytes as u, another text
  mislabelled <- twins_mark(u, "latin1")
  slot <- sprintf("abcdefgh%03dijklmnop", 1:30)
  sizes <- strrep("z", c(1:9, 15:17, 31:33, 40))
  late <- c("met in the middle", "met later", "l\u00e0 later")
  many <- enc2utf8(sprintf("caf\u00e9 %03d", 1:300))
  column <- function(pool) {
    half <- n %/% 2
    c(sample(pool, half, TRUE), late[1], sample(c(pool, late), n - half - 1L, TRUE))
  }
  list(
    marked = column(c(inputs$ascii, inputs$utf8, inputs$latin1, mislabelled, NA, "", slot, sizes)),
    unmarked = column(c(inputs$ascii, inputs$invalid, "\xe9t\xe9", NA, slot, sizes)),
    # The same bytes unmarked, as UTF-8 and as Latin-1 text (R 4.2 sends these to the
    # general path).
    `one text, three marks` = column(c(u, unmarked, twins_latin1(u), "a", NA)),
    `few, then distinct` = c(sample(slot[1:5], 5000, TRUE), sprintf("v%06d", seq_len(n - 5000))),
    # Too many strings for one pass, few values once Latin-1 and UTF-8 text compare equal.
    `each value in two marks` = column(c(many, twins_latin1(many)))
  )
}

twins_level_cases <- Filter(function(case) case$twin %in% c("ll_factor", "ll_table"),
                            twins_hash_cases)

# twins_run() of the level cases over the level columns with each thread count; the case
# names say the count.
twins_run_levels <- function(threads = 1:3) {
  rows <- lapply(threads, function(k) {
    old <- options(lexiloom.threads = k)
    on.exit(options(old))
    bad <- twins_run(twins_level_cases, twins_level_columns())
    bad$case <- sprintf("%s, %d thread(s)", bad$case, rep_len(k, nrow(bad)))
    bad
  })
  do.call(rbind, rows)
}
