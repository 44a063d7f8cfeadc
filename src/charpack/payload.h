// Reading and writing the charpack payload, and the pieces every fill shares.
//
// A payload is 8 + n*(w+1) + T bytes, native byte order, no gaps:
//   [0, 8)                header: bits 0..62 = n; bit 63 set = wide (w = 8), clear = narrow (w = 4)
//   [8, 8 + n*w)          end offsets: bytes held by elements 0..i together
//   [8 + n*w, .. + n)     one cetype_ext_t code per element (255 = NA, zero length)
//   [8 + n*(w+1), .. + T) the string bytes, concatenated in element order
// Only the header is 8-byte aligned; the code and byte areas and, after a raw vector taken
// from elsewhere, the offsets need not be, so every field goes through memcpy.
//
// The layout helpers work on plain addresses and call no R function: the reader operations
// use them from any thread.
#ifndef LEXILOOM_CHARPACK_PAYLOAD_H
#define LEXILOOM_CHARPACK_PAYLOAD_H

#include <Rinternals.h>
#include <lexiloom.h>

#include <cstdint>
#include <cstring>

namespace lexiloom {
namespace store {
class StringBuilder;
}  // namespace store

namespace charpack_detail {

constexpr uint64_t kHeaderSize = 8;
constexpr uint64_t kWideBit = uint64_t{1} << 63;
// R's largest vector length, and so the largest payload in bytes.
constexpr uint64_t kMaxPayloadSize = uint64_t{1} << 52;
// The largest counts whose header, offsets and codes fit in kMaxPayloadSize bytes.
constexpr uint64_t kMaxNarrowCount = 900719925474097;
constexpr uint64_t kMaxWideCount = 500399958596720;

// A field of the payload (the header, or one 4- or 8-byte end offset) at any alignment.
template <class Field>
inline Field load_field(const unsigned char* at) {
  Field value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

inline uint64_t header_count(uint64_t header) { return header & ~kWideBit; }
inline bool header_is_wide(uint64_t header) { return (header & kWideBit) != 0; }
inline uint64_t offset_width(bool wide) { return wide ? 8 : 4; }

// A payload needs 64-bit offsets when its string bytes do not fit 32-bit ones.
inline bool total_needs_wide(uint64_t total) { return (total >> 32) != 0; }

// Where the string bytes begin in a payload of n elements.
inline uint64_t byte_area_offset(uint64_t n, bool wide) {
  return kHeaderSize + n * (offset_width(wide) + 1);
}

// Whether a payload of n elements and `total` string bytes fits in R's largest raw vector.
inline bool payload_fits(uint64_t n, bool wide, uint64_t total) {
  if (n > (wide ? kMaxWideCount : kMaxNarrowCount)) return false;
  return kMaxPayloadSize - byte_area_offset(n, wide) >= total;
}

// The areas of a stored payload, found from its header.
struct PayloadView {
  uint64_t count;
  uint64_t width;  // 4 or 8
  const unsigned char* offsets;
  const unsigned char* codes;
  const unsigned char* bytes;
};

inline PayloadView payload_view(const void* base) {
  const unsigned char* at = static_cast<const unsigned char*>(base);
  const uint64_t header = load_field<uint64_t>(at);
  PayloadView view;
  view.count = header_count(header);
  view.width = offset_width(header_is_wide(header));
  view.offsets = at + kHeaderSize;
  view.codes = view.offsets + view.count * view.width;
  view.bytes = view.codes + view.count;
  return view;
}

// End offset of element i (the number of string bytes held by elements 0..i), for a payload
// whose offsets are known to be of type Offset: loops that read many offsets choose the
// width once, outside the loop.
template <class Offset>
inline uint64_t end_offset(const PayloadView& view, uint64_t i) {
  return load_field<Offset>(view.offsets + i * sizeof(Offset));
}

inline uint64_t element_end(const PayloadView& view, uint64_t i) {
  return view.width == 8 ? end_offset<uint64_t>(view, i) : end_offset<uint32_t>(view, i);
}

inline uint64_t element_start(const PayloadView& view, uint64_t i) {
  return i == 0 ? 0 : element_end(view, i - 1);
}

// Where the offset that element_start(view, i) reads is stored (for i = 0, the first
// offset, which a prefetch may load in vain).
inline const unsigned char* start_field(const PayloadView& view, uint64_t i) {
  return view.offsets + (i == 0 ? 0 : (i - 1) * view.width);
}

inline cetype_ext_t element_code(const PayloadView& view, uint64_t i) { return view.codes[i]; }

// Writes the header, offsets and codes of a new payload, element by element in order.
struct PayloadWriter {
  uint64_t width;
  unsigned char* offsets;
  unsigned char* codes;
  unsigned char* bytes;

  void set(uint64_t i, uint64_t end, cetype_ext_t code) const {
    unsigned char* at = offsets + i * width;
    if (width == 8) {
      std::memcpy(at, &end, sizeof end);
    } else {
      const uint32_t narrow_end = static_cast<uint32_t>(end);
      std::memcpy(at, &narrow_end, sizeof narrow_end);
    }
    codes[i] = code;
  }

  // Writes elements 0..n-1 from columns of lengths (an NA counts as no bytes) and codes:
  // the same end offsets as set(), chosen width once for the whole loop.
  void set_columns(const int32_t* lengths, const cetype_ext_t* column_codes, uint64_t n) const {
    set_columns_at(0, lengths, column_codes, n, 0);
  }
  // The same for elements first .. first + n - 1, whose bytes start at byte `start`.
  void set_columns_at(uint64_t first, const int32_t* lengths, const cetype_ext_t* column_codes,
                      uint64_t n, uint64_t start) const {
    if (width == 8) {
      write_ends<uint64_t>(first, lengths, n, start);
    } else {
      write_ends<uint32_t>(first, lengths, n, start);
    }
    if (n > 0) std::memcpy(codes + first, column_codes, static_cast<std::size_t>(n));
  }

 private:
  template <class Offset>
  void write_ends(uint64_t first, const int32_t* lengths, uint64_t n, uint64_t start) const {
    Offset end = static_cast<Offset>(start);
    unsigned char* at = offsets + first * sizeof(Offset);
    for (uint64_t i = 0; i < n; ++i) {
      const int32_t len = lengths[i];
      end += static_cast<Offset>(len > 0 ? len : 0);
      std::memcpy(at + i * sizeof(Offset), &end, sizeof end);
    }
  }
};

// Writes the header of a new payload of n elements at base and returns its writer.
inline PayloadWriter start_payload(void* base, uint64_t n, bool wide) {
  unsigned char* at = static_cast<unsigned char*>(base);
  const uint64_t header = wide ? (n | kWideBit) : n;
  std::memcpy(at, &header, sizeof header);
  PayloadWriter writer;
  writer.width = offset_width(wide);
  writer.offsets = at + kHeaderSize;
  writer.codes = writer.offsets + n * writer.width;
  writer.bytes = writer.codes + n;
  return writer;
}

// Allocates the raw vector of a payload of n elements holding `total` string bytes, with
// 64-bit offsets when force_wide or the bytes need them, and writes its header; returns it
// unprotected, with its writer in *out. A payload beyond R's largest raw vector is the R
// error "<prefix>: vector exceeds the maximum raw vector size".
SEXP new_payload(uint64_t n, uint64_t total, bool force_wide, const char* prefix,
                 PayloadWriter* out);

// Class test: a character vector of the charpack ALTREP class.
bool is_charpack(SEXP x);

// Returns only when x is an unfilled charpack; otherwise raises the fill's R error.
void charpack_check_unfilled(SEXP x, const char* op);

// Allocates a payload of n elements holding `total` string bytes (already validated) and
// writes its header, offsets and codes; the byte area is left for the caller to copy into.
// An element is NA when ptrs is given and its pointer is NULL, its length is NA_INTEGER or
// its code is 255. Returns the raw vector unprotected.
SEXP charpack_alloc_payload(uint64_t n, const char* const* ptrs, const int* lens,
                            const cetype_ext_t* encs, uint64_t total, bool force_wide,
                            const char* op);

// The same for a fill from views (ptrs given): also copies every non-NA element's bytes into
// the byte area, in the same pass, so that the caller's arrays are read once after
// validation rather than twice.
SEXP charpack_alloc_payload_copying(uint64_t n, const char* const* ptrs, const int* lens,
                                    const cetype_ext_t* encs, uint64_t total, bool force_wide,
                                    const char* op);

// The payload of a builder's elements (the charpack finish): columns through the writer,
// then each block's used part copied once and freed (the builder ends with no bytes).
// Returns it unprotected; R error (with `prefix`) when it is beyond R's largest raw vector.
SEXP payload_from_builder(store::StringBuilder& builder, const char* prefix, int threads = 1);

// A new filled charpack holding `payload` (which the caller keeps protected meanwhile).
SEXP new_filled_charpack(SEXP payload);

}  // namespace charpack_detail
}  // namespace lexiloom

#endif
