\name{charpack_payload}
\alias{charpack_payload}
\alias{charpack_serialized_state}
\alias{charpack_from_state}
\title{The payload and serialized state of a charpack}
\description{
A filled charpack keeps its strings in one raw vector, the payload, which is
also what R writes when it serializes the object (\code{saveRDS},
\code{serialize}; serialization format version 3). These functions give the
payload and the state and rebuild a charpack from a raw state.
}
\usage{
charpack_payload(x)
charpack_serialized_state(x)
charpack_from_state(state)
}
\arguments{
  \item{x}{A charpack (for \code{charpack_payload}, any object).}
  \item{state}{A raw vector laid out as a payload.}
}
\details{
The payload of \eqn{n} elements holding \eqn{T} string bytes is
\eqn{8 + n(w+1) + T} bytes, all numbers in the machine's byte order:
an 8-byte header holding \eqn{n} in bits 0 to 62 and, in bit 63, whether the
end offsets are 64-bit (\eqn{w = 8}, "wide") or 32-bit (\eqn{w = 4}); then one
end offset per element (the number of string bytes held by that element and
all before it); then one encoding code byte per element (0 native, 1 UTF-8,
2 Latin-1, 3 bytes, 100 UTF-8, 254 ASCII, 255 \code{NA}); then the string
bytes of all elements back to back. A payload is wide only when its string
bytes exceed 4294967295 or a wide payload was asked for.

\code{charpack_serialized_state} gives the payload itself, except in a
session whose native encoding is not UTF-8 when some element is
native-encoded (code 0): then it gives the elements as an ordinary character
vector, which is also what serialization writes. \code{charpack_from_state}
checks every offset and code of a raw state and returns a new filled
charpack holding a copy of it; \code{state} itself is never changed. In a
session whose native encoding is not UTF-8 code 0 is read as UTF-8.
}
\value{
\code{charpack_payload} returns the payload raw vector of a filled charpack
(the stored vector itself, not a copy), or \code{NULL} for an unfilled or
materialized charpack and for anything else.
\code{charpack_serialized_state} returns a raw vector or a character vector;
it is an error for anything but a filled charpack.
\code{charpack_from_state} returns a new filled charpack.
}
\seealso{\code{\link{charpack}}}
\examples{
x <- as_charpack(c("ab", NA, ""))
p <- charpack_payload(x)
p
readBin(p[1:8], "integer", n = 2)   # element count (little-endian machines)
y <- charpack_from_state(charpack_serialized_state(x))
identical(charpack_payload(y), p)

f <- tempfile(fileext = ".rds")
saveRDS(x, f)
z <- readRDS(f)
charpack_state(z)
unlink(f)
}
