\name{ll_grepl}
\alias{ll_grepl}
\title{Pattern matching, without making R strings}
\description{
  The twin of \code{\link{grepl}} for fixed patterns and Perl-compatible regular
  expressions: the same arguments, the same results, warnings and errors, matched on the
  bytes of any character vector (ordinary, charvec, charpack or another class with a
  registered reader) without making its R strings and without materializing a lazy
  vector.
}
\usage{
ll_grepl(pattern, x, ignore.case = FALSE, perl = FALSE, fixed = FALSE,
         useBytes = FALSE)
}
\arguments{
  \item{pattern}{the pattern; as in \code{grepl}, only the first element is used (with a
    warning when there are more) and \code{NA} gives \code{NA} for every element.}
  \item{x}{a character vector, or anything \code{grepl} accepts (it is made one with
    \code{as.character}; a factor is matched through its levels).}
  \item{ignore.case, perl, fixed, useBytes}{as in \code{grepl}. One of \code{perl} and
    \code{fixed} must be \code{TRUE} (see Details).}
}
\details{
  \code{fixed = TRUE} finds the pattern as a sequence of bytes; \code{perl = TRUE}
  matches with PCRE2, the library R itself uses, with R's options (UTF mode without
  Unicode properties, so \code{\\w}, \code{\\d} and \code{\\b} are ASCII only; the
  character tables of the locale outside UTF mode; JIT when
  \code{getOption("PCRE_use_JIT")} is \code{TRUE}). The pattern is compiled once per
  call.

  As in \code{grepl}, the call runs on bytes when \code{useBytes} is \code{TRUE}, when
  everything is ASCII or when anything is \code{"bytes"}-encoded; otherwise strings are
  read as UTF-8 (translated as base R translates them) or in the native encoding. A string
  that is not valid there does not match and, for the first five, gives base's warning.
  A pattern that does not compile gives PCRE2's message in base's warning and base's
  error.

  The default, \code{fixed = FALSE} with \code{perl = FALSE}, uses base R's extended
  regular expressions (TRE), which this package does not reproduce: it is refused with an
  error of class \code{lexiloom_error_argument}. Use \code{perl = TRUE} (most extended
  regular expressions mean the same there) or \code{grepl}.

  Large vectors are read on \code{\link{lexiloom_threads}()} threads.
}
\value{A logical vector of the length of \code{x}, without attributes.}
\seealso{\code{\link{ll_startsWith}}, \code{\link{ll_nchar}}, \code{\link{lexiloom_threads}}}
\examples{
x <- as_charpack(c("apple pie", "banana split", NA, "caf\\u00e9 au lait"))
ll_grepl("an", x, fixed = TRUE)
ll_grepl("^[a-c]\\\\w+ ", x, perl = TRUE)
ll_grepl("CAF\\u00c9", x, perl = TRUE, ignore.case = TRUE)
lexiloom_info(x)$state   # still "filled"
try(ll_grepl("a.c", x))  # the default regular expressions are refused
}
