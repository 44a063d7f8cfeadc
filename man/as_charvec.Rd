\name{as_charvec}
\alias{as_charvec}
\alias{charvec}
\title{Make a charvec: a character vector whose strings live outside R's string cache}
\description{
\code{as_charvec} copies the strings of a character vector into a new
\emph{charvec}, a character vector (an ALTREP object) that keeps its strings in
a native store instead of R's global string cache. R makes an R string only
for an element it reads, once: later reads of the same element return the
string made the first time.
}
\usage{
as_charvec(x)
}
\arguments{
  \item{x}{A character vector.}
}
\details{
Every element is copied with its encoding (native, UTF-8, Latin-1, bytes or
ASCII); \code{NA} stays \code{NA} and \code{""} stays \code{""}. Attributes of
\code{x} (names, dimensions, classes) are not carried over.

The result behaves like any character vector. Its length and element reads
are answered from the store; operations that need the
whole array of strings at once (for example \code{order}) make R strings for
every element and turn the charvec into an ordinary vector held inside the
object (see \code{\link{materialize}}), which releases the store.

When \code{x} is itself a charvec, it is materialized by the copy, and the
result is a new charvec with the same elements.
}
\value{
A new charvec of the same length as \code{x}.
It is an error (\code{"lexiloom as_charvec: x must be a character vector"})
if \code{x} is not a character vector.
}
\seealso{
\code{\link{charvec_alloc}} for a charvec of \code{NA}s,
\code{\link{is_charvec}}, \code{\link{charvec_stats}},
\code{\link{charvec_assign}} for in-place assignment.
}
\examples{
x <- as_charvec(c(first = "apple", second = NA, third = "kiwi"))
is_charvec(x)
length(x)
x[[3]]          # makes one R string
names(x)        # attributes are not copied
charvec_stats(x)
}
