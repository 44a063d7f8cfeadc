# charpack: a character vector filled once into one immutable raw payload. Fills work in
# place on the placeholder object.

charpack_placeholder <- function() {
  .Call(C_charpack_placeholder)
}

# The native fill reads n_slices as a C int: 0 fills from views, k > 0 from k byte slices.
charpack_fill <- function(x, strings, n_slices = 0L, force_wide = FALSE) {
  check_placeholder(x, "x")
  check_character(strings, "strings")
  check_whole(n_slices, "n_slices", min = 0, max = .Machine$integer.max)
  check_flag(force_wide, "force_wide")
  .Call(C_charpack_fill_from, x, strings, n_slices, force_wide)
  invisible(x)
}

charpack_fill_na <- function(x, n) {
  check_placeholder(x, "x")
  check_whole(n, "n")
  .Call(C_charpack_fill_materialized_na, x, n)
  invisible(x)
}

as_charpack <- function(x, n_slices = 0L, force_wide = FALSE) {
  check_character(x, "x")
  check_whole(n_slices, "n_slices", min = 0, max = .Machine$integer.max)
  check_flag(force_wide, "force_wide")
  out <- charpack_placeholder()
  .Call(C_charpack_fill_from, out, x, n_slices, force_wide)
  out
}

is_charpack <- function(x) {
  .Call(C_is_charpack, x)
}

# Internal hooks for tests and diagnostics (reached with lexiloom:::): the state word, the
# payload itself, the serialized state and a charpack made from one.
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
