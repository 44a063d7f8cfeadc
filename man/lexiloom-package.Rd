\name{lexiloom-package}
\alias{lexiloom-package}
\alias{lexiloom}
\docType{package}
\title{Character vectors kept outside R's string cache}
\description{
lexiloom gives R character vectors whose strings do not enter R's global
string cache until R asks for them. It is meant for code that makes or reads
many strings (file readers, database drivers, parsers, string kernels) and
for users holding large string columns.
}
\details{
Two ALTREP character vector classes:
\itemize{
  \item \strong{charvec}: a character vector backed by a native store, a
    table of (pointer, length, encoding) records whose bytes live in an arena
    of byte blocks. Make one with \code{\link{as_charvec}} or
    \code{\link{charvec_alloc}}; test with \code{\link{is_charvec}}; look at
    it with \code{\link{charvec_stats}}. R reads it one element at a time
    through a cache of the R strings it has made; it can be edited in place
    (\code{\link{charvec_assign}}), compacted (\code{\link{charvec_compact}}),
    subset and copied without making R strings, and it serializes to a
    compact raw format of its own. When R needs the whole array of strings it
    becomes an ordinary vector inside the object (\code{\link{materialize}}).
  \item \strong{charpack}: a character vector filled exactly once into one
    immutable raw payload, which is also its serialized form; see
    \code{\link{charpack}} and \code{\link{charpack_payload}}.
}
A registry of readers hands other packages' native code direct views
(pointer, length, encoding) of the elements of these and other ALTREP
classes; see \code{\link{register_reader}}, \code{\link{lexiloom_classes}}
and \code{\link{lexiloom_info}}.

Native code of other packages uses the C interface in the header
\file{lexiloom.h} (\code{LinkingTo: lexiloom}), whose functions bind the
package's registered C-callables on first use: it can build charvecs from
its own string views, fill charpacks, and resolve any character vector to a
reader.

Strings keep their encodings (native, UTF-8, Latin-1, bytes); \code{NA} and
\code{""} are kept as such. Nothing is configured: the package reads no
options, environment variables or files.
}
\seealso{
\code{\link{as_charvec}}, \code{\link{charpack}}
}
\examples{
x <- as_charvec(c("apple", NA, "kiwi"))
is_charvec(x)
x[[1]]
charvec_stats(x)
}
