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
\code{\link{as_charvec}}, \code{\link{charvec_stats}}
}
\examples{
is_charvec(as_charvec("a"))
is_charvec("a")
is_charvec(NULL)
}
