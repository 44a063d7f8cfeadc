# String views: what the package knows about a vector and about its reader registry, and
# switching the readers of its own two classes off and on.

lexiloom_info <- function(x) {
  .Call(C_lexiloom_info, x)
}

lexiloom_classes <- function() {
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
