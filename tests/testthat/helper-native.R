# The native routines called directly, past the R functions' argument checks: for tests of
# the routines' own conversions and messages, which stay as a second line of defence.
native_fill_from <- function(x, strings, n_slices = 0L, force_wide = FALSE) {
  .Call(lexiloom:::C_charpack_fill_from, x, strings, n_slices, force_wide)
}
native_new_charpack <- function(strings, n_slices = 0L, force_wide = FALSE) {
  native_fill_from(charpack_placeholder(), strings, n_slices, force_wide)
}
native_fill_na <- function(x, n) .Call(lexiloom:::C_charpack_fill_materialized_na, x, n)
native_charvec_alloc <- function(n) .Call(lexiloom:::C_charvec_alloc, n)
native_as_charvec <- function(x) .Call(lexiloom:::C_as_charvec, x)
native_assign <- function(x, i, value) .Call(lexiloom:::C_charvec_assign, x, i, value)
native_compact <- function(x) .Call(lexiloom:::C_charvec_compact, x)
native_materialize <- function(x) .Call(lexiloom:::C_lexiloom_materialize, x)
