# The scanning twins: one result per element, read from the views of `x`.

ll_is.na <- function(x) {
  if (!is.character(x) || is.object(x)) return(is.na(x))
  .Call(C_ll_is_na, x, lexiloom_threads())
}

ll_nzchar <- function(x, keepNA = FALSE) {
  if (!is.character(x)) return(nzchar(x, keepNA = keepNA))
  .Call(C_ll_nzchar, x, keepNA, lexiloom_threads())
}

ll_nchar <- function(x, type = "chars", allowNA = FALSE, keepNA = NA) {
  if (!is.character(x) || is.object(x)) return(nchar(x, type, allowNA, keepNA))
  type <- nchar_type(type)
  if (type == "width") {
    stop_unsupported("type = \"width\"", "ll_nchar",
                     "display widths come from R's internal tables; use nchar()")
  }
  .Call(C_ll_nchar, x, type == "bytes", allowNA, keepNA, lexiloom_threads())
}

# nchar()'s reading of `type`: one string, a non-empty prefix of "bytes", "chars" or
# "width" (tried in that order), else base's error.
nchar_type <- function(type) {
  if (is.character(type) && length(type) == 1L) {
    text <- if (is.na(type)) "NA" else type
    if (nzchar(text)) {
      for (full in c("bytes", "chars", "width")) if (startsWith(full, text)) return(full)
    }
  }
  stop("invalid 'type' argument", call. = FALSE)
}

ll_startsWith <- function(x, prefix) affix_twin(x, prefix, FALSE)

ll_endsWith <- function(x, suffix) affix_twin(x, suffix, TRUE)

affix_twin <- function(x, affix, ends) {
  if (!is.character(x) || !is.character(affix)) stop("non-character object(s)", call. = FALSE)
  # More affixes than strings: x recycled as a lazy subset, so no R string is made.
  if (length(affix) > length(x) && length(x) > 0L) {
    x <- x[rep_len(seq_along(x), length(affix))]
  }
  .Call(C_ll_affix, x, affix, ends, lexiloom_threads())
}

ll_grepl <- function(pattern, x, ignore.case = FALSE, perl = FALSE, fixed = FALSE,
                     useBytes = FALSE) {
  if (is.factor(x) && length(levels(x)) < length(x)) {
    out <- ll_grepl(pattern, c(levels(x), NA_character_), ignore.case, perl, fixed, useBytes)
    outna <- out[length(out)]
    out <- out[x]
    out[is.na(x)] <- outna
    return(out)
  }
  if (!is.character(x)) x <- as.character(x)
  pattern <- as.character(pattern)
  ignore.case <- grep_flag(ignore.case)
  perl <- grep_flag(perl)
  fixed <- grep_flag(fixed)
  useBytes <- grep_flag(useBytes)
  if (!fixed && !perl) {
    stop_unsupported("fixed = FALSE, perl = FALSE", "ll_grepl", paste(
      "base's default extended regular expressions (TRE) cannot be matched exactly;",
      "use perl = TRUE or fixed = TRUE, or grepl()"))
  }
  if (twins_defer_to_base(pattern, x, use_bytes = useBytes)) {
    return(grepl(pattern, x, ignore.case, perl, fixed, useBytes))
  }
  if (fixed && ignore.case) warning("argument 'ignore.case = TRUE' will be ignored", call. = FALSE)
  if (fixed && perl) {
    warning("argument 'perl = TRUE' will be ignored", call. = FALSE)
    perl <- FALSE
  }
  if (length(pattern) < 1L) stop("invalid 'pattern' argument", call. = FALSE)
  if (length(pattern) > 1L) {
    warning("argument 'pattern' has length > 1 and only the first element will be used",
            call. = FALSE)
    pattern <- pattern[1L]
  }
  if (is.na(pattern)) return(rep(NA, length(x)))
  .Call(C_ll_grepl, pattern, x, ignore.case, fixed, useBytes,
        isTRUE(getOption("PCRE_use_JIT", TRUE)), lexiloom_threads())
}

# How grep's C code reads a logical argument: the first element as.logical() would give,
# NA counting as FALSE; from R 4.5 one non-NA value exactly, else base's errors.
grep_flag <- function(x) {
  value <- if (is.atomic(x) && length(x) >= 1L) as.logical(x[[1L]]) else NA
  if (getRversion() >= "4.5.0") {
    if (length(x) != 1L) {
      stop(sprintf("'length = %d' in coercion to 'logical(1)'", length(x)), call. = FALSE)
    }
    if (is.na(value)) stop("NA in coercion to boolean", call. = FALSE)
  }
  !is.na(value) && value
}
