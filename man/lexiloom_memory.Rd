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
  collection, lets R collect before it makes the next store. Memory freed with a
  store is given back to the system once a large amount of it lies free (on Linux with
  glibc; a process that set glibc's trim threshold keeps freed memory up to it).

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
  \item{trims}{times lexiloom has given freed memory back to the system.}
}
\seealso{\code{\link{as_charvec}}, \code{\link{lexiloom_materialize}}, \code{\link{lexiloom_info}}}
\examples{
before <- lexiloom_memory()
x <- as_charvec(sprintf("string number \%d", 1:10000))
lexiloom_memory()$bytes - before$bytes
rm(x)
invisible(gc())
lexiloom_memory()$bytes - before$bytes
str(lexiloom_memory())
}
