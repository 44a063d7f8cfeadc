\name{materialize}
\alias{materialize}
\title{Turn a charvec or charpack into an ordinary vector inside the object}
\description{
Makes every element of \code{x} an R string and keeps them as an ordinary
character vector inside \code{x} ("materializes" it), as happens when R needs
the whole array of strings at once (for example in \code{order}).
}
\usage{
materialize(x)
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
}
\value{
\code{x} itself, invisibly, so that calls can be chained.
It is an error if \code{x} is not a character vector.
}
\seealso{
\code{\link{charpack}}
}
\examples{
x <- as_charvec(c("b", NA, "a"))
charvec_stats(x)$materialized
materialize(x)
charvec_stats(x)$materialized
x

p <- as_charpack(c("x", "y"))
charpack_state(p)
materialize(p)
charpack_state(p)
}
