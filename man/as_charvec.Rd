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
are answered from the store, and subsetting, copying and serialization keep
it in the store; operations that need the whole array of strings at once (for
example \code{order}) make R strings for every
element and turn the charvec into an ordinary vector held inside the object
(see \code{\link{lexiloom_materialize}}), which releases the store. The R
user's guide (\code{vignette("user-guide", package = "lexiloom")}) lists which
base functions do which.

When \code{x} is itself a charvec, it is materialized by the copy, and the
result is a new charvec with the same elements.
}
\value{
A new charvec of the same length as \code{x}.
It is an error if \code{x} is not a character vector.
}
\seealso{
\code{\link{charvec_alloc}} for a charvec of \code{NA}s,
\code{\link{is_charvec}}, \code{\link{lexiloom_info}},
\code{\link{charvec_assign}} for in-place assignment,
\code{\link{as_charpack}} for the other class.
}
\examples{
words <- sprintf("record-\%05d", 1:10000)
x <- as_charvec(words)
x[[42]]                      # makes one R string
y <- x[1:100]                # a charvec again, still in the store
lexiloom_info(y)$state
identical(x[1:3], words[1:3])

as_charvec(c(first = "apple", second = NA))   # attributes are not copied
}
