\name{charvec_alloc}
\alias{charvec_alloc}
\title{Make a charvec of NA elements}
\description{
Makes a new charvec (see \code{\link{as_charvec}}) of \code{n} elements, all
\code{NA}, ready to be filled in place with \code{\link{charvec_assign}}.
}
\usage{
charvec_alloc(n)
}
\arguments{
  \item{n}{The number of elements: a single non-negative number. A fractional
    value is truncated toward zero.}
}
\details{
The new charvec holds only its record table (13 bytes per element) and no
string bytes. Its length can be at most \code{2^52}, R's largest vector
length; the memory for the record table must be available.
}
\value{
A new charvec of length \code{n} whose elements are all \code{NA}.
A missing, negative or infinite \code{n} gives the error
\code{"lexiloom charvec_alloc: invalid length"}; a length above \code{2^52}
gives \code{"lexiloom charvec_alloc: charvec record table capacity exceeds
maximum"}.
}
\seealso{
\code{\link{as_charvec}}, \code{\link{charvec_assign}}
}
\examples{
x <- charvec_alloc(3)
x
charvec_stats(x)
length(charvec_alloc(2.9))
try(charvec_alloc(-1))
}
