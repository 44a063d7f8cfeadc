# Making and inspecting charvecs. The native routines check their arguments and report
# failures as "lexiloom <operation>: <message>".

as_charvec <- function(x) {
  .Call(C_as_charvec, x)
}

charvec_alloc <- function(n) {
  # The routine reads the first element of any atomic vector; catch what it would
  # otherwise silently truncate or report with R's own coercion error.
  if (!(is.null(n) || is.atomic(n)) || length(n) > 1L) {
    stop("n must be a single number", call. = FALSE)
  }
  .Call(C_charvec_alloc, n)
}

is_charvec <- function(x) {
  .Call(C_is_charvec, x)
}

charvec_stats <- function(x) {
  .Call(C_charvec_stats, x)
}
