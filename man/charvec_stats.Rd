\name{charvec_stats}
\alias{charvec_stats}
\title{The state of a charvec}
\description{
Reports the length of a charvec, how many byte blocks its store holds, and
whether it has been materialized.
}
\usage{
charvec_stats(x)
}
\arguments{
  \item{x}{A charvec.}
}
\details{
A charvec keeps the bytes of its strings in blocks that grow with the amount
already copied (at most 256 KiB each unless one string is longer), so even a
large charvec holds few blocks. Strings of length 0 and \code{NA} take no
bytes. Once a charvec is materialized (see \code{\link{materialize}}) its
store is released and only its length is reported.
}
\value{
A list with the elements
\item{length}{the number of elements (a double);}
\item{n_slices}{the number of byte blocks in the store (a double), or
  \code{NA} once the charvec is materialized;}
\item{materialized}{\code{TRUE} once the charvec is materialized, else
  \code{FALSE}.}
It is an error (\code{"lexiloom charvec_stats: x must be a charvec"}) if
\code{x} is not a charvec.
}
\seealso{
\code{\link{as_charvec}}, \code{\link{charvec_compact}}
}
\examples{
x <- as_charvec(strrep(letters, 100))
charvec_stats(x)
charvec_stats(charvec_alloc(10))
materialize(x)
charvec_stats(x)
}
