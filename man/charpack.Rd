\name{charpack}
\alias{charpack}
\alias{charpack_placeholder}
\alias{charpack_fill}
\alias{charpack_fill_na}
\alias{as_charpack}
\alias{is_charpack}
\alias{charpack_state}
\title{Character vectors filled once into one raw payload}
\description{
A \emph{charpack} is a character vector (an ALTREP object) that is born as an
empty, unfilled placeholder and is filled exactly once. After a fill from
strings it keeps all of its strings in one immutable raw vector, the payload
(see \code{\link{charpack_payload}}), and makes no R strings until R asks for
elements: the first element read, element write or request for the whole
array turns it into an ordinary character vector held inside the object
("materialized"). Its length, its \code{NA} check, subsetting by position,
copying and serialization work on the payload without materializing it.
}
\usage{
charpack_placeholder()
charpack_fill(x, strings, n_slices = 0L, force_wide = FALSE)
charpack_fill_na(x, n)
as_charpack(x, n_slices = 0L, force_wide = FALSE)
is_charpack(x)
charpack_state(x)
}
\arguments{
  \item{x}{For \code{charpack_fill} and \code{charpack_fill_na}: an unfilled
    charpack made by \code{charpack_placeholder}. For \code{as_charpack}: a
    character vector. For \code{is_charpack} and \code{charpack_state}: any
    object.}
  \item{strings}{A character vector whose elements (with their encodings and
    \code{NA}s) become the elements of \code{x}.}
  \item{n_slices}{An integer. When positive, the strings' bytes are first
    concatenated and cut into this many nearly equal byte slices (ignoring
    string boundaries), and the charpack is filled through the slice-based
    fill that native code can use; the result is the same.}
  \item{force_wide}{\code{TRUE} to store 64-bit end offsets even when the
    string bytes fit 32-bit ones.}
  \item{n}{The number of \code{NA} elements.}
}
\details{
The fills work in place: they change \code{x} itself (and so every variable
bound to the same object). A fill is accepted only by an unfilled
placeholder; a second fill, or a fill after the placeholder was materialized
(for example by printing it), is an error, and a failed fill leaves the
placeholder unfilled. \code{charpack_fill_na} makes \code{x} an all-\code{NA}
vector that is materialized from the start, with no payload.

Copies of a filled charpack share its payload. A copy of an unfilled
placeholder is an ordinary empty character vector.
}
\value{
\code{charpack_placeholder} returns a new unfilled charpack.
\code{charpack_fill} and \code{charpack_fill_na} return \code{x}, invisibly.
\code{as_charpack} returns a new filled charpack holding the elements of
\code{x}. \code{is_charpack} returns \code{TRUE} or \code{FALSE}.
\code{charpack_state} returns \code{"unfilled"}, \code{"filled"} or
\code{"materialized"}, or \code{NA} for anything that is not a charpack.
}
\seealso{\code{\link{charpack_payload}} for the payload and the serialized
state.}
\examples{
x <- charpack_placeholder()
charpack_state(x)
charpack_fill(x, c("apple", NA, "kiwi"))
charpack_state(x)
length(x)
y <- x[c(3, 1)]          # subsetting keeps the payload form
charpack_state(y)
x[1]                     # reads elements of a new charpack
charpack_state(x)        # still filled
x                        # printing reads elements: x materializes
charpack_state(x)

z <- as_charpack(c("a", "b"), n_slices = 2L, force_wide = TRUE)
is_charpack(z)
is_charpack(letters)

na <- charpack_placeholder()
charpack_fill_na(na, 3)
na
charpack_state(na)
}
