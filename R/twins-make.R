# The twins that make strings. Their results are lazy vectors, built natively on worker
# threads without making one R string:
# - the class of the result is that of the first of its string arguments that is lazy
#   (a charpack or a charvec); a charvec when none is;
# - attributes, values and encoding marks are those of base's result.
# The wrappers coerce arguments exactly as base's own wrappers do. When the native kernel
# meets an element for which base raises an error (or answers by rules not reproduced
# here, such as R's own decoding of malformed UTF-8), the whole call is answered by base R
# (so the error or the value is base's own) and a value is turned into the same class.

# Whether a result made from these arguments is a charpack.
result_packs <- function(...) {
  for (a in list(...)) {
    if (is_charpack(a)) return(TRUE)
    if (is_charvec(a)) return(FALSE)
  }
  FALSE
}

# A result of base R as a lazy vector of the chosen class, with base's attributes.
as_result <- function(value, pack) {
  attrs <- attributes(value)
  attributes(value) <- NULL
  out <- if (pack) as_charpack(value) else as_charvec(value)
  if (!is.null(attrs)) attributes(out) <- attrs
  out
}

# The native result with the attributes of `x` (all of them, as base copies them), or, when
# the kernel declined (NULL), base's own answer from `fallback()`.
finish_result <- function(out, x, pack, fallback) {
  if (is.null(out)) return(as_result(fallback(), pack))
  attrs <- attributes(x)
  if (!is.null(attrs)) attributes(out) <- attrs
  out
}

ll_toupper <- function(x) case_twin(x, TRUE)

ll_tolower <- function(x) case_twin(x, FALSE)

ll_casefold <- function(x, upper = FALSE) if (upper) ll_toupper(x) else ll_tolower(x)

case_twin <- function(x, upper) {
  if (!is.character(x)) x <- as.character(x)
  pack <- result_packs(x)
  out <- .Call(C_ll_case, x, upper, pack, lexiloom_threads())
  finish_result(out, x, pack, function() if (upper) toupper(x) else tolower(x))
}

ll_substr <- function(x, start, stop) {
  if (!is.character(x)) x <- as.character(x)
  substr_twin(x, as.integer(start), if (is.null(stop)) NULL else as.integer(stop))
}

# The default of `last` is base's on each version: 1000000L, and NULL ("to the end") from
# R 4.6 on.
ll_substring <- function(text, first,
                         last = if (getRversion() >= "4.6.0") NULL else 1000000L) {
  if (!is.character(text)) text <- as.character(text)
  n <- max(lt <- length(text), length(first), length(last))
  if (lt && lt < n) {
    # Recycled as base does (rep_len drops the attributes); a lazy vector as a lazy subset.
    if (is_charpack(text) || is_charvec(text)) {
      text <- text[rep_len(seq_len(lt), n)]
      attributes(text) <- NULL
    } else {
      text <- rep_len(text, length.out = n)
    }
  }
  substr_twin(text, as.integer(first), if (is.null(last)) NULL else as.integer(last))
}

# A NULL stop means "to the end" from R 4.6 on; before, base rejects it unless x is empty
# (the call goes to base, as for any zero-length start or stop).
substr_twin <- function(x, start, stop) {
  pack <- result_packs(x)
  if (is.null(stop) && getRversion() >= "4.6.0") stop <- .Machine$integer.max
  out <- if (length(start) == 0L || length(stop) == 0L) {
    NULL
  } else {
    .Call(C_ll_substr, x, start, stop, pack, lexiloom_threads())
  }
  finish_result(out, x, pack, function() substr(x, start, stop))
}

ll_strtrim <- function(x, width) {
  if (!is.character(x)) x <- as.character(x)
  pack <- result_packs(x)
  base_strtrim <- function() strtrim(x, width)
  # Base coerces `width` and raises its errors (and warnings) itself; the native part takes
  # only widths that coerce silently and are valid. A zero-length x goes to base too, whose
  # rule for an empty `width` there is its own, and so do calls in a locale whose encoding
  # the kernel does not know or whose widths are not those of the compiled table.
  n <- length(x)
  nw <- length(width)
  plain_width <- (is.integer(width) || is.double(width) || is.logical(width)) &&
    !is.object(width) && nw > 0L && (nw >= n || n %% nw == 0L) && !anyNA(width) &&
    all(width >= 0) && all(width <= .Machine$integer.max)
  locale <- strtrim_locale()
  if (n == 0L || !plain_width || is.na(locale) || !strtrim_widths_hold(locale)) {
    return(as_result(base_strtrim(), pack))
  }
  out <- .Call(C_ll_strtrim, x, as.integer(width), locale == "UTF-8", pack, lexiloom_threads())
  finish_result(out, x, pack, base_strtrim)
}

# The native encodings the strtrim twin knows: "UTF-8", "ASCII" (the C locale), else NA.
strtrim_locale <- function() {
  info <- l10n_info()
  if (isTRUE(info[["UTF-8"]])) return("UTF-8")
  if (isTRUE(info[["codeset"]] %in% c("ANSI_X3.4-1968", "US-ASCII", "ASCII"))) return("ASCII")
  NA_character_
}

# The verdicts on the compiled width table, by LC_CTYPE (the same R may count widths
# differently in another locale: East Asian ones widen the characters of ambiguous width).
strtrim_checked <- new.env(parent = emptyenv())

# Whether base's strtrim counts the widths of the compiled table in this locale: once per
# session and LC_CTYPE, strtrim is asked about one string per range of the table (every code
# point of the range once; in an ASCII locale, the ranges below 128 only), which must be
# exactly as wide as the table says, and its first code point left out where its width is
# negative. With the tables of R 4.2 and 4.6 that makes 908 strings of 4.2 MiB in all, and
# strtrim as many one character shorter, all garbage once the verdict is kept.
strtrim_widths_hold <- function(locale) {
  key <- paste(locale, Sys.getlocale("LC_CTYPE"))
  held <- strtrim_checked[[key]]
  if (!is.null(held)) return(held)
  ranges <- .Call(C_ll_strtrim_widths)
  if (locale == "ASCII") {
    ranges <- ranges[ranges[, 1L] < 128L, , drop = FALSE]
    ranges[, 2L] <- pmin(ranges[, 2L], 127L)
  }
  text <- vapply(seq_len(nrow(ranges)), function(r) intToUtf8(ranges[r, 1L]:ranges[r, 2L]), "")
  width <- ranges[, 3L]
  total <- width * (ranges[, 2L] - ranges[, 1L] + 1L)
  drop <- width < 0L
  wide <- !drop & total > 0L
  held <- identical(strtrim(text[!drop], total[!drop]), text[!drop]) &&
    !any(strtrim(text[wide], total[wide] - 1L) == text[wide]) &&
    (!any(drop) ||
       identical(strtrim(paste0(substr(text[drop], 1L, 1L), "a"), 1L), rep("a", sum(drop))))
  assign(key, held, envir = strtrim_checked)
  held
}

ll_trimws <- function(x, which = c("both", "left", "right"), whitespace = "[ \t\r\n]") {
  which <- match.arg(which)
  if (!identical(whitespace, "[ \t\r\n]")) {
    stop_unsupported(paste0("whitespace = ", deparse(whitespace)[1L]), "ll_trimws", paste(
      "only the default class \"[ \\t\\r\\n]\" is trimmed natively;",
      "use trimws() for other patterns"))
  }
  if (!is.character(x)) return(as_result(trimws(x, which), result_packs(x)))
  pack <- result_packs(x)
  if (twins_defer_to_base(x)) return(as_result(trimws(x, which), pack))
  out <- .Call(C_ll_trimws, x, which != "right", which != "left", pack, lexiloom_threads())
  finish_result(out, x, pack, function() trimws(x, which))
}

ll_paste <- function(..., sep = " ", collapse = NULL, recycle0 = FALSE) {
  paste_twin(list(...), sep, collapse, recycle0)
}

ll_paste0 <- function(..., collapse = NULL, recycle0 = FALSE) {
  paste_twin(list(...), "", collapse, recycle0)
}

# Base's own conversions and checks, then the native join. Arguments that are not plain
# character vectors become text through as.character(), as paste's C code converts them
# (dispatch for objects, the same coercion otherwise).
paste_twin <- function(args, sep, collapse, recycle0) {
  base_paste <- function() do.call(paste, c(args, list(sep = sep, collapse = collapse,
                                                       recycle0 = recycle0)))
  one_string <- function(s) is.character(s) && length(s) == 1L && !is.na(s)
  if (!one_string(sep) || !(is.null(collapse) || one_string(collapse)) ||
      !(isTRUE(recycle0) || isFALSE(recycle0))) {
    return(as_result(base_paste(), FALSE))
  }
  pack <- do.call(result_packs, unname(args))
  args <- lapply(args, function(a) if (is.character(a) && !is.object(a)) a else as.character(a))
  args <- unname(args)
  lens <- lengths(args)
  n <- max(0L, lens)
  # Rows exist when some argument has elements (all of them, with recycle0); a zero-length
  # argument is then an empty part, still between separators.
  if (n == 0L || (recycle0 && any(lens == 0L))) {
    args <- list()
    n <- 0L
  } else {
    args[lens == 0L] <- list("")
  }
  args <- lapply(args, function(a) {
    # A long argument recycled as base does, lazily when it is lazy.
    if (length(a) == n || length(a) <= 65536L) return(a)
    if (is_charpack(a) || is_charvec(a)) a[rep_len(seq_along(a), n)] else rep_len(a, n)
  })
  if (paste_marks_unknown(args)) return(as_result(base_paste(), pack))
  out <- .Call(C_ll_paste, args, sep, collapse, pack, lexiloom_threads())
  if (is.null(out)) out <- as_result(base_paste(), pack)
  out
}

# Whether paste's marks on this R are unknown here: R 4.6 no longer marks a string joined
# from Latin-1 text and an NA part in a UTF-8 locale, R 4.2 did, and the versions between
# are not known to the twins. There, calls with Latin-1 text go to base.
paste_marks_unknown <- function(args) {
  if (getRversion() < "4.3.0" || getRversion() >= "4.6.0") return(FALSE)
  if (!isTRUE(l10n_info()[["UTF-8"]])) return(FALSE)
  for (a in args) {
    if (is.character(a) && length(a) && .Call(C_ll_text_summary, a, lexiloom_threads())[[3L]]) {
      return(TRUE)
    }
  }
  FALSE
}

ll_sub <- function(pattern, replacement, x, ignore.case = FALSE, perl = FALSE, fixed = FALSE,
                   useBytes = FALSE) {
  sub_twin(pattern, replacement, x, ignore.case, perl, fixed, useBytes, FALSE)
}

ll_gsub <- function(pattern, replacement, x, ignore.case = FALSE, perl = FALSE, fixed = FALSE,
                    useBytes = FALSE) {
  sub_twin(pattern, replacement, x, ignore.case, perl, fixed, useBytes, TRUE)
}

# sub and gsub with fixed = TRUE or perl = TRUE. What base reports about the pattern, the
# replacement or an element (errors, warnings of PCRE2) is left to base, which then
# answers the whole call; base's warnings about ignored arguments come last, as base's.
sub_twin <- function(pattern, replacement, x, ignore.case, perl, fixed, useBytes, global) {
  twin <- if (global) "ll_gsub" else "ll_sub"
  base_sub <- function() {
    (if (global) gsub else sub)(pattern, replacement, x, ignore.case, perl, fixed, useBytes)
  }
  pack <- result_packs(x)
  ignore <- grep_flag(ignore.case)
  is_perl <- grep_flag(perl)
  is_fixed <- grep_flag(fixed)
  bytes <- grep_flag(useBytes)
  if (!is_fixed && !is_perl) {
    stop_unsupported("fixed = FALSE, perl = FALSE", twin, paste(
      "base's default extended regular expressions (TRE) cannot be matched exactly;",
      "use perl = TRUE or fixed = TRUE, or", paste0(if (global) "gsub" else "sub", "()")))
  }
  if (is.factor(x) && length(levels(x)) < length(x)) return(as_result(base_sub(), pack))
  if (!is.character(x)) x <- as.character(x)
  pat <- as.character(pattern)
  rep <- as.character(replacement)
  jit <- isTRUE(getOption("PCRE_use_JIT", TRUE))
  stack <- Sys.getenv("R_PCRE_JIT_STACK_MAXSIZE", "")
  stack_mb <- suppressWarnings(as.numeric(stack))
  bad_stack <- nzchar(stack) && !isTRUE(stack_mb >= 0 && stack_mb <= 1000)
  if (length(pat) != 1L || length(rep) != 1L || is.na(pat) || (is_fixed && !nzchar(pat)) ||
      (!is_fixed && jit && bad_stack) || twins_defer_to_base(pat, rep, x, use_bytes = bytes)) {
    return(as_result(base_sub(), pack))
  }
  out <- .Call(C_ll_sub, pat, rep, x, c(global, is_fixed, ignore, bytes, jit && !is_fixed),
               pack, lexiloom_threads())
  if (is.null(out)) return(as_result(base_sub(), pack))
  if (is_fixed && ignore) warning("argument 'ignore.case = TRUE' will be ignored", call. = FALSE)
  if (is_fixed && is_perl) warning("argument 'perl = TRUE' will be ignored", call. = FALSE)
  finish_result(out, x, pack, NULL)
}
