\name{lexiloom_threads}
\alias{lexiloom_threads}
\title{The number of threads lexiloom computes with}
\description{
  The base twins (\code{\link{ll_grepl}}, \code{\link{ll_nchar}} and the others) read the
  strings of a large vector on several threads when its class allows concurrent reads
  (charvec and charpack do). \code{lexiloom_threads()} says how many they use.
}
\usage{
lexiloom_threads()
}
\details{
  The count comes from the first of these that is set:
  \enumerate{
    \item the option \code{lexiloom.threads};
    \item the environment variable \env{LEXILOOM_THREADS};
    \item the smaller of 2 and the number of processors.
  }
  It must be a whole number from 1 to 1024; anything else is an error of class
  \code{lexiloom_error_argument} naming the option or the variable. When the environment
  variable \env{_R_CHECK_LIMIT_CORES_} is set to anything but \code{"false"} (as
  \command{R CMD check --as-cran} does), at most 2 threads are used.

  Results never depend on the number of threads. Short vectors are read on one thread
  whatever the setting.
}
\value{A single integer.}
\seealso{\code{\link{ll_grepl}}, \code{\link{ll_nchar}}, \code{\link{ll_is.na}}}
\examples{
lexiloom_threads()
old <- options(lexiloom.threads = 1)
lexiloom_threads()
options(old)
}
