\name{lexiloom_info}
\alias{lexiloom_info}
\title{Describe a vector as lexiloom sees it}
\description{
  Reports what lexiloom knows about an object: for its own vectors the class, the state
  (still lazy or materialized) and the size of the store or payload; for any character
  vector whether it is an ALTREP vector and of which class, whether its element array
  exists already, and whether its class has a registered reader with which properties.
  Asking never resolves or materializes anything.
}
\usage{
lexiloom_info(x)
}
\arguments{
  \item{x}{any R object.}
}
\value{
  A list with the elements
  \item{class}{\code{"charvec"}, \code{"charpack"}, or \code{NA} for anything else.}
  \item{state}{for a charvec \code{"store"} (strings in its native store) or
    \code{"materialized"}; for a charpack \code{"unfilled"}, \code{"filled"} (strings in
    its payload) or \code{"materialized"}; for any other character vector
    \code{"materialized"} when its array of strings exists, else \code{"lazy"} (another
    ALTREP class that has not made it yet); \code{NA} for anything that is not a
    character vector.}
  \item{length}{its length as a double; \code{-1} for anything but a character vector.}
  \item{store_slices}{for a charvec in state \code{"store"}, the number of byte blocks
    in its store (\code{\link{charvec_compact}} repacks them); else \code{NA}.}
  \item{payload_bytes}{for a filled charpack, the size of its payload in bytes; else
    \code{NA}.}
  \item{is_strsxp}{\code{TRUE} for a character vector.}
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
\seealso{\code{\link{lexiloom_materialize}}, \code{\link{lexiloom_readers}}}
\examples{
x <- as_charvec(c("a", NA, ""))
str(lexiloom_info(x)[c("class", "state", "length", "store_slices")])
x[[1]]                            # one element read: x stays in its store
lexiloom_info(x)$state
invisible(order(x))               # order needs the whole array
lexiloom_info(x)$state

p <- as_charpack(c("a", "b"))
lexiloom_info(p)[c("state", "payload_bytes")]
lexiloom_info(c("a", "b"))$state
lexiloom_info(1:3)$length
}
