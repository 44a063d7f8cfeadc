# Helpers of the Arrow bridge tests.

skip_without_nanoarrow <- function() {
  skip_if_not_installed("nanoarrow")
}

# nanoarrow's full validation of an array (offsets in order and within the data, buffer
# sizes, null counts), which its IPC reader applies to every array it decodes: the array
# goes through an IPC stream as the only column of a struct and comes back validated.
# The IPC writer takes arrays with offset 0 only. Returns the array read back.
arrow_full_validate <- function(array) {
  schema <- nanoarrow::na_struct(list(x = nanoarrow::infer_nanoarrow_schema(array)))
  wrapped <- nanoarrow::nanoarrow_array_modify(
    nanoarrow::nanoarrow_array_init(schema),
    list(length = array$length, children = list(x = array)),
    validate = FALSE
  )
  con <- rawConnection(raw(), "wb")
  on.exit(close(con))
  nanoarrow::write_nanoarrow(wrapped, con)
  back <- nanoarrow::read_nanoarrow(rawConnectionValue(con))$get_next()
  back$children$x
}

latin1 <- function(x) iconv(x, "UTF-8", "latin1")

as_bytes_string <- function(x) {
  Encoding(x) <- "bytes"
  x
}

# The code bytes of a filled charpack's payload (header, end offsets, codes, bytes).
payload_codes <- function(x) {
  payload <- lexiloom:::charpack_payload(x)
  header <- payload[1:8]
  wide <- bitwAnd(as.integer(header[8]), 0x80L) != 0L
  header[8] <- as.raw(bitwAnd(as.integer(header[8]), 0x7FL))
  n <- sum(as.numeric(header) * 256^(0:7))
  width <- if (wide) 8 else 4
  as.integer(payload[8 + n * width + seq_len(n)])
}
