# Native memory held by charvec stores, which R's own memory figures do not include, and
# giving memory freed with stores back to the system.

lexiloom_memory <- function() {
  as.list(.Call(C_lexiloom_memory))
}

lexiloom_release_memory <- function() {
  invisible(.Call(C_lexiloom_release_memory))
}

# Freed store memory is given back, when the account says it is worth it, at the end of a
# top-level R call: the callback is there while the namespace is loaded.
memory_state <- new.env(parent = emptyenv())

watch_memory <- function() {
  watch_top_level(memory_state, "lexiloom memory", function() .Call(C_lexiloom_memory_at_top_level))
}

unwatch_memory <- function() {
  unwatch_top_level(memory_state, "lexiloom memory")
}

# A task callback named `name` that calls `action()` at the end of every top-level R
# call, added once; `state$callback` tells whether it is there.
watch_top_level <- function(state, name, action) {
  if (is.null(state$callback)) {
    state$callback <- addTaskCallback(function(...) {
      action()
      TRUE
    }, name = name)
  }
  invisible()
}

unwatch_top_level <- function(state, name) {
  if (!is.null(state$callback)) {
    removeTaskCallback(name)
    state$callback <- NULL
  }
  invisible()
}
