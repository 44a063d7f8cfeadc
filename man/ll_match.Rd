\name{ll_match}
\alias{ll_match}
\alias{\%ll_in\%}
\title{Value matching, without making R strings}
\description{
  Twins of \code{\link{match}} and \code{\link{\%in\%}}: the same arguments, the same
  results, computed on the bytes of character vectors of any class (ordinary, charvec,
  charpack or another class with a registered reader), on either side, without making
  their R strings and without materializing a lazy vector.
}
\usage{
ll_match(x, table, nomatch = NA_integer_, incomparables = NULL)
x \%ll_in\% table
}
\arguments{
  \item{x}{a character vector: the values to look up.}
  \item{table}{a character vector: the values to look them up in.}
  \item{nomatch}{the value for no match, taken as an integer as base does.}
  \item{incomparables}{values that never match, or \code{NULL} (or \code{FALSE}) for none.}
}
\details{
  Strings compare as in base R: when either side holds Latin-1 or UTF-8 text (and no
  \code{"bytes"} string stops base's scan), by their UTF-8 translation, so that the same
  text in different encodings matches; otherwise as the same R string (same bytes, same
  encoding). A \code{"bytes"} string that base would have to translate gives base's
  error. One \code{x} is compared with each element of \code{table} in turn, as base
  does. \code{NA} matches \code{NA}.

  Anything that is not a character vector (a factor, a number, a classed vector) on
  either side is handed to \code{\link{match}}. The table is hashed and \code{x} looked up
  on \code{\link{lexiloom_threads}()} threads.

  One difference: with several incomparable values base R can leave one of them
  matchable when the addresses of two of them collide in its hash table; the twin never
  matches an incomparable value. Likewise, where a \code{"bytes"} string makes base
  compare strings as the same R string, base still takes the same text in two encodings
  as equal when their addresses happen to meet in its hash table, so its answer can
  change from one R process to the next; the twin never matches them.
}
\value{
  \code{ll_match}: an integer vector of the length of \code{x}, without attributes.
  \code{\%ll_in\%}: a logical vector.
}
\seealso{\code{\link{ll_duplicated}}, \code{\link{ll_factor}}}
\examples{
x <- as_charpack(c("apple", "caf\\u00e9", NA, "fig"))
ll_match(x, c("fig", "apple"))
ll_match(c("fig", NA), x)
x \%ll_in\% c("caf\\u00e9", "kiwi")
lexiloom_info(x)$state   # still "filled"
}
