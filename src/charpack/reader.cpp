// The charpack reader: views straight out of the payload of a filled charpack.
//
// The reader state is the first byte of the payload; every operation finds the offset,
// code and byte areas from its header. A stored payload is never written again, so views
// stay valid while it lives and any number of threads may read at once. Nothing here calls
// R (NA_INTEGER is R's exported constant).
#include <cstring>

#include "charpack/charpack.h"
#include "charpack/payload.h"
#include "store/store.h"
#include "views/views.h"

namespace lexiloom {
namespace charpack_altrep {
namespace {

using charpack_detail::PayloadView;

template <class Offset>
uint64_t end_offset(const PayloadView& payload, uint64_t i);

template <>
uint64_t end_offset<uint32_t>(const PayloadView& payload, uint64_t i) {
  return charpack_detail::load_u32(payload.offsets + i * sizeof(uint32_t));
}

template <>
uint64_t end_offset<uint64_t>(const PayloadView& payload, uint64_t i) {
  return charpack_detail::load_u64(payload.offsets + i * sizeof(uint64_t));
}

// The loops below take the visitor and the payload areas by value, as locals: the code
// output is a byte array, and a store through it may alias anything the loop reads through
// a reference, which would make the compiler reload every pointer for every element.

// Calls visit(k, start, end, code) for the element at idx[k], k = 0..n-1.
template <class Offset, class Visit>
void visit_positions(const PayloadView payload, const R_xlen_t* idx, R_xlen_t n, Visit visit) {
  for (R_xlen_t k = 0; k < n; ++k) {
    const uint64_t j = static_cast<uint64_t>(idx[k]);
    const uint64_t start = j == 0 ? 0 : end_offset<Offset>(payload, j - 1);
    visit(k, start, end_offset<Offset>(payload, j), payload.codes[j]);
  }
}

// The same for the elements first..first+n-1. The start of the first one is read before
// the loop, so the loop reads one new end offset per element.
template <class Offset, class Visit>
void visit_range(const PayloadView payload, R_xlen_t first, R_xlen_t n, Visit visit) {
  if (n <= 0) return;
  const uint64_t base = static_cast<uint64_t>(first);
  uint64_t start = base == 0 ? 0 : end_offset<Offset>(payload, base - 1);
  for (R_xlen_t k = 0; k < n; ++k) {
    const uint64_t end = end_offset<Offset>(payload, base + k);
    visit(k, start, end, payload.codes[base + k]);
    start = end;
  }
}

template <class Visit>
void for_positions(void* state, const R_xlen_t* idx, R_xlen_t n, Visit visit) {
  const PayloadView payload = charpack_detail::payload_view(state);
  if (payload.width == 8) {
    visit_positions<uint64_t>(payload, idx, n, visit);
  } else {
    visit_positions<uint32_t>(payload, idx, n, visit);
  }
}

template <class Visit>
void for_range(void* state, R_xlen_t first, R_xlen_t n, Visit visit) {
  const PayloadView payload = charpack_detail::payload_view(state);
  if (payload.width == 8) {
    visit_range<uint64_t>(payload, first, n, visit);
  } else {
    visit_range<uint32_t>(payload, first, n, visit);
  }
}

// Writes the pointer and length of one element: NULL and NA_INTEGER for NA, the shared
// empty buffer for a zero-length string, else the element's bytes in the payload.
struct ByteviewWriter {
  const unsigned char* bytes;
  const char** ptr_out;
  int* len_out;

  void operator()(R_xlen_t k, uint64_t start, uint64_t end, cetype_ext_t code) const {
    if (code == kCodeNA) {
      ptr_out[k] = nullptr;
      len_out[k] = NA_INTEGER;
    } else if (end == start) {
      ptr_out[k] = charvec::components::empty_data();
      len_out[k] = 0;
    } else {
      ptr_out[k] = reinterpret_cast<const char*>(bytes + start);
      len_out[k] = static_cast<int>(end - start);
    }
  }
};

struct StrviewWriter {
  ByteviewWriter byteview;
  cetype_ext_t* enc_out;

  void operator()(R_xlen_t k, uint64_t start, uint64_t end, cetype_ext_t code) const {
    byteview(k, start, end, code);
    enc_out[k] = code;
  }
};

struct LengthWriter {
  int* len_out;

  void operator()(R_xlen_t k, uint64_t start, uint64_t end, cetype_ext_t code) const {
    len_out[k] = code == kCodeNA ? NA_INTEGER : static_cast<int>(end - start);
  }
};

const unsigned char* byte_area(void* state) { return charpack_detail::payload_view(state).bytes; }

}  // namespace

void* reader_init(SEXP x) {
  if (materialized_of(x) != R_NilValue || payload_of(x) == R_NilValue) return nullptr;
  return RAW(payload_of(x));
}

lexiloom_status_t reader_strviews_index(void* state, const R_xlen_t* idx, R_xlen_t n,
                                        const char** ptr_out, int* len_out, cetype_ext_t* enc_out) {
  for_positions(state, idx, n, StrviewWriter{{byte_area(state), ptr_out, len_out}, enc_out});
  return 0;
}

lexiloom_status_t reader_strviews_range(void* state, R_xlen_t start, R_xlen_t n,
                                        const char** ptr_out, int* len_out, cetype_ext_t* enc_out) {
  for_range(state, start, n, StrviewWriter{{byte_area(state), ptr_out, len_out}, enc_out});
  return 0;
}

lexiloom_status_t reader_byteviews_index(void* state, const R_xlen_t* idx, R_xlen_t n,
                                         const char** ptr_out, int* len_out) {
  for_positions(state, idx, n, ByteviewWriter{byte_area(state), ptr_out, len_out});
  return 0;
}

lexiloom_status_t reader_byteviews_range(void* state, R_xlen_t start, R_xlen_t n,
                                         const char** ptr_out, int* len_out) {
  for_range(state, start, n, ByteviewWriter{byte_area(state), ptr_out, len_out});
  return 0;
}

lexiloom_status_t reader_lengths_index(void* state, const R_xlen_t* idx, R_xlen_t n, int* len_out) {
  for_positions(state, idx, n, LengthWriter{len_out});
  return 0;
}

lexiloom_status_t reader_lengths_range(void* state, R_xlen_t start, R_xlen_t n, int* len_out) {
  for_range(state, start, n, LengthWriter{len_out});
  return 0;
}

lexiloom_status_t reader_encodings_index(void* state, const R_xlen_t* idx, R_xlen_t n,
                                         cetype_ext_t* enc_out) {
  const unsigned char* codes = charpack_detail::payload_view(state).codes;
  for (R_xlen_t k = 0; k < n; ++k) enc_out[k] = codes[idx[k]];
  return 0;
}

lexiloom_status_t reader_encodings_range(void* state, R_xlen_t start, R_xlen_t n,
                                         cetype_ext_t* enc_out) {
  if (n <= 0) return 0;
  const unsigned char* codes = charpack_detail::payload_view(state).codes;
  std::memcpy(enc_out, codes + start, static_cast<std::size_t>(n));
  return 0;
}

}  // namespace charpack_altrep
}  // namespace lexiloom

SEXP C_register_charpack() {
  namespace cp = lexiloom::charpack_altrep;
  const lexiloom_reader_hooks_t hooks = {cp::reader_init, nullptr};
  const lexiloom_reader_range_ops_t range = {cp::reader_strviews_range, cp::reader_byteviews_range,
                                             cp::reader_lengths_range, cp::reader_encodings_range};
  const lexiloom_reader_index_ops_t index = {cp::reader_strviews_index, cp::reader_byteviews_index,
                                             cp::reader_lengths_index, cp::reader_encodings_index};
  lexiloom_register_altrep(cp::class_t, &hooks, &range, &index, lexiloom_reader_flags_t{1, 1});
  return R_NilValue;
}

SEXP C_unregister_charpack() {
  lexiloom_unregister_altrep(lexiloom::charpack_altrep::class_t);
  return R_NilValue;
}
