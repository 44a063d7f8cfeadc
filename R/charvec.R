# Making and testing charvecs. The exported functions check their arguments here, in R;
# the native routines keep their own checks and messages as a second line behind these.

as_charvec <- function(x) {
  check_character(x, "x")
  .Call(C_as_charvec, x)
}

charvec_alloc <- function(n) {
  check_whole(n, "n")
  .Call(C_charvec_alloc, n)
}

is_charvec <- function(x) {
  .Call(C_is_charvec, x)
}

# The native store statistics (length, n_slices, materialized) of a charvec; users see
# them through lexiloom_info().
charvec_stats <- function(x) {
  .Call(C_charvec_stats, x)
}
