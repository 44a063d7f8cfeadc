\name{lexiloom_readers}
\alias{lexiloom_readers}
\title{List the registered readers}
\description{
  Reports the reader registry: the number of ALTREP classes that have registered reader
  operations with lexiloom, and the flags of each registration, in registration order.
  lexiloom registers its own classes \code{charpack} and \code{charvec} when it is loaded;
  other packages may add their classes through lexiloom's C interface. Native code reads
  the elements of a vector of a registered class as views, without making R strings.
}
\usage{
lexiloom_readers()
}
\value{
  A list with the elements
  \item{n}{the number of registered classes (an integer).}
  \item{persistent_views}{a logical vector, one entry per class: views stay valid after a
    read.}
  \item{concurrent_access}{a logical vector: reads may run on several threads at once.}
  \item{reentrant}{a logical vector: both of the above.}
  Classes are not named; use \code{\link{lexiloom_info}} on a vector to learn whether its
  class is registered.
}
\seealso{\code{\link{lexiloom_info}}}
\examples{
readers <- lexiloom_readers()
readers$n
readers$reentrant
lexiloom_info(as_charvec("a"))$is_registered
}
