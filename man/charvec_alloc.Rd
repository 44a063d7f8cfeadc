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
  \item{n}{The number of elements: a single whole number from 0 to
    \code{2^52}, R's largest vector length.}
}
\details{
The new charvec holds only its record table (13 bytes per element) and no
string bytes; the memory for the record table must be available.
}
\value{
A new charvec of length \code{n} whose elements are all \code{NA}.
}
\seealso{
\code{\link{as_charvec}}, \code{\link{charvec_assign}}
}
\examples{
x <- charvec_alloc(3)
charvec_assign(x, 1:3, c("red", "green", "blue"))
x
lexiloom_info(x)$state
try(charvec_alloc(-1))
}
