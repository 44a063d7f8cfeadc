\name{ll_sub}
\alias{ll_sub}
\alias{ll_gsub}
\title{Replace matches, into a lazy vector}
\description{
  Twins of \code{\link{sub}} and \code{\link{gsub}} with \code{fixed = TRUE} or
  \code{perl = TRUE}: the same arguments and defaults and the same strings, encoding marks
  and attributes as base R, rewritten on worker threads into a charvec or a charpack
  without making an R string.
}
\usage{
ll_sub(pattern, replacement, x, ignore.case = FALSE, perl = FALSE, fixed = FALSE,
       useBytes = FALSE)
ll_gsub(pattern, replacement, x, ignore.case = FALSE, perl = FALSE, fixed = FALSE,
        useBytes = FALSE)
}
\arguments{
  \item{pattern}{one string: a fixed string (\code{fixed = TRUE}) or a Perl-compatible
    regular expression (\code{perl = TRUE}).}
  \item{replacement}{one string; with \code{perl = TRUE}, \code{"\\\\1"} to
    \code{"\\\\9"} insert groups and \code{"\\\\U"}, \code{"\\\\L"}, \code{"\\\\E"} change
    the case of the groups that follow; with \code{fixed = TRUE} it is literal.}
  \item{x}{a character vector of any class; anything else is turned into one by
    \code{as.character} (a factor is answered by base).}
  \item{ignore.case, perl, fixed, useBytes}{as in \code{\link{sub}}.}
}
\details{
  Matching is base R's: the same choice of byte, UTF-8 or native reading, PCRE2 (the
  system's library, as R's) with R's options and JIT setting, the same loop over matches.
  An element without a match comes back as it was; a changed one is marked as base marks
  it. The default extended regular expressions (\code{fixed = FALSE, perl = FALSE}) are
  refused with an error of class \code{lexiloom_error_argument}: use \code{perl = TRUE},
  \code{fixed = TRUE}, or \code{gsub()}. What base reports about the pattern, the
  replacement or an element (invalid strings, a pattern that does not compile, PCRE2
  errors) is left to base R, which then answers the whole call. The result class is
  described in \code{\link{ll_toupper}}.
}
\value{A charvec or a charpack with the attributes of \code{x}.}
\seealso{\code{\link{ll_grepl}}, \code{\link{ll_trimws}}}
\examples{
x <- as_charpack(c("hello world", "d\u00e9j\u00e0 vu", NA))
ll_gsub("o", "0", x, fixed = TRUE)
ll_sub("(\\\\w+) (\\\\w+)", "\\\\U\\\\2\\\\E \\\\1", x, perl = TRUE)
try(ll_gsub("o+", "0", x))   # refused: the default regular expressions
}
