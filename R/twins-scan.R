# The scanning twins: one result per element, read from the views of `x`.

ll_is.na <- function(x) {
  if (!is.character(x) || is.object(x)) return(is.na(x))
  .Call(C_ll_is_na, x, lexiloom_threads())
}

ll_nzchar <- function(x, keepNA = FALSE) {
  if (!is.character(x)) return(nzchar(x, keepNA = keepNA))
  .Call(C_ll_nzchar, x, keepNA, lexiloom_threads())
}
