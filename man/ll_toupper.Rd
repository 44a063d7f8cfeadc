\name{ll_toupper}
\alias{ll_toupper}
\alias{ll_tolower}
\alias{ll_casefold}
\title{Upper and lower case, into a lazy vector}
\description{
  Twins of \code{\link{toupper}}, \code{\link{tolower}} and \code{\link{casefold}}: the
  same arguments and the same strings, encoding marks and attributes as base R, made on
  worker threads straight into a charvec or a charpack, without making an R string.
}
\usage{
ll_toupper(x)
ll_tolower(x)
ll_casefold(x, upper = FALSE)
}
\arguments{
  \item{x}{a character vector of any class (ordinary, charvec, charpack, or another class
    with a registered reader); anything else is turned into one by
    \code{as.character}, as base does.}
  \item{upper}{\code{TRUE} for upper case, \code{FALSE} for lower case.}
}
\details{
  Every code point is mapped as base R maps it in the current locale: through the C
  library's wide-character mapping (\code{towupper}, \code{towlower}), one code point to
  one, so \code{"\\u00df"} stays as it is. Elements marked UTF-8, and Latin-1 ones outside
  a Latin-1 locale when any element is marked, come back marked UTF-8; others keep their
  native encoding. Names, dimensions and other attributes of \code{x} are kept.

  \strong{Result class.} The twins that make strings return a charpack when their first
  lazy string argument is a charpack, and a charvec otherwise (also for an ordinary
  vector). A charpack result saves and reads back as compactly as its input.

  Where base R raises an error for an element (a \code{"bytes"}-encoded string, a string
  invalid in the locale) or decodes it by its own lenient rules (malformed UTF-8), the call
  is answered by base R itself: its error, or its value turned into the result class.

  Large vectors are processed on \code{\link{lexiloom_threads}()} threads; the result does
  not depend on their number.
}
\value{A charvec or a charpack (see Details) of the length of \code{x}.}
\seealso{\code{\link{ll_substr}}, \code{\link{ll_trimws}}, \code{\link{ll_paste}},
  \code{\link{ll_sub}}, \code{\link{lexiloom_threads}}}
\examples{
x <- as_charpack(c("Stra\u00dfe", "d\u00e9j\u00e0 vu", NA))
y <- ll_toupper(x)
y
identical(y, toupper(as.character(x)))
lexiloom_info(y)$class
ll_casefold(x, upper = FALSE)
}
