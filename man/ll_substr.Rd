\name{ll_substr}
\alias{ll_substr}
\alias{ll_substring}
\alias{ll_strtrim}
\title{Substrings and strings trimmed to a display width, into a lazy vector}
\description{
  Twins of \code{\link{substr}}, \code{\link{substring}} and \code{\link{strtrim}}: the
  same arguments and defaults and the same results as base R (characters counted, and
  their display widths, as base counts them), made on worker threads into a charvec or a
  charpack without making an R string.
}
\usage{
ll_substr(x, start, stop)
ll_substring(text, first,
             last = if (getRversion() >= "4.6.0") NULL else 1000000L)
ll_strtrim(x, width)
}
\arguments{
  \item{x, text}{a character vector of any class; anything else is turned into one by
    \code{as.character}.}
  \item{start, first}{integer: the first character kept; recycled.}
  \item{stop, last}{integer: the last character kept; recycled.}
  \item{width}{integer, none \code{NA} or negative: the display width each string is
    trimmed to; recycled to the length of \code{x} (which its length must divide, unless
    it is longer).}
}
\details{
  Strings marked UTF-8 are counted in UTF-8 characters, native strings of a multibyte
  locale as the C library reads them, Latin-1 and \code{"bytes"}-encoded ones in bytes.
  Each piece keeps the encoding mark of its string. \code{ll_substr} keeps the attributes
  of \code{x}; \code{ll_substring} recycles \code{text} to the longest argument (as a lazy
  subset of a lazy vector). In R 4.6 and later, \code{stop} and \code{last} may be
  \code{NULL} ("to the end"), and \code{last} defaults to \code{NULL}, as in base;
  before, \code{last} defaults to \code{1000000L}.

  \code{ll_strtrim} keeps each string's characters while their display widths add up to
  at most \code{width}, after translating the string to the native encoding, as base
  does: the widths are R's own (2 for East Asian wide characters and emoji, 0 for
  combining marks and control characters), read from the R the package was built for when
  it was installed. The first call in a session checks, once per locale, that R counts
  widths there as that table does (by calling \code{strtrim} on one string per range of
  the table); where it does not (East Asian locales widen characters of ambiguous width),
  and in locales other than UTF-8 ones and C, the call is answered by base R. In a UTF-8
  locale, what is kept of a string marked UTF-8 or Latin-1 is marked UTF-8; in the C
  locale, text marked UTF-8 or Latin-1 is first written as \code{"<U+00E9>"} or
  \code{"<e9>"} escapes, as base's translation does. Attributes of \code{x} are kept.

  The result class and the hand-over to base R for elements base rejects are described
  in \code{\link{ll_toupper}}.
}
\value{A charvec or a charpack.}
\seealso{\code{\link{ll_toupper}}, \code{\link{ll_nchar}}}
\examples{
x <- as_charvec(c("d\u00e9j\u00e0 vu", "banana", NA))
ll_substr(x, 2, 4)
ll_substring(x[2], 1:3, 3:5)
ll_strtrim(c("\u4e2d\u6587 text", "d\u00e9j\u00e0 vu"), 5)
}
