\name{ll_is.na}
\alias{ll_is.na}
\alias{ll_nzchar}
\title{Missing and empty strings, without making R strings}
\description{
  Twins of \code{\link{is.na}} and \code{\link{nzchar}}: the same arguments, the same
  results, computed from the bytes of any character vector (ordinary, charvec, charpack or
  another class with a registered reader) without making its R strings and without
  materializing a lazy vector.
}
\usage{
ll_is.na(x)
ll_nzchar(x, keepNA = FALSE)
}
\arguments{
  \item{x}{a character vector; anything else is passed to the base function.}
  \item{keepNA}{as in \code{\link{nzchar}}: \code{TRUE} gives \code{NA} for \code{NA}
    elements, \code{FALSE} (or \code{NA}) gives \code{TRUE}.}
}
\details{
  \code{ll_is.na} keeps the names, dimensions and dimension names of \code{x} as
  \code{is.na} does; an object with a class (which \code{is.na} may dispatch on) goes to
  \code{is.na} itself. \code{ll_nzchar}, like \code{nzchar}, keeps no attributes.

  Large vectors are read on \code{\link{lexiloom_threads}()} threads.
}
\value{A logical vector of the length of \code{x}.}
\seealso{\code{\link{ll_nchar}}, \code{\link{ll_grepl}}, \code{\link{lexiloom_threads}}}
\examples{
x <- as_charpack(c("apple", NA, ""))
ll_is.na(x)
ll_nzchar(x)
ll_nzchar(x, keepNA = TRUE)
lexiloom_info(x)$state   # still "filled": no R string was made
}
