\name{lines_charvec}
\alias{lines_charvec}
\alias{lines_charpack}
\alias{text_summary}
\title{Lines of a Text Buffer as lexiloom Vectors, and Summaries of Character Vectors}
\description{
  \code{lines_charvec} and \code{lines_charpack} split a text buffer into lines and
  return them as a lexiloom \code{charvec} or \code{charpack} without making R strings.
  \code{text_summary} reads any character vector through lexiloom's readers.
}
\usage{
lines_charvec(text, na = NULL)
lines_charpack(text, na = NULL, slices = FALSE)
text_summary(x)
}
\arguments{
  \item{text}{a raw vector (bytes of UTF-8 text) or a single string.}
  \item{na}{\code{NULL}, or a string: lines equal to it become \code{NA}.}
  \item{slices}{fill the charpack from byte slices (one per line) instead of views.}
  \item{x}{a character vector of any kind.}
}
\value{
  A character vector of lines; for \code{text_summary} a list with the length, the
  counts of \code{NA}, empty and ASCII elements, the total bytes, a hash of all elements,
  and the reader's flags.
}
\examples{
x <- lines_charvec("alpha\nbeta\n\ngamma\n")
text_summary(x)
identical(text_summary(x)$hash, text_summary(c("alpha", "beta", "", "gamma"))$hash)
}
