# Argument checks for the exported functions. Each check runs in R before any native call
# and stops with a message that names the argument and says what it must be, in the form
# "`arg` must be <what>, not <what it is>." Nothing here ever takes the first of several
# values silently.

# The largest vector length R allows (R_XLEN_T_MAX), which is also the largest record
# count a charvec store accepts.
max_vector_length <- 2^52

# "a" or "an" before a word.
with_article <- function(word) {
  paste(if (grepl("^[aeiou]", word)) "an" else "a", word)
}

# A short description of a value for the "not ..." part of a message. lexiloom's own
# vectors are described from their state, without reading (and so materializing) them.
describe_value <- function(x) {
  if (is.null(x)) {
    return("`NULL`")
  }
  if (is_charvec(x) || is_charpack(x)) {
    info <- lexiloom_info(x)
    if (identical(info$state, "unfilled")) {
      return("an unfilled charpack")
    }
    state <- switch(info$state, store = "store-backed", info$state)
    return(sprintf("%s %s of length %s", with_article(state), info$class, format(info$length)))
  }
  if (is.object(x) || !is.atomic(x)) {
    return(with_article(class(x)[[1L]]))
  }
  if (length(x) == 1L) {
    if (is.na(x)) {
      return(if (is.double(x) && is.nan(x)) "`NaN`" else "`NA`")
    }
    if (is.character(x)) {
      return(sprintf("the string \"%s\"", encodeString(x)))
    }
    return(sprintf("`%s`", format(x)))
  }
  if (length(x) == 0L) {
    return(sprintf("an empty %s vector", typeof(x)))
  }
  sprintf("%s vector of length %d", with_article(typeof(x)), length(x))
}

stop_arg <- function(arg, what, x, not = describe_value(x)) {
  stop(structure(
    class = c("lexiloom_error_argument", "error", "condition"),
    list(message = sprintf("`%s` must be %s, not %s.", arg, what, not), call = NULL)
  ))
}

# TRUE or FALSE.
check_flag <- function(x, arg) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) {
    stop_arg(arg, "`TRUE` or `FALSE`", x)
  }
  invisible(x)
}

# Whole numbers in [min, max] given as integers or doubles: TRUE for each element of x.
is_whole_in <- function(x, min, max) {
  !is.na(x) & is.finite(x) & x == trunc(x) & x >= min & x <= max
}

# One whole number in [min, max], given as an integer or a double.
check_whole <- function(x, arg, min = 0, max = max_vector_length) {
  ok <- (is.integer(x) || is.double(x)) && length(x) == 1L && is_whole_in(x, min, max)
  if (!ok) {
    what <- if (min == 0 && max >= max_vector_length) {
      "a single non-negative whole number"
    } else {
      sprintf("a single whole number between %s and %s", format(min, scientific = FALSE),
              format(max, scientific = FALSE))
    }
    stop_arg(arg, what, x)
  }
  invisible(x)
}

# One or more 1-based positions into a vector of length n.
check_positions <- function(i, arg, n) {
  what <- if (n == 0) {
    "a position in an empty vector, which has none"
  } else {
    sprintf("whole numbers between 1 and %s", format(n, scientific = FALSE))
  }
  if (!(is.integer(i) || is.double(i)) || length(i) == 0L) {
    stop_arg(arg, what, i)
  }
  ok <- is_whole_in(i, 1, n)
  if (!all(ok)) {
    k <- which(!ok)[[1L]]
    stop_arg(arg, what, i, not = sprintf("%s at element %d", describe_value(i[[k]]), k))
  }
  invisible(i)
}

# A character vector (of any length, NA elements allowed).
check_character <- function(x, arg) {
  if (!is.character(x)) {
    stop_arg(arg, "a character vector", x)
  }
  invisible(x)
}

# A single string, not NA.
check_string <- function(x, arg) {
  if (!is.character(x) || length(x) != 1L || is.na(x)) {
    stop_arg(arg, "a single string", x)
  }
  invisible(x)
}

# A charvec; with `store = TRUE` one that still holds its store (not materialized).
check_charvec <- function(x, arg, store = FALSE) {
  ok <- is_charvec(x) && (!store || !identical(lexiloom_info(x)$state, "materialized"))
  if (!ok) {
    stop_arg(arg, if (store) "a store-backed charvec" else "a charvec", x)
  }
  invisible(x)
}

# A charpack placeholder that has not been filled yet.
check_placeholder <- function(x, arg) {
  if (!(is_charpack(x) && identical(charpack_state(x), "unfilled"))) {
    stop_arg(arg, "an unfilled charpack placeholder from `charpack_placeholder()`", x)
  }
  invisible(x)
}

# One of `choices`, as match.arg() takes it: the whole default vector (or NULL) means the
# first choice, and a unique partial match means the choice it starts. Returns the choice.
check_choice <- function(x, arg, choices) {
  if (is.null(x) || identical(x, choices)) {
    return(choices[[1L]])
  }
  what <- paste(sprintf("\"%s\"", choices), collapse = " or ")
  if (!is.character(x) || length(x) != 1L || is.na(x) || !nzchar(x)) {
    stop_arg(arg, what, x)
  }
  k <- pmatch(x, choices)
  if (is.na(k)) {
    stop_arg(arg, what, x)
  }
  choices[[k]]
}
