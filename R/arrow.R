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

# NULL (choose) or one Arrow type name, or a unique abbreviation of one (as match.arg()
# takes it); returns the format string for the native side.
check_arrow_type <- function(type) {
  if (is.null(type)) {
    return("")
  }
  ok <- is.character(type) && length(type) == 1L && !is.na(type) && nzchar(type)
  k <- if (ok) pmatch(type, names(arrow_types)) else NA_integer_
  if (is.na(k)) {
    stop_arg("type", "`NULL` or one of \"utf8\", \"large_utf8\", \"binary\", \"large_binary\"", type)
  }
  arrow_types[[k]]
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

# The Arrow formats the import reads: utf8, large_utf8, string_view, binary, large_binary,
# binary_view.
arrow_import_formats <- c("u", "U", "vu", "z", "Z", "vz")

# Refuses a schema of another type (or a dictionary-encoded one) as a bad `x`, before any
# array is read; `x` is what the user passed: a nanoarrow object is described by its Arrow
# type, anything else as R sees it.
check_arrow_import_schema <- function(schema, x) {
  if (is.null(schema$dictionary) && isTRUE(schema$format %in% arrow_import_formats)) {
    return(invisible(schema))
  }
  type <- tryCatch(nanoarrow::nanoarrow_schema_parse(schema)$type,
                   error = function(e) sprintf("format \"%s\"", schema$format))
  not <- if (inherits(x, c("nanoarrow_array", "nanoarrow_array_stream"))) {
    what <- if (inherits(x, "nanoarrow_array_stream")) "stream" else "array"
    sprintf("a nanoarrow %s of type %s", what, type)
  } else {
    describe_value(x)
  }
  stop_arg("x", paste("a nanoarrow array or stream of type utf8, large_utf8, string_view,",
                      "binary, large_binary or binary_view, or a character vector"),
           x, not = not)
}

# A nanoarrow array or stream that can still be read, with its schema.
check_arrow_live <- function(x) {
  what <- if (inherits(x, "nanoarrow_array_stream")) "stream" else "array"
  must <- "a nanoarrow array or stream that has not been released"
  if (!nanoarrow::nanoarrow_pointer_is_valid(x)) {
    stop_arg("x", must, x, not = sprintf("a released nanoarrow %s", what))
  }
  schema <- tryCatch(
    if (what == "stream") x$get_schema() else nanoarrow::infer_nanoarrow_schema(x),
    error = function(e) NULL
  )
  if (is.null(schema)) {
    stop_arg("x", "a nanoarrow array or stream with a schema", x,
             not = sprintf("a nanoarrow %s without one", what))
  }
  schema
}

lexiloom_from_arrow <- function(x, class = c("charpack", "charvec")) {
  class <- check_choice(class, "class", c("charpack", "charvec"))
  need_nanoarrow("lexiloom_from_arrow")
  if (inherits(x, "nanoarrow_array_stream")) {
    schema <- check_arrow_live(x)
    check_arrow_import_schema(schema, x)
    arrays <- nanoarrow::collect_array_stream(x, validate = FALSE)
  } else {
    array <- x
    if (!inherits(array, "nanoarrow_array")) {
      array <- tryCatch(nanoarrow::as_nanoarrow_array(x), error = function(e) {
        stop_arg("x", "a nanoarrow array or stream, or something nanoarrow can make one of", x)
      })
    }
    schema <- check_arrow_live(array)
    check_arrow_import_schema(schema, x)
    arrays <- list(array)
  }
  .Call(C_lexiloom_from_arrow, arrays, schema, identical(class, "charvec"))
}
