\name{lexiloom_materialize}
\alias{lexiloom_materialize}
\title{Turn a charvec or charpack into an ordinary vector inside the object}
\description{
Makes every element of \code{x} an R string and keeps them as an ordinary
character vector inside \code{x} ("materializes" it), as happens when R needs
the whole array of strings at once (for example in \code{order}).
}
\usage{
lexiloom_materialize(x)
}
\arguments{
  \item{x}{A character vector.}
}
\details{
A charvec releases its native store when it is materialized; R strings that
were already made for elements are reused. A charpack builds its strings
from its payload (an unfilled charpack becomes an empty vector). The change
is one-way and happens in place: \code{x} stays a charvec or charpack with
the same elements, and every reference to it sees the materialized object.
Any other character vector, and a vector that is already materialized, is
left as it is.

Materializing up front is useful before a long run of whole-array work
(ordering, sorting, tabulating), so that the cost is paid once and visibly.
}
\value{
\code{x} itself, invisibly, so that calls can be chained.
}
\seealso{
\code{\link{lexiloom_info}} to see whether a vector is materialized.
}
\examples{
x <- as_charvec(c("b", NA, "a"))
lexiloom_info(x)$state
lexiloom_materialize(x)
lexiloom_info(x)$state
x

p <- as_charpack(c("x", "y"))
lexiloom_info(lexiloom_materialize(p))$state
}
