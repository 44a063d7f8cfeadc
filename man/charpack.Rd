\name{charpack}
\alias{charpack}
\alias{as_charpack}
\alias{charpack_placeholder}
\alias{charpack_fill}
\alias{charpack_fill_na}
\alias{is_charpack}
\title{Character vectors filled once into one raw payload}
\description{
A \emph{charpack} is a character vector (an ALTREP object) that is born as an
empty, unfilled placeholder and is filled exactly once. After a fill from
strings it keeps all of its strings in one immutable raw vector, the payload,
and makes no R strings until R asks for elements: the first element read,
element write or request for the whole array turns it into an ordinary
character vector held inside the object ("materialized"). Its length, its
\code{NA} check, subsetting by position, copying and serialization work on
the payload without materializing it.

\code{as_charpack} makes a filled charpack in one step; the placeholder and
the fills are the same steps taken one at a time, as native code of other
packages takes them through lexiloom's C interface.
}
\usage{
as_charpack(x, n_slices = 0L, force_wide = FALSE)
charpack_placeholder()
charpack_fill(x, strings, n_slices = 0L, force_wide = FALSE)
charpack_fill_na(x, n)
is_charpack(x)
}
\arguments{
  \item{x}{For \code{as_charpack}: a character vector. For
    \code{charpack_fill} and \code{charpack_fill_na}: an unfilled charpack
    made by \code{charpack_placeholder}. For \code{is_charpack}: any object.}
  \item{strings}{A character vector whose elements (with their encodings and
    \code{NA}s) become the elements of \code{x}.}
  \item{n_slices}{A single whole number from 0 to
    \code{.Machine$integer.max}. 0 fills from one view per string; a
    positive count first concatenates the strings' bytes and cuts them into
    this many nearly equal byte slices (ignoring string boundaries), and fills
    through the slice-based fill that native code can use. A count above the
    number of string bytes is taken as that number (at least one slice), so
    the fill's memory follows the data whatever the count. The result is the
    same either way; this is a knob for testing the native fills.}
  \item{force_wide}{\code{TRUE} or \code{FALSE}: \code{TRUE} stores 64-bit
    end offsets even when the string bytes fit 32-bit ones (4 more bytes per
    element).}
  \item{n}{The number of \code{NA} elements: a single whole number from 0 to
    \code{2^52}.}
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

Use \code{\link{lexiloom_info}} to see the state of a charpack
(\code{"unfilled"}, \code{"filled"} or \code{"materialized"}) and the size of
its payload.
}
\value{
\code{as_charpack} returns a new filled charpack holding the elements of
\code{x}. \code{charpack_placeholder} returns a new unfilled charpack.
\code{charpack_fill} and \code{charpack_fill_na} return \code{x}, invisibly.
\code{is_charpack} returns \code{TRUE} or \code{FALSE}.
}
\seealso{\code{\link{as_charvec}} for the class that reads one element at a
time and can be edited; \code{\link{lexiloom_info}}.}
\examples{
words <- sprintf("id-\%06d", 1:10000)
x <- as_charpack(words)
lexiloom_info(x)[c("state", "length", "payload_bytes")]
y <- x[c(3, 1)]          # subsetting keeps the payload form
lexiloom_info(y)$state
f <- tempfile(fileext = ".rds")
saveRDS(x, f)            # the payload is the serialized form
identical(readRDS(f)[], words)
x[1]                     # the first element read materializes x
lexiloom_info(x)$state

p <- charpack_placeholder()
charpack_fill(p, c("apple", NA, "kiwi"))
is_charpack(p)

na <- charpack_placeholder()
charpack_fill_na(na, 3)
na
}
