\name{lexiloom_release_memory}
\alias{lexiloom_release_memory}
\title{Give freed memory back to the system now}
\description{
  Runs a full garbage collection, so that dropped charvecs free their stores, then gives
  every free page the C allocator holds back to the system: what stores freed and what R
  itself freed.
}
\usage{
lexiloom_release_memory()
}
\details{
  On Linux with glibc, memory freed by a store stays in the process, ready for the next
  vector, until it is given back. lexiloom gives it back on its own when R returns to its
  top level (at the end of a command at the prompt, or of a line of a script) and the
  bytes held by stores have fallen by at least 64 MiB and a quarter of their peak since
  the last time (see \code{\link{lexiloom_memory}}). A call that runs for a long time
  without returning to the top level, such as a server's event loop, or a script that
  wants memory back at a point of its own, calls \code{lexiloom_release_memory()}.

  Giving memory back has a price: the next vector of that size takes its pages fresh
  from the kernel, which costs a few milliseconds per MiB. Calling this function between
  reads of columns of similar size makes every read pay it.

  This function gives memory back even in a process that set glibc's trim threshold
  (\env{MALLOC_TRIM_THRESHOLD_}, or \code{glibc.malloc.trim_threshold} in
  \env{GLIBC_TUNABLES}). On other platforms it only collects.
}
\value{
  Invisibly, the number of bytes by which the resident set of the process fell, or
  \code{NA} where it cannot be read (outside Linux).
}
\seealso{\code{\link{lexiloom_memory}}, \code{\link{gc}}}
\examples{
x <- as_charvec(sprintf("string number \%d", 1:100000))
rm(x)
released <- lexiloom_release_memory()
lexiloom_memory()[["trims"]]
}
