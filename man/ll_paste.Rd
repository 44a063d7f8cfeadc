\name{ll_paste}
\alias{ll_paste}
\alias{ll_paste0}
\title{Join strings, into a lazy vector}
\description{
  Twins of \code{\link{paste}} and \code{\link{paste0}}: the same arguments and defaults
  and the same strings and encoding marks as base R, joined on worker threads into a
  charvec or a charpack without making an R string of the character arguments.
}
\usage{
ll_paste(..., sep = " ", collapse = NULL, recycle0 = FALSE)
ll_paste0(..., collapse = NULL, recycle0 = FALSE)
}
\arguments{
  \item{...}{vectors to join; character vectors of any class are read where they are,
    others are turned into text by \code{as.character} as base does (\code{NA} becomes
    \code{"NA"}).}
  \item{sep}{one string put between the arguments.}
  \item{collapse}{\code{NULL}, or one string to join the results into one.}
  \item{recycle0}{\code{TRUE}: any zero-length argument gives a zero-length result (or
    \code{""} with \code{collapse}).}
}
\details{
  Arguments are recycled to the longest; a zero-length argument is an empty part between
  separators, as in base. Each result is marked as base marks it: \code{"bytes"} when a
  part is, UTF-8 when a part is marked UTF-8 (every part then read as UTF-8), otherwise
  native, or UTF-8 in a UTF-8 locale when its non-ASCII parts are all Latin-1. The result
  is a charpack when the first lazy character argument is one, otherwise a charvec; it
  has no attributes. Invalid \code{sep}, \code{collapse} or \code{recycle0}, and strings
  that would exceed 2^31 - 1 bytes, are answered by base R (its errors).
}
\value{A charvec or a charpack.}
\seealso{\code{\link{ll_toupper}}, \code{\link{ll_sub}}}
\examples{
id <- as_charpack(c("a", "b\u00e9", NA))
ll_paste0("row-", id, "-", 1:3)
ll_paste(id, collapse = "+")
}
