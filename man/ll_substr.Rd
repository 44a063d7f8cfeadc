\name{ll_substr}
\alias{ll_substr}
\alias{ll_substring}
\title{Substrings, into a lazy vector}
\description{
  Twins of \code{\link{substr}} and \code{\link{substring}}: the same arguments and
  defaults and the same results as base R (characters counted as base counts them),
  made on worker threads into a charvec or a charpack without making an R string.
}
\usage{
ll_substr(x, start, stop)
ll_substring(text, first,
             last = if (getRversion() >= "4.6.0") NULL else 1000000L)
}
\arguments{
  \item{x, text}{a character vector of any class; anything else is turned into one by
    \code{as.character}.}
  \item{start, first}{integer: the first character kept; recycled.}
  \item{stop, last}{integer: the last character kept; recycled.}
}
\details{
  Strings marked UTF-8 are counted in UTF-8 characters, native strings of a multibyte
  locale as the C library reads them, Latin-1 and \code{"bytes"}-encoded ones in bytes.
  Each piece keeps the encoding mark of its string. \code{ll_substr} keeps the attributes
  of \code{x}; \code{ll_substring} recycles \code{text} to the longest argument (as a lazy
  subset of a lazy vector). In R 4.6 and later, \code{stop} and \code{last} may be
  \code{NULL} ("to the end"), and \code{last} defaults to \code{NULL}, as in base;
  before, \code{last} defaults to \code{1000000L}.

  The result class and the hand-over to base R for elements base rejects are described
  in \code{\link{ll_toupper}}.
}
\value{A charvec or a charpack.}
\seealso{\code{\link{ll_toupper}}, \code{\link{ll_nchar}}}
\examples{
x <- as_charvec(c("d\u00e9j\u00e0 vu", "banana", NA))
ll_substr(x, 2, 4)
ll_substring(x[2], 1:3, 3:5)
}
