\name{lexiloom_info}
\alias{lexiloom_info}
\title{Describe a vector as lexiloom sees it}
\description{
  Reports what lexiloom knows about an object: whether it is a character vector, its
  length, whether it is an ALTREP vector and of which class, whether its element array
  exists already, and whether its class has a registered reader with which properties.
  Nothing is resolved or materialized.
}
\usage{
lexiloom_info(x)
}
\arguments{
  \item{x}{any R object.}
}
\value{
  A list with the elements
  \item{is_strsxp}{\code{TRUE} for a character vector.}
  \item{length}{its length as a double; \code{-1} for anything but a character vector.}
  \item{is_altrep}{\code{TRUE} for an ALTREP character vector.}
  \item{is_materialized}{\code{TRUE} when the vector's array of strings exists (always
    so for an ordinary character vector).}
  \item{is_registered}{\code{TRUE} when the vector's ALTREP class has a registered
    reader. This does not promise that the reader will serve the vector at this moment:
    a materialized \code{charvec} or an unfilled \code{charpack} is still registered.}
  \item{persistent_views, concurrent_access}{the flags of that registration: views stay
    valid after a read; reads may run on several threads at once.}
  \item{stateful_reader}{\code{TRUE} when the registration carries a reader state hook.}
  \item{reentrant}{\code{TRUE} when both \code{persistent_views} and
    \code{concurrent_access} are set.}
  \item{altrep_class_name, altrep_class_package}{the ALTREP class's name and package,
    or \code{NA}.}
  \item{altrep_class}{\code{"package::name"}, or \code{NA}.}
  The logical elements are never \code{NA}; for an object that is not a character
  vector they are all \code{FALSE}.
}
\seealso{\code{\link{lexiloom_classes}}, \code{\link{register_reader}}}
\examples{
x <- as_charvec(c("a", NA, ""))
info <- lexiloom_info(x)
info$altrep_class
info$is_materialized
lexiloom_info(c("a", "b"))$is_altrep
lexiloom_info(1:3)$length
}
