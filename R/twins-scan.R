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
