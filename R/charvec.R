#' (documentation lives in man/)
as_charvec <- function(x) {
  .Call(C_as_charvec, x)
}

charvec_alloc <- function(n) {
  .Call(C_charvec_alloc, n)
}

is_charvec <- function(x) {
  .Call(C_is_charvec, x)
}

charvec_stats <- function(x) {
  .Call(C_charvec_stats, x)
}
