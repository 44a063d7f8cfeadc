\name{is_charvec}
\alias{is_charvec}
\title{Is an object a charvec?}
\description{
Tells whether \code{x} is a charvec (see \code{\link{as_charvec}}).
}
\usage{
is_charvec(x)
}
\arguments{
  \item{x}{Any R object.}
}
\details{
A charvec stays a charvec for all of its life, also after it has been
materialized into an ordinary vector held inside the object. Ordinary
character vectors, charpacks and R's own wrapper objects are not charvecs.
}
\value{
\code{TRUE} or \code{FALSE}.
}
\seealso{
\code{\link{as_charvec}}, \code{\link{is_charpack}}, \code{\link{lexiloom_info}}
}
\examples{
x <- as_charvec(c("a", "b"))
is_charvec(x)
is_charvec(x[2])            # subsets stay charvecs
is_charvec(c("a", "b"))
is_charvec(NULL)
}
