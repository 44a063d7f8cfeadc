# In-place editing and compaction of charvecs, and materialization of lexiloom's vectors.

# Assigns value[k] to x[i[k]] for every k, in order (a repeated position keeps the last
# value, as in `x[i] <- value`). `value` has length 1 (used for every position) or the
# length of `i`; anything else is refused rather than recycled partly.
charvec_assign <- function(x, i, value) {
  check_charvec(x, "x")
  check_positions(i, "i", length(x))
  check_character(value, "value")
  if (length(value) != 1L && length(value) != length(i)) {
    stop_arg("value", sprintf("a character vector of length 1 or %d (the length of `i`)",
                              length(i)), value)
  }
  for (k in seq_along(i)) {
    .Call(C_charvec_assign, x, i[[k]], value[if (length(value) == 1L) 1L else k])
  }
  invisible(x)
}

charvec_compact <- function(x) {
  check_charvec(x, "x", store = TRUE)
  invisible(.Call(C_charvec_compact, x))
}

lexiloom_materialize <- function(x) {
  check_character(x, "x")
  invisible(.Call(C_lexiloom_materialize, x))
}
