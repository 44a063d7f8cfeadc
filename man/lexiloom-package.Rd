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
    \code{\link{charvec_alloc}}; test with \code{\link{is_charvec}}. R reads
    it one element at a time through a cache of the R strings it has made;
    it can be edited in place (\code{\link{charvec_assign}}), compacted
    (\code{\link{charvec_compact}}), subset and copied without making R
    strings, and it serializes to a compact raw format of its own.
  \item \strong{charpack}: a character vector filled exactly once into one
    immutable raw payload, which is also its serialized form; see
    \code{\link{as_charpack}}. Its first element read makes every R string
    at once.
}
When R needs the whole array of strings either class becomes an ordinary
vector inside the object (\code{\link{lexiloom_materialize}}).
\code{\link{lexiloom_info}} tells the class and state of a vector and
\code{\link{lexiloom_readers}} lists the registered readers.

Native code of other packages uses the C interface in the header
\file{lexiloom.h} (\code{LinkingTo: lexiloom}), whose functions bind the
package's registered C-callables on first use: it can build charvecs from
its own string views, fill charpacks, and read any character vector as
views (pointer, length, encoding) without making R strings.

Two guides are installed as vignettes: \code{vignette("user-guide", package =
"lexiloom")}, the R user's guide (which base functions keep a vector lazy and
which materialize it, saving and reading big string columns, memory, choosing
a class), and \code{vignette("client-guide", package = "lexiloom")}, the guide
for package authors using the C interface. A complete example client package is installed in
\code{system.file("examples", "lexiloomclient", package = "lexiloom")}.

Strings keep their encodings (native, UTF-8, Latin-1, bytes); \code{NA} and
\code{""} are kept as such. Nothing is configured: the package reads no
options, environment variables or files.
}
\seealso{
\code{\link{as_charvec}}, \code{\link{as_charpack}}, \code{\link{lexiloom_info}}
}
\examples{
x <- as_charvec(c("apple", NA, "kiwi"))
x[[1]]
lexiloom_info(x)$state
p <- as_charpack(c("apple", NA, "kiwi"))
identical(p[], x[])
}
