\name{ll_factor}
\alias{ll_factor}
\alias{ll_table}
\title{Factors and tables of strings, making R strings only for the levels}
\description{
  Twins of \code{\link{factor}} and \code{\link{table}}: base R's own code, with the
  distinct values found and the elements matched on the bytes of character vectors of any
  class. Only the distinct values become R strings (they are the levels), and R orders
  only those, so the levels come in base's order (the locale's collation) and every
  argument keeps its meaning.
}
\usage{
ll_factor(x = character(), levels, labels = levels, exclude = NA,
          ordered = is.ordered(x), nmax = NA)
ll_table(..., exclude = if (useNA == "no") c(NA, NaN),
         useNA = c("no", "ifany", "always"), dnn = list.names(...),
         deparse.level = 1)
}
\arguments{
  \item{x, levels, labels, exclude, ordered, nmax}{as in \code{\link{factor}}.}
  \item{..., useNA, dnn, deparse.level}{as in \code{\link{table}}; character vectors among
    \code{...} are counted on their views, other vectors as base R counts them.}
}
\details{
  \code{ll_factor} is \code{\link{factor}} with its calls to \code{unique()} and
  \code{match()} answered by \code{\link{ll_unique}} and \code{\link{ll_match}};
  \code{ll_table} is \code{\link{table}} with \code{ll_factor} and the same twins. Both
  are taken from the running R, so they follow its version. A table of one character
  vector without \code{NA} counts (\code{useNA = "no"}, the default) is counted straight
  from the factor's codes, where base R's loop makes several integer vectors as long as
  the input; the result is the same.
}
\value{As \code{\link{factor}} and \code{\link{table}}.}
\seealso{\code{\link{ll_unique}}, \code{\link{ll_match}}}
\examples{
x <- as_charpack(c("b", "a", "b", NA, "c", "a"))
ll_factor(x)
ll_table(x, useNA = "ifany")
lexiloom_info(x)$state   # still "filled"
}
