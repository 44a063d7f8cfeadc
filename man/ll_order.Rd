\name{ll_order}
\alias{ll_order}
\alias{ll_sort}
\title{Ordering and sorting strings by their bytes, without making R strings}
\description{
  Twins of \code{\link{order}} and of the character method of \code{\link{sort}}: the
  same arguments and defaults, the same results, computed on the bytes of a character
  vector of any class without making its R strings. \code{ll_sort} returns a subset of
  \code{x} made by \code{x}'s own subsetting, so a charvec or charpack gives a lazy vector
  of the same class.
}
\usage{
ll_order(..., na.last = TRUE, decreasing = FALSE,
         method = c("auto", "shell", "radix"))
ll_sort(x, decreasing = FALSE, ...)
}
\arguments{
  \item{...}{\code{ll_order}: one character vector (several keys are refused).
    \code{ll_sort}: \code{na.last}, \code{partial}, \code{method} and
    \code{index.return}, as in \code{\link{sort.int}}.}
  \item{x}{a character vector.}
  \item{na.last}{\code{TRUE} (last), \code{FALSE} (first) or \code{NA} (removed), as in
    base R; \code{ll_sort}'s default is \code{NA}, as \code{sort}'s.}
  \item{decreasing}{\code{TRUE} for decreasing order; ties keep their input order.}
  \item{method}{\code{"radix"} orders by bytes as base's radix sort does.}
}
\details{
  \code{method = "radix"} is base R's radix order: the strings' bytes compared as in the C
  locale, without translation between encodings; strings with the same bytes and
  different encoding marks are distinct values, ordered by first appearance; equal
  strings keep their input order, also when decreasing. As in base, the radix method
  refuses a vector whose first element that is not \code{NA} is unmarked non-ASCII text.

  The default method of base R orders strings by the locale's collation, which only base R
  reproduces: the twins refuse it (and \code{partial} sorting) with an error naming the
  argument, except where it is byte order, that is in the C collation without an ICU
  collator, for vectors of ASCII and unmarked text. Other types are handed to base R.
}
\value{
  \code{ll_order}: an integer vector of positions. \code{ll_sort}: the sorted strings,
  keeping names, or with \code{index.return = TRUE} a list of \code{x} and \code{ix}.
}
\seealso{\code{\link{ll_unique}}}
\examples{
x <- as_charpack(c("b", NA, "B", "a", "\\u00e9", "a"))
ll_order(x, method = "radix")
ll_order(x, method = "radix", decreasing = TRUE, na.last = FALSE)
s <- ll_sort(x, method = "radix")
s
lexiloom_info(s)$class   # "charpack": a lazy subset of x
}
