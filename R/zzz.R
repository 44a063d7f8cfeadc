# Live charvecs carry native finalizers that point into the shared library, so the
# library is never unloaded while R runs: there is deliberately no .onUnload that calls
# library.dynam.unload().
