\name{charvec_assign}
\alias{charvec_assign}
\title{Assign elements of a charvec in place}
\description{
Replaces elements \code{i} of the charvec \code{x} with \code{value}, writing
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
  \item{i}{One or more 1-based positions: whole numbers between 1 and
    \code{length(x)}, as integers or doubles. Logical, negative, character
    and missing indices are refused. A position given twice keeps the last
    value, as in \code{x[i] <- value}.}
  \item{value}{A character vector of length 1 (written to every position) or
    of the length of \code{i} (element \code{k} goes to position
    \code{i[k]}). Other lengths are refused rather than recycled.
    \code{NA} makes an element \code{NA}; encodings are kept.}
}
\details{
All arguments are checked before anything is written. While \code{x} keeps
its strings in its native store, a value that is not longer than the current
element reuses that element's bytes; a longer value gets new space of its
own. The space given up by replaced strings stays allocated until
\code{\link{charvec_compact}} reclaims it. On a materialized charvec the
elements of its ordinary vector are replaced.
}
\value{
\code{x} itself, invisibly.
}
\seealso{
\code{\link{charvec_compact}}, \code{\link{charvec_alloc}}
}
\examples{
x <- as_charvec(c("apple", "banana", NA))
y <- x                        # y is the same object as x
charvec_assign(x, 2, "fig")   # shorter: reuses the old bytes
charvec_assign(x, c(1, 3), c("plum", "cherry"))
x
y                             # changed as well: no copy was made

z <- x
z[1] <- "pear"                # ordinary assignment copies first
x[1]
try(charvec_assign(x, 1:2, c("a", "b", "c")))
}
