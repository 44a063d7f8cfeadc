\name{charvec_assign}
\alias{charvec_assign}
\title{Assign one element of a charvec in place}
\description{
Replaces element \code{i} of the charvec \code{x} with \code{value}, writing
into \code{x} itself.

\strong{WARNING: this changes the vector in place, for every reference to it.}
Unlike ordinary R assignment (\code{x[i] <- value}), which copies a vector
that is shared before changing it, \code{charvec_assign} never copies: every
variable, list element or other object that refers to the same charvec sees
the new value, including copies made by plain assignment such as
\code{y <- x}. Use \code{x[i] <- value} when you want R's usual
copy-on-modify behaviour.
}
\usage{
charvec_assign(x, i, value)
}
\arguments{
  \item{x}{A charvec (made by \code{as_charvec} or \code{charvec_alloc}).}
  \item{i}{A single 1-based position, a number between 1 and
    \code{length(x)}. It is converted with R's usual coercion (integers,
    logicals and numeric strings are accepted) and truncated toward zero
    after the bounds check, so \code{2.9} selects the second element.}
  \item{value}{A character vector of length 1. \code{NA} makes the element
    \code{NA}; its encoding is kept.}
}
\details{
While \code{x} keeps its strings in its native store, a value that is not
longer than the current element reuses that element's bytes; a longer value
gets new space of its own. The space given up by replaced strings stays
allocated until \code{\link{charvec_compact}} reclaims it. On a materialized
charvec the element of its ordinary vector is replaced.
}
\value{
\code{x} itself, invisibly.
}
\seealso{
\code{\link{charvec_compact}}, \code{\link{materialize}}
}
\examples{
x <- as_charvec(c("apple", "banana", NA))
y <- x                        # y is the same object as x
charvec_assign(x, 2, "fig")   # shorter: reuses the old bytes
charvec_assign(x, 3, "cherry")
x
y                             # changed as well: no copy was made

z <- x
z[1] <- "plum"                # ordinary assignment copies first
x[1]
}
