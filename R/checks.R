# Argument checks for the exported functions. Each check runs in R before any native call
# and stops with a message that names the argument and says what it must be, in the form
# "`arg` must be <what>, not <what it is>." Nothing here ever takes the first of several
# values silently.

# A short description of a value for the "not ..." part of a message.
describe_value <- function(x) {
  if (is.null(x)) {
    return("`NULL`")
  }
  if (is.atomic(x) && length(x) == 1L) {
    if (is.na(x)) {
      return("`NA`")
    }
    if (is.character(x)) {
      return(sprintf("the string \"%s\"", encodeString(x)))
    }
    return(sprintf("`%s`", format(x)))
  }
  if (is.atomic(x)) {
    return(sprintf("a %s vector of length %d", typeof(x), length(x)))
  }
  sprintf("a %s", class(x)[[1L]])
}

stop_arg <- function(arg, what, x) {
  stop(structure(
    class = c("lexiloom_error_argument", "error", "condition"),
    list(message = sprintf("`%s` must be %s, not %s.", arg, what, describe_value(x)),
         call = NULL)
  ))
}

# TRUE or FALSE.
check_flag <- function(x, arg) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) {
    stop_arg(arg, "`TRUE` or `FALSE`", x)
  }
  invisible(x)
}

# One whole number in [min, max], given as an integer or a double.
check_whole <- function(x, arg, min = 0, max = 2^52) {
  ok <- (is.integer(x) || is.double(x)) && length(x) == 1L && !is.na(x) &&
    is.finite(x) && x == trunc(x) && x >= min && x <= max
  if (!ok) {
    what <- if (min == 0 && max >= 2^52) {
      "a single non-negative whole number"
    } else {
      sprintf("a single whole number between %s and %s", format(min), format(max))
    }
    stop_arg(arg, what, x)
  }
  invisible(x)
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
