# Native memory held by charvec stores, which R's own memory figures do not include.

lexiloom_memory <- function() {
  as.list(.Call(C_lexiloom_memory))
}
