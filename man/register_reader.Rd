\name{register_reader}
\alias{register_reader}
\alias{unregister_reader}
\title{Switch the readers of lexiloom's own classes off and on}
\description{
  \code{unregister_reader()} removes the reader registration of lexiloom's
  \code{charvec} or \code{charpack} class; \code{register_reader()} adds it again, at the
  end of the registry. While a class is unregistered, native code that resolves one of
  its vectors no longer reads the vector's own storage: it asks R for the vector's array
  of strings instead, which materializes the vector.
}
\usage{
register_reader(class = c("charvec", "charpack"))
unregister_reader(class = c("charvec", "charpack"))
}
\arguments{
  \item{class}{the class whose reader to register or unregister.}
}
\details{
  Registering a class that is registered already is an error; unregistering a class that
  is not registered does nothing.
}
\value{\code{NULL}, invisibly.}
\seealso{\code{\link{lexiloom_classes}}, \code{\link{lexiloom_info}}}
\examples{
x <- as_charvec(c("a", "b"))
unregister_reader("charvec")
lexiloom_info(x)$is_registered
register_reader("charvec")
lexiloom_info(x)$is_registered
}
