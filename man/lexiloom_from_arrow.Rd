\name{lexiloom_from_arrow}
\alias{lexiloom_from_arrow}
\title{Arrow string arrays as charpacks or charvecs}
\description{
Turn a nanoarrow array or array stream of strings or binary values (or
anything \pkg{nanoarrow} can make an array of) into a charpack or a charvec,
copying the bytes once and making no R string.
}
\usage{
lexiloom_from_arrow(x, class = c("charpack", "charvec"))
}
\arguments{
  \item{x}{A \code{nanoarrow_array} or \code{nanoarrow_array_stream} of type
    utf8, large_utf8, string_view, binary, large_binary or binary_view, or an
    object that \code{nanoarrow::as_nanoarrow_array()} accepts. The arrays
    may be slices (non-zero offset); a stream is read to its end and
    becomes one vector.}
  \item{class}{\code{"charpack"} (the default) or \code{"charvec"}, matched as
    \code{\link{match.arg}} does (a unique abbreviation will do; \code{NULL}
    or both choices mean the default).}
}
\details{
Nulls become \code{NA}. Elements of the UTF-8 types become ASCII or UTF-8
strings, decided element by element from their bytes; elements of the binary
types become strings marked as bytes.

The input is checked before anything is made, so an error leaves nothing
behind. Input that is not of one of the types above (for example a double,
logical or dictionary-encoded array, or an R vector that becomes one) is an
error of class \code{lexiloom_error_argument} naming \code{x}, raised before a
stream is read. Then every array of the input is checked for what its own
structs can show: its buffer count, the buffers it needs being present, a
validity bitmap wherever nulls are counted, offsets that are not negative and
never decrease, and, for the view types, views that lie within their data
buffers (whose sizes these arrays carry). An element that is not valid UTF-8
in a UTF-8 type, or that holds a zero byte (which no R string can), is an
error that names the element by its position in the whole input, both 0-based
(as Arrow counts) and 1-based (as R counts).

What cannot be checked: that the validity, offsets and data buffers are as
long as the array's length and offsets say. The Arrow C Data Interface
carries no buffer sizes, and nanoarrow's R objects do not know them either:
the sizes \code{array$buffers} reports are computed from the length and the
offsets (a data buffer's size is the last offset). An array whose offsets
point past the end of its data buffer is read past that end, with whatever
result that gives. nanoarrow checks the real sizes when it builds an array
(\code{nanoarrow::nanoarrow_array_modify()} with \code{validate = TRUE}, its
default); arrays made with \code{validate = FALSE}, or by other producers,
are trusted to be whole.

A charpack gets its header, offsets and codes written in one pass and the
bytes copied once, straight into its payload, in runs as long as the source
allows; a charvec gets the bytes copied once into its store.
}
\value{
A filled charpack, or a charvec. Needs the \pkg{nanoarrow} package.
}
\seealso{\code{\link{lexiloom_to_arrow}} for the way out.}
\examples{
if (requireNamespace("nanoarrow", quietly = TRUE)) {
  array <- nanoarrow::as_nanoarrow_array(c("apple", NA, "caf\u00e9"))
  x <- lexiloom_from_arrow(array)
  lexiloom_info(x)$state   # "filled": no R string made yet
  x

  lexiloom_from_arrow(array, class = "charvec")

  # A stream becomes one vector.
  stream <- lexiloom_to_arrow_stream(c("a", "b", "c"), chunk_size = 2)
  lexiloom_from_arrow(stream)
}
}
