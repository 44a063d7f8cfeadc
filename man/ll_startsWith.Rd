\name{ll_startsWith}
\alias{ll_startsWith}
\alias{ll_endsWith}
\title{Prefixes and suffixes, without making R strings}
\description{
  Twins of \code{\link{startsWith}} and \code{\link{endsWith}}: the same arguments, the
  same results, compared on the bytes of any character vectors (ordinary, charvec,
  charpack or another class with a registered reader) without making their R strings and
  without materializing a lazy vector.
}
\usage{
ll_startsWith(x, prefix)
ll_endsWith(x, suffix)
}
\arguments{
  \item{x}{a character vector.}
  \item{prefix, suffix}{a character vector, recycled against \code{x}.}
}
\details{
  As in base R: both arguments must be character vectors (\code{"non-character
  object(s)"} otherwise, factors included); the result has the length of the longer one
  (0 when either is empty); \code{NA} in either gives \code{NA}. One ASCII prefix is
  compared with the bytes of every string whatever its encoding; otherwise both sides are
  compared as UTF-8, translated as base R translates them (Latin-1 from Windows-1252), and
  a \code{"bytes"}-encoded string is base's error.

  Large vectors are read on \code{\link{lexiloom_threads}()} threads.
}
\value{A logical vector without attributes.}
\seealso{\code{\link{ll_grepl}}, \code{\link{lexiloom_threads}}}
\examples{
x <- as_charvec(c("apple pie", "banana", NA, "\\u00e9clair"))
ll_startsWith(x, "a")
ll_endsWith(x, c("pie", "na"))
ll_startsWith(x, "\\u00e9")
lexiloom_info(x)$state   # still "store"
}
