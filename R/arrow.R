# The Arrow bridge: character vectors to and from nanoarrow arrays and streams. nanoarrow
# (in Suggests) makes and owns the R objects; the native side fills and reads the Arrow C
# Data Interface structs behind them.

arrow_types <- c(utf8 = "u", large_utf8 = "U", binary = "z", large_binary = "Z")

need_nanoarrow <- function(fn) {
  if (!requireNamespace("nanoarrow", quietly = TRUE)) {
    stop(sprintf("%s() needs the nanoarrow package: install.packages(\"nanoarrow\")", fn),
         call. = FALSE)
  }
}

# NULL (choose) or one Arrow type name; returns the format string for the native side.
check_arrow_type <- function(type) {
  if (is.null(type)) {
    return("")
  }
  if (!is.character(type) || length(type) != 1L || is.na(type) || !type %in% names(arrow_types)) {
    stop_arg("type", "`NULL` or one of \"utf8\", \"large_utf8\", \"binary\", \"large_binary\"", type)
  }
  arrow_types[[type]]
}

# Arrays released on other threads leave their R objects with a queue that only R's main
# thread may empty. Every bridge call empties it; once the bridge has been used from R, so
# does the end of every top-level R call.
arrow_state <- new.env(parent = emptyenv())

watch_arrow_releases <- function() {
  watch_top_level(arrow_state, "lexiloom arrow releases", function() .Call(C_arrow_drain_releases))
}

unwatch_arrow_releases <- function() {
  unwatch_top_level(arrow_state, "lexiloom arrow releases")
}

# The number of released arrays whose R objects wait for the main thread (for tests).
arrow_pending_releases <- function() {
  .Call(C_arrow_pending_releases)
}

lexiloom_to_arrow <- function(x, type = NULL) {
  check_character(x, "x")
  format <- check_arrow_type(type)
  need_nanoarrow("lexiloom_to_arrow")
  watch_arrow_releases()
  array <- nanoarrow::nanoarrow_allocate_array()
  schema <- nanoarrow::nanoarrow_allocate_schema()
  .Call(C_lexiloom_to_arrow, x, format, list(array), schema, 2^53)
  nanoarrow::nanoarrow_array_set_schema(array, schema, validate = FALSE)
  array
}

lexiloom_to_arrow_stream <- function(x, chunk_size = 65536L, type = NULL) {
  check_character(x, "x")
  check_whole(chunk_size, "chunk_size", min = 1)
  format <- check_arrow_type(type)
  need_nanoarrow("lexiloom_to_arrow_stream")
  watch_arrow_releases()
  n_chunks <- max(1, ceiling(length(x) / chunk_size))
  arrays <- lapply(seq_len(n_chunks), function(i) nanoarrow::nanoarrow_allocate_array())
  schema <- nanoarrow::nanoarrow_allocate_schema()
  .Call(C_lexiloom_to_arrow, x, format, arrays, schema, chunk_size)
  for (array in arrays) nanoarrow::nanoarrow_array_set_schema(array, schema, validate = FALSE)
  nanoarrow::basic_array_stream(arrays, schema = schema, validate = FALSE)
}

lexiloom_from_arrow <- function(x, class = c("charpack", "charvec")) {
  if (!missing(class)) {
    if (!is.character(class) || length(class) != 1L || !class %in% c("charpack", "charvec")) {
      stop_arg("class", "\"charpack\" or \"charvec\"", class)
    }
  }
  class <- class[[1L]]
  need_nanoarrow("lexiloom_from_arrow")
  if (inherits(x, "nanoarrow_array_stream")) {
    schema <- x$get_schema()
    arrays <- nanoarrow::collect_array_stream(x, validate = FALSE)
  } else {
    if (!inherits(x, "nanoarrow_array")) {
      x <- tryCatch(nanoarrow::as_nanoarrow_array(x), error = function(e) {
        stop_arg("x", "a nanoarrow array or stream, or something nanoarrow can make one of", x)
      })
    }
    arrays <- list(x)
    schema <- nanoarrow::infer_nanoarrow_schema(x)
  }
  .Call(C_lexiloom_from_arrow, arrays, schema, identical(class, "charvec"))
}
