\name{lexiloom_memory}
\alias{lexiloom_memory}
\title{Native memory held by charvec stores}
\description{
  Reports the memory that lexiloom holds outside R's heap: the strings and record
  tables of every charvec that has not been materialized, including charvecs that
  other packages built through lexiloom's C interface. R's own figures
  (\code{\link{gc}}, \code{\link{object.size}}) do not include it.
}
\usage{
lexiloom_memory()
}
\details{
  A charvec's strings live in native memory that R's garbage collector does not see, so
  R would never collect because of it. lexiloom keeps an account of it and, when stores
  have grown by more than the larger of 32 MiB and what survived the last such
  collection, lets R collect before it makes the next store.

  Memory freed with a store stays in the process, ready for the next vector. On Linux
  with glibc, lexiloom gives it back to the system when R returns to its top level (at
  the end of a command at the prompt, or of a line of a script) and the bytes held by
  stores have fallen by at least 64 MiB and a quarter of their peak since memory was
  last given back, at most once per ten times what faulting those pages back in costs;
  never inside a call, where a loop reuses what it frees. The 64 MiB become glibc's trim
  threshold when the process set a larger one (\env{MALLOC_TRIM_THRESHOLD_}, or
  \code{glibc.malloc.trim_threshold} in \env{GLIBC_TUNABLES}).
  \code{\link{lexiloom_release_memory}} gives free memory back at once.

  A charpack is not counted: its strings live in an R raw vector, which R counts
  itself.
}
\value{
  A list of five numbers (doubles), whose fields \code{$} reaches:
  \item{bytes}{bytes held by live stores now (string blocks as the allocator sized
    them, and 13 bytes per record).}
  \item{stores}{the number of charvecs that hold a store.}
  \item{collect_at}{the bytes held at which lexiloom next asks R to collect.}
  \item{collections}{collections lexiloom has asked R for in this session.}
  \item{trims}{times lexiloom has given freed memory back to the system, on its own or
    through \code{\link{lexiloom_release_memory}}.}
}
\seealso{\code{\link{lexiloom_release_memory}}, \code{\link{as_charvec}}, \code{\link{lexiloom_materialize}}, \code{\link{lexiloom_info}}}
\examples{
before <- lexiloom_memory()
x <- as_charvec(sprintf("string number \%d", 1:10000))
lexiloom_memory()$bytes - before$bytes
rm(x)
invisible(gc())
lexiloom_memory()$bytes - before$bytes
str(lexiloom_memory())
}
