# The hashing and ordering twins: match, %in%, duplicated, anyDuplicated, unique, table,
# factor, order and sort of character vectors, computed on the views of any character
# vector without making R strings (the distinct values of factor() and table() excepted:
# they become the levels).
#
# Each twin checks its arguments as base does (by making base's own call on a one-element
# vector, so that messages and warnings are base's), sends anything that is not a
# character vector to base R, and otherwise asks the engine (src/twins/hash.cpp and
# order.cpp). factor() and table() are base's own code run with the twins of unique(),
# match() and anyNA() in place of base's, so that every rule of theirs (levels in the
# locale's collation, exclude, useNA, labels, the dimnames) stays base's.

# A character vector the hashing twins read themselves: any class with a reader, but no
# object (a factor, a classed vector) and no array, which base sends to other methods.
is_string_column <- function(x) {
  is.character(x) && !is.object(x) && is.null(dim(x))
}

# base's incomparables as the engine takes them: NULL for none (NULL, a zero-length value
# or a single FALSE), otherwise the values as strings.
incomparable_strings <- function(incomparables) {
  if (is.null(incomparables) || length(incomparables) == 0L) {
    return(NULL)
  }
  if (is.logical(incomparables) && length(incomparables) == 1L && !is.na(incomparables) &&
        !incomparables) {
    return(NULL)
  }
  as.character(incomparables)
}

# x[positions] through the class's own subsetting (lazy inputs stay lazy); a charpack
# without attributes is copied on the threads.
subset_on_threads <- function(x, positions) {
  y <- .Call(C_ll_subset, x, positions, lexiloom_threads())
  if (is.null(y)) x[positions] else y
}

# The same without names, as base's unique() returns it.
subset_unnamed <- function(x, positions) {
  y <- subset_on_threads(x, positions)
  if (!is.null(names(y))) names(y) <- NULL
  y
}

# ---- match, %in% --------------------------------------------------------------------------

ll_match <- function(x, table, nomatch = NA_integer_, incomparables = NULL) {
  if (!is.character(x) || is.object(x) || !is.character(table) || is.object(table) ||
        is.object(incomparables)) {
    return(match(x, table, nomatch = nomatch, incomparables = incomparables))
  }
  .Call(C_ll_match, x, table, nomatch, incomparable_strings(incomparables), lexiloom_threads())
}

`%ll_in%` <- function(x, table) {
  ll_match(x, table, nomatch = 0L) > 0L
}

# ---- duplicated, anyDuplicated, unique --------------------------------------------------------

ll_duplicated <- function(x, incomparables = FALSE, fromLast = FALSE, nmax = NA, ...) {
  if (!is_string_column(x) || is.object(incomparables)) {
    return(duplicated(x, incomparables = incomparables, fromLast = fromLast, nmax = nmax, ...))
  }
  duplicated.default("", incomparables, fromLast, nmax)
  .Call(C_ll_duplicated, x, incomparable_strings(incomparables), fromLast, lexiloom_threads())
}

ll_anyDuplicated <- function(x, incomparables = FALSE, fromLast = FALSE, ...) {
  if (!is_string_column(x) || is.object(incomparables)) {
    return(anyDuplicated(x, incomparables = incomparables, fromLast = fromLast, ...))
  }
  anyDuplicated.default("", incomparables, fromLast)
  .Call(C_ll_any_duplicated, x, incomparable_strings(incomparables), fromLast,
        lexiloom_threads())
}

ll_unique <- function(x, incomparables = FALSE, fromLast = FALSE, nmax = NA, ...) {
  if (!is_string_column(x) || is.object(incomparables)) {
    return(unique(x, incomparables = incomparables, fromLast = fromLast, nmax = nmax, ...))
  }
  unique.default("", incomparables, fromLast, nmax)
  positions <- .Call(C_ll_unique_positions, x, incomparable_strings(incomparables), fromLast,
                     lexiloom_threads())
  subset_unnamed(x, positions)
}

# ---- factor, table ----------------------------------------------------------------------

# unique() as factor() uses it: the distinct values of a character vector as ordinary R
# strings (they become levels), found on the views. For factor()'s own column, the group of
# every element is kept in factor()'s frame, so that its match() of that column against
# the levels reads the groups instead of hashing every string again (group_match()).
distinct_strings <- function(x, incomparables = FALSE, ...) {
  if (!is_string_column(x)) {
    return(unique(x, incomparables = incomparables, ...))
  }
  unique.default("", incomparables, ...)
  inc <- incomparable_strings(incomparables)
  frame <- parent.frame()
  if (is.null(inc) && !exists(".ll_groups", envir = frame, inherits = FALSE)) {
    g <- .Call(C_ll_groups, x, lexiloom_threads())
    if (!is.null(g)) {
      distinct <- .Call(C_ll_strings_at, x, g[[2L]])
      assign(".ll_groups", list(x, g[[1L]], distinct), envir = frame)
      return(distinct)
    }
  }
  positions <- .Call(C_ll_unique_positions, x, inc, FALSE, lexiloom_threads())
  .Call(C_ll_strings_at, x, positions)
}

# match() as factor() uses it: from the groups its unique() kept when x is that column and
# the table holds its distinct values, else ll_match().
group_match <- function(x, table, nomatch = NA_integer_, incomparables = NULL) {
  memo <- get0(".ll_groups", envir = parent.frame(), inherits = FALSE)
  if (!is.null(memo) && is.null(incomparables) && identical(nomatch, NA_integer_)) {
    out <- .Call(C_ll_match_groups, x, memo, table, lexiloom_threads())
    if (!is.null(out)) return(out)
  }
  ll_match(x, table, nomatch = nomatch, incomparables = incomparables)
}

# anyNA() of a character vector without reading it through R.
any_na_string <- function(x, recursive = FALSE) {
  if (!is.character(x) || is.object(x)) {
    return(anyNA(x, recursive = recursive))
  }
  na <- NA_character_
  .Call(C_ll_match, na, x, 0L, NULL, lexiloom_threads()) > 0L
}

# A copy of the running R's own base function whose calls to some base functions go to the
# given replacements instead (its body is base's, so it follows each R version). `insert`,
# when given, is a statement placed right after the body's first statement that deparses
# as `after`; without such a statement the copy is base's body alone.
with_base_body <- function(f, replacements, after = NULL, insert = NULL) {
  env <- list2env(replacements, parent = .BaseNamespaceEnv)
  b <- body(f)
  if (!is.null(insert)) {
    at <- Position(function(e) identical(deparse(e), after), as.list(b)[-1L])
    if (!is.na(at)) b <- as.call(append(as.list(b), list(insert), after = at + 1L))
  }
  as.function(c(formals(f), b), envir = env)
}

ll_factor <- with_base_body(base::factor, list(unique = distinct_strings, match = group_match))

# tabulate() of a factor's codes, counted on the twins' threads (by base where the native
# count declines: codes too many for integer counts, or not a plain integer vector).
count_codes <- function(codes, nbins) {
  counts <- .Call(C_ll_tabulate, codes, nbins, lexiloom_threads())
  if (is.null(counts)) tabulate(codes, nbins) else counts
}

# table() of one character vector without NA counts: what base's loop then computes, the
# counts of the factor's codes, taken from the codes as tabulate() takes them (count_codes())
# instead of through the whole-column arithmetic of base's loop (eight vectors as long as
# the input).
ll_table <- with_base_body(base::table, list(
  factor = ll_factor, match = ll_match, anyNA = any_na_string, is_string_column = is_string_column,
  count_codes = count_codes
), after = "args <- list(...)", insert = quote(
  if (length(args) == 1L && !doNA && is_string_column(args[[1L]])) {
    a <- args[[1L]]
    op <- options(warn = 2)
    a <- factor(a, exclude = exclude)
    options(op)
    ll <- levels(a)
    nl <- length(ll)
    dims <- nl
    if (prod(dims) > .Machine$integer.max) stop("attempt to make a table with >= 2^31 elements")
    dn <- list(ll)
    names(dn) <- dnn
    y <- array(count_codes(a, nl), dims, dimnames = dn)
    class(y) <- "table"
    return(y)
  }
))

# ---- order, sort --------------------------------------------------------------------------

# Whether base's "shell" sort of this session compares strings by strcmp() (the C
# collation, no ICU collator), so that it orders unmarked and ASCII text as the bytes do.
collation_is_bytes <- function() {
  Sys.getlocale("LC_COLLATE") %in% c("C", "POSIX") &&
    (!capabilities("ICU") || identical(icuGetCollate(), "ICU not in use"))
}

# The method base's order() and sort() use for a character vector, checked to be byte
# order; other modes are refused.
byte_order_method <- function(x, method, twin) {
  if (method == "radix") {
    return("radix")
  }
  if (collation_is_bytes()) {
    enc <- .Call(C_ll_text_summary, x, lexiloom_threads())
    if (!enc[[2L]] && !enc[[3L]] && !enc[[5L]]) {
      return("bytes")
    }
  }
  stop_unsupported(
    sprintf("method = \"%s\"", method), twin, paste(
      "character vectors are then ordered by the locale's collation, which only base R",
      "reproduces; use method = \"radix\" for byte order, or base R"))
}

ll_order <- function(..., na.last = TRUE, decreasing = FALSE,
                     method = c("auto", "shell", "radix")) {
  z <- list(...)
  if (length(z) != 1L || !is.character(z[[1L]]) || is.object(z[[1L]])) {
    if (any(vapply(z, is.character, logical(1L)))) {
      stop_unsupported("...", "ll_order", "it orders one character vector; use order() for several")
    }
    return(order(..., na.last = na.last, decreasing = decreasing, method = method))
  }
  x <- z[[1L]]
  method <- match.arg(method)
  order("", na.last = na.last, decreasing = decreasing,
        method = if (method == "radix") "radix" else "shell")
  check <- byte_order_method(x, method, "ll_order") == "radix"
  .Call(C_ll_order, x, na.last, decreasing[[1L]], check, lexiloom_threads())
}

ll_sort <- function(x, decreasing = FALSE, ...) {
  if (!is.logical(decreasing) || length(decreasing) != 1L) {
    stop("'decreasing' must be a length-1 logical vector.\nDid you intend to set 'partial'?")
  }
  if (!is.character(x) || is.object(x)) {
    return(sort(x, decreasing = decreasing, ...))
  }
  sort_strings(x, decreasing = decreasing, ...)
}

# sort.default() and sort.int() of a character vector, in the modes that are byte order.
sort_strings <- function(x, decreasing = FALSE, na.last = NA, partial = NULL,
                         method = c("auto", "shell", "quick", "radix"),
                         index.return = FALSE) {
  decreasing <- as.logical(decreasing)
  method <- match.arg(method)
  if (method == "radix") {
    if (!is.null(partial)) stop("'partial' sorting not supported by radix method")
  } else {
    if (index.return && !is.na(na.last)) stop("'index.return' only for 'na.last = NA'")
    if (!is.null(partial)) {
      stop_unsupported("partial", "ll_sort", paste(
        "partial sorting follows the locale's collation; sort fully with method = \"radix\",",
        "or use sort()"))
    }
    if (is.na(decreasing)) stop("'decreasing' must be TRUE or FALSE")
  }
  check <- byte_order_method(x, method, "ll_sort") == "radix"
  if (check && is.na(decreasing)) stop("'decreasing' elements must be TRUE or FALSE")
  sorted <- .Call(C_ll_sort, x, na.last, decreasing, check, lexiloom_threads())
  o <- sorted[[1L]]
  y <- if (is.null(sorted[[2L]])) x[o] else sorted[[2L]]
  if (index.return && is.na(na.last)) {
    # base sorts the vector without its NAs and counts positions there
    rank <- integer(length(x))
    rank[sort.int(o, method = "radix")] <- seq_along(o)
    o <- rank[o]
  }
  if (index.return) list(x = y, ix = o) else y
}
