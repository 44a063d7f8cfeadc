\name{charvec_compact}
\alias{charvec_compact}
\title{Reclaim the space that assignments left in a charvec}
\description{
Repacks the native store of the charvec \code{x} so that it holds only the
bytes of its current elements, back to back, and frees everything else. The
elements do not change.
}
\usage{
charvec_compact(x)
}
\arguments{
  \item{x}{A charvec that has not been materialized.}
}
\details{
Assignments (\code{\link{charvec_assign}} or \code{x[i] <- value}) leave the
bytes of replaced strings behind in the store. Compaction copies the live
strings once into new, exactly sized blocks and releases the old ones.
Copies of a charvec (including those R makes before modifying a shared
vector) are compacted from the start. Like \code{charvec_assign},
compaction works on \code{x} itself.

It is an error to compact something that is not a charvec, or a charvec that
has been materialized (its store is gone).
}
\value{
\code{x} itself, invisibly.
}
\seealso{
\code{\link{charvec_assign}}, \code{\link{lexiloom_info}}
}
\examples{
x <- as_charvec(c("a short one", "another string"))
charvec_assign(x, 1, "a much longer replacement string")
lexiloom_info(x)$store_slices
charvec_compact(x)
lexiloom_info(x)$store_slices
x
}
