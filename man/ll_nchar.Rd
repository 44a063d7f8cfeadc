\name{ll_nchar}
\alias{ll_nchar}
\title{Lengths of strings, without making R strings}
\description{
  The twin of \code{\link{nchar}}: the same arguments, the same results, counted from the
  bytes of any character vector (ordinary, charvec, charpack or another class with a
  registered reader) without making its R strings and without materializing a lazy
  vector.
}
\usage{
ll_nchar(x, type = "chars", allowNA = FALSE, keepNA = NA)
}
\arguments{
  \item{x}{a character vector; anything else (and any object with a class) is passed to
    \code{nchar} itself.}
  \item{type}{\code{"chars"} or \code{"bytes"}, or a prefix of either, as in
    \code{nchar}. \code{"width"} is refused (see Details).}
  \item{allowNA}{as in \code{nchar}: \code{TRUE} gives \code{NA} for a string whose
    characters cannot be counted, \code{FALSE} gives \code{nchar}'s error.}
  \item{keepNA}{as in \code{nchar}: \code{NA} (the default) and \code{TRUE} give \code{NA}
    for \code{NA} elements, \code{FALSE} gives 2.}
}
\details{
  Characters are counted as \code{nchar} counts them: UTF-8 strings must be valid UTF-8;
  native strings are counted by the C library's rules of the current locale; Latin-1
  strings count their bytes; \code{"bytes"}-encoded strings cannot be counted in
  characters. The errors and their messages are \code{nchar}'s, and name the first
  element that fails. Names, dimensions and dimension names are kept.

  \code{type = "width"} is refused with an error of class \code{lexiloom_error_argument}:
  display widths come from R's internal tables, which this package does not reproduce.

  Large vectors are read on \code{\link{lexiloom_threads}()} threads.
}
\value{An integer vector of the length of \code{x}.}
\seealso{\code{\link{ll_nzchar}}, \code{\link{ll_grepl}}, \code{\link{lexiloom_threads}}}
\examples{
x <- as_charpack(c("apple", "d\\u00e9j\\u00e0 vu", NA, ""))
ll_nchar(x)
ll_nchar(x, "bytes")
ll_nchar(x, keepNA = FALSE)
lexiloom_info(x)$state   # still "filled"
}
