# What lexiloom knows about a vector and about its reader registry; switching the readers
# of its own two classes off and on (an internal hook for tests).

lexiloom_info <- function(x) {
  view <- .Call(C_lexiloom_info, x)
  class <- if (is_charvec(x)) "charvec" else if (is_charpack(x)) "charpack" else NA_character_
  state <- switch(class,
    charvec = if (view$is_materialized) "materialized" else "store",
    charpack = charpack_state(x),
    if (!view$is_strsxp) NA_character_ else if (view$is_materialized) "materialized" else "lazy"
  )
  store_slices <- if (identical(state, "store")) charvec_stats(x)$n_slices else NA_real_
  payload_bytes <- if (identical(state, "filled")) as.double(length(charpack_payload(x))) else
    NA_real_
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
