# In-place editing, compaction and materialization of lexiloom's vectors.

charvec_assign <- function(x, i, value) {
  invisible(.Call(C_charvec_assign, x, i, value))
}

charvec_compact <- function(x) {
  invisible(.Call(C_charvec_compact, x))
}

materialize <- function(x) {
  invisible(.Call(C_lexiloom_materialize, x))
}
