# The native code binds lexiloom's functions through R_GetCCallable, which needs
# lexiloom loaded. The NAMESPACE's importFrom(lexiloom, ...) loads it before this
# namespace (`Imports:` in DESCRIPTION only makes R install it); lexiloom.h's binding
# would load it on the first call anyway.
# The ABI check runs once, here, rather than in every native call.
.onLoad <- function(libname, pkgname) {
  .Call(C_check_lexiloom_abi)
}

check_text <- function(text) {
  if (is.raw(text)) return(text)
  if (is.character(text) && length(text) == 1L && !is.na(text)) return(enc2utf8(text))
  stop("text must be a raw vector or a single non-NA string", call. = FALSE)
}

check_na <- function(na) {
  if (is.null(na)) return(NULL)
  if (is.character(na) && length(na) == 1L && !is.na(na)) return(enc2utf8(na))
  stop("na must be NULL or a single non-NA string", call. = FALSE)
}

lines_charvec <- function(text, na = NULL) {
  .Call(C_lines_charvec, check_text(text), check_na(na))
}

lines_charpack <- function(text, na = NULL, slices = FALSE) {
  .Call(C_lines_charpack, check_text(text), check_na(na), isTRUE(slices))
}

text_summary <- function(x) {
  if (!is.character(x)) stop("x must be a character vector", call. = FALSE)
  .Call(C_text_summary, x)
}

read_column <- function(path, column, sep = "\t", na = "NA", skip = 1L,
                        into = c("charpack", "charvec")) {
  into <- match.arg(into)
  if (!is.character(path) || length(path) != 1L || is.na(path)) {
    stop("path must be a single file name", call. = FALSE)
  }
  if (!is.numeric(column) || length(column) != 1L || is.na(column) || column < 1) {
    stop("column must be a single positive number", call. = FALSE)
  }
  if (!is.character(sep) || length(sep) != 1L || nchar(sep, "bytes") != 1L) {
    stop("sep must be a single one-byte string", call. = FALSE)
  }
  if (!is.numeric(skip) || length(skip) != 1L || is.na(skip) || skip < 0) {
    stop("skip must be a single non-negative number", call. = FALSE)
  }
  .Call(C_read_column, path.expand(path), as.integer(column), sep, check_na(na),
        as.integer(skip), into == "charpack")
}

read_csv_column <- function(path, column, sep = ",", na = "", skip = 1L,
                            into = c("charpack", "charvec"), threads = 1L) {
  into <- match.arg(into)
  if (!is.character(path) || length(path) != 1L || is.na(path)) {
    stop("path must be a single file name", call. = FALSE)
  }
  if (!is.numeric(column) || length(column) != 1L || is.na(column) || column < 1) {
    stop("column must be a single positive number", call. = FALSE)
  }
  if (!is.character(sep) || length(sep) != 1L || nchar(sep, "bytes") != 1L || sep == "\"") {
    stop("sep must be a single one-byte string other than a double quote", call. = FALSE)
  }
  if (!is.numeric(skip) || length(skip) != 1L || is.na(skip) || skip < 0) {
    stop("skip must be a single non-negative number", call. = FALSE)
  }
  if (!is.numeric(threads) || length(threads) != 1L || is.na(threads) || threads < 1) {
    stop("threads must be a single positive number", call. = FALSE)
  }
  .Call(C_read_csv_column, path.expand(path), as.integer(column), sep, check_na(na),
        as.integer(skip), into == "charpack", as.integer(threads))
}

count_containing <- function(x, pattern, threads = 2L) {
  if (!is.character(x)) stop("x must be a character vector", call. = FALSE)
  if (!is.character(pattern) || length(pattern) != 1L || is.na(pattern)) {
    stop("pattern must be a single string", call. = FALSE)
  }
  r <- .Call(C_count_containing, x, enc2utf8(pattern), as.integer(threads))
  structure(r[[1]], parts = as.integer(r[[2]]))
}

longest <- function(x) {
  if (!is.character(x)) stop("x must be a character vector", call. = FALSE)
  .Call(C_longest, x)
}
