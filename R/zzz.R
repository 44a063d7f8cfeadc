# Live charvecs carry native finalizers that point into the shared library, so the
# library is never unloaded while R runs: there is deliberately no .onUnload that calls
# library.dynam.unload().

.onLoad <- function(libname, pkgname) {
  watch_memory()
}

.onUnload <- function(libpath) {
  # The task callbacks call into this namespace.
  unwatch_arrow_releases()
  unwatch_memory()
}
