# What lexiloom knows about a vector and about its reader registry; switching the readers
# of its own two classes off and on (an internal hook for tests).

# The lexiloom class and state first, then the store or payload size, then the reader
# facts of the native description. Nothing here reads an element.
lexiloom_info <- function(x) {
  view <- .Call(C_lexiloom_info, x)
  class <- if (is_charvec(x)) "charvec" else if (is_charpack(x)) "charpack" else NA_character_
  state <- switch(class,
    charvec = if (view$is_materialized) "materialized" else "store",
    charpack = charpack_state(x),
    if (!view$is_strsxp) NA_character_ else if (view$is_materialized) "materialized" else "lazy"
  )
  store_slices <- NA_real_
  payload_bytes <- NA_real_
  if (identical(state, "store")) store_slices <- charvec_stats(x)$n_slices
  if (identical(state, "filled")) payload_bytes <- as.double(length(charpack_payload(x)))
  c(list(class = class, state = state, length = view$length, store_slices = store_slices,
         payload_bytes = payload_bytes),
    view[names(view) != "length"])
}

lexiloom_readers <- function() {
  .Call(C_lexiloom_classes)
}

unregister_reader <- function(class = c("charvec", "charpack")) {
  class <- match.arg(class)
  switch(class,
    charvec = .Call(C_unregister_charvec),
    charpack = .Call(C_unregister_charpack)
  )
  invisible(NULL)
}

register_reader <- function(class = c("charvec", "charpack")) {
  class <- match.arg(class)
  switch(class,
    charvec = .Call(C_register_charvec),
    charpack = .Call(C_register_charpack)
  )
  invisible(NULL)
}
