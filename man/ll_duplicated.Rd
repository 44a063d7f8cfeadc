\name{ll_duplicated}
\alias{ll_duplicated}
\alias{ll_anyDuplicated}
\alias{ll_unique}
\title{Duplicates and distinct values, without making R strings}
\description{
  Twins of the character methods of \code{\link{duplicated}}, \code{\link{anyDuplicated}}
  and \code{\link{unique}}: the same arguments, the same results, computed on the bytes of
  a character vector of any class without making its R strings. \code{ll_unique} returns
  the distinct elements as a subset of \code{x} made by \code{x}'s own subsetting, so a
  charvec or charpack gives a lazy vector of the same class.
}
\usage{
ll_duplicated(x, incomparables = FALSE, fromLast = FALSE, nmax = NA, ...)
ll_anyDuplicated(x, incomparables = FALSE, fromLast = FALSE, ...)
ll_unique(x, incomparables = FALSE, fromLast = FALSE, nmax = NA, ...)
}
\arguments{
  \item{x}{a character vector.}
  \item{incomparables}{values never marked as duplicates, or \code{FALSE} for none.}
  \item{fromLast}{\code{TRUE} to keep the last of equal elements instead of the first.}
  \item{nmax}{as in base R: checked (it must be positive), otherwise unused for strings.}
  \item{...}{passed to base R's methods for inputs the twins hand over.}
}
\details{
  Equality is base R's: when \code{x} holds Latin-1 or UTF-8 text and no \code{"bytes"}
  string, elements are compared by their UTF-8 translation (the same text in different
  encodings is one value); otherwise as the same R string (same bytes, same encoding). The
  element kept by \code{ll_unique} is the original, with its own encoding.

  One difference: with a \code{"bytes"} string in \code{x}, base R hashes strings by their
  address, and then takes the same text in two encodings (Latin-1 and UTF-8, or unmarked
  and marked) as one value only when their addresses happen to meet in its hash table, so
  its answer can change from one R process to the next. The twin always keeps them apart,
  as the same R string rule says.

  Factors, other classed vectors, matrices and other types are handed to base R. Work is
  spread over \code{\link{lexiloom_threads}()} threads; results do not depend on their
  number.
}
\value{
  \code{ll_duplicated}: a logical vector. \code{ll_anyDuplicated}: the position of the
  first duplicate (from the end with \code{fromLast}), or 0. \code{ll_unique}: the
  distinct elements, without names.
}
\seealso{\code{\link{ll_match}}, \code{\link{ll_factor}}}
\examples{
x <- as_charvec(c("b", "a", "b", NA, "a", NA))
ll_duplicated(x)
ll_anyDuplicated(x, fromLast = TRUE)
u <- ll_unique(x)
u
lexiloom_info(u)$class   # "charvec": a lazy subset of x
}
