# Live charvecs carry native finalizers that point into the shared library, so the
# library is never unloaded while R runs: there is deliberately no .onUnload that calls
# library.dynam.unload().

.onUnload <- function(libpath) {
  # The task callback that empties the queue of Arrow releases calls into this namespace.
  unwatch_arrow_releases()
}
