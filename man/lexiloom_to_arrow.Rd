\name{lexiloom_to_arrow}
\alias{lexiloom_to_arrow}
\alias{lexiloom_to_arrow_stream}
\title{Character vectors as Arrow arrays and streams}
\description{
Turn any character vector (a charpack, a charvec or an ordinary one) into a
nanoarrow array or a chunked nanoarrow array stream, for engines that speak
the Arrow C Data Interface. A filled charpack is exported without copying its
string bytes.
}
\usage{
lexiloom_to_arrow(x, type = NULL)
lexiloom_to_arrow_stream(x, chunk_size = 65536L, type = NULL)
}
\arguments{
  \item{x}{A character vector.}
  \item{type}{\code{NULL} to export as \code{"utf8"}, or as
    \code{"large_utf8"} when the string bytes exceed 2147483647; or one of
    \code{"utf8"}, \code{"large_utf8"}, \code{"binary"},
    \code{"large_binary"}, matched as \code{\link{match.arg}} does (a unique
    abbreviation will do).}
  \item{chunk_size}{The number of elements per array of the stream, a whole
    number of at least 1. The last array may be shorter.}
}
\details{
\code{NA} elements become nulls. For the UTF-8 types, UTF-8 and ASCII
elements (and native ones in a UTF-8 session) are exported as they are,
Latin-1 elements and native ones of other sessions are translated to UTF-8,
and an element marked as bytes is an error that names it; ask for a binary
type to export it. The binary types export every element's stored bytes
unchanged, whatever its encoding. Bytes are not checked for valid UTF-8: like
R, the export trusts the encoding marks.

A filled charpack whose string bytes fit 32-bit offsets, exported as utf8 (or
as binary), hands Arrow the offsets and bytes of its payload itself (on a
little-endian machine, for fewer than \eqn{2^{32}} elements); only a
validity bitmap is made, and only when there is an \code{NA}. As large_utf8
its 64-bit offsets are made but its bytes are still not copied. Everything
else gets its offsets and bytes made in one pass: charvecs straight from
their store, other vectors through their reader (see
\code{\link{lexiloom_info}}). The charpack itself is not materialized and no
R string is made.

The chunks of a stream are slices (Arrow offsets) of one export, so they
share its buffers; \code{chunk_size} costs nothing but the arrays' headers.
A vector of length 0 gives a stream of one empty array.

An exported array keeps what it points into alive (the payload, or the
buffers it made) until Arrow releases it, which may happen on any thread; a
release off R's main thread leaves the R objects to be let go of by the main
thread, at the next call of these functions or at the end of the current
top-level call.
}
\value{
\code{lexiloom_to_arrow} returns a \code{nanoarrow_array} with its schema
attached; \code{lexiloom_to_arrow_stream} returns a
\code{nanoarrow_array_stream}. Both need the \pkg{nanoarrow} package.
}
\seealso{\code{\link{lexiloom_from_arrow}} for the way back.}
\examples{
if (requireNamespace("nanoarrow", quietly = TRUE)) {
  x <- as_charpack(c("apple", NA, "", "caf\u00e9"))
  array <- lexiloom_to_arrow(x)
  array
  nanoarrow::convert_array(array)
  lexiloom_info(x)$state   # still "filled": no R string was made

  stream <- lexiloom_to_arrow_stream(x, chunk_size = 2)
  nanoarrow::convert_array_stream(stream)

  lexiloom_to_arrow(c("a", "b"), type = "large_utf8")
}
}
