# charpack: a character vector filled once into one immutable raw payload.
# Fills work in place on the placeholder object; the native routines give the messages.

charpack_placeholder <- function() {
  .Call(C_charpack_placeholder)
}

charpack_fill <- function(x, strings, n_slices = 0L, force_wide = FALSE) {
  .Call(C_charpack_fill_from, x, strings, n_slices, force_wide)
  invisible(x)
}

charpack_fill_na <- function(x, n) {
  .Call(C_charpack_fill_materialized_na, x, n)
  invisible(x)
}

as_charpack <- function(x, n_slices = 0L, force_wide = FALSE) {
  out <- charpack_placeholder()
  charpack_fill(out, x, n_slices = n_slices, force_wide = force_wide)
  out
}

is_charpack <- function(x) {
  .Call(C_is_charpack, x)
}

charpack_state <- function(x) {
  .Call(C_charpack_state, x)
}

charpack_payload <- function(x) {
  .Call(C_charpack_data1, x)
}

charpack_serialized_state <- function(x) {
  .Call(C_charpack_serialized_state, x)
}

charpack_from_state <- function(state) {
  .Call(C_charpack_from_state, state)
}
