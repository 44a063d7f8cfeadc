\name{ll_trimws}
\alias{ll_trimws}
\title{Trim white space, into a lazy vector}
\description{
  Twin of \code{\link{trimws}}: the same arguments and defaults and the same strings,
  encoding marks and attributes as base R, made on worker threads into a charvec or a
  charpack without making an R string.
}
\usage{
ll_trimws(x, which = c("both", "left", "right"), whitespace = "[ \\t\\r\\n]")
}
\arguments{
  \item{x}{a character vector of any class; anything else is answered by
    \code{trimws} and the result turned into a charvec.}
  \item{which}{which end to trim, \code{"both"}, \code{"left"} or \code{"right"} (or a
    prefix of one).}
  \item{whitespace}{only the default, \code{"[ \\t\\r\\n]"}, is supported; any other
    value is refused with an error of class \code{lexiloom_error_argument}.}
}
\details{
  As in base R (\code{sub(perl = TRUE)} underneath), a string with nothing to trim comes
  back as it was, bytes and encoding mark; a trimmed one is marked as base's rules say
  (UTF-8 when the input is read as UTF-8). No-break spaces and other Unicode spaces are
  not trimmed. The result class is described in \code{\link{ll_toupper}}.
}
\value{A charvec or a charpack with the attributes of \code{x}.}
\seealso{\code{\link{ll_sub}}, \code{\link{ll_toupper}}}
\examples{
x <- as_charpack(c("  apple ", "\tpear\n", NA))
ll_trimws(x)
ll_trimws(x, "left")
}
