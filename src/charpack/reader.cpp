// The charpack reader: views straight out of the payload of a filled charpack.
//
// The reader state is the first byte of the payload; every operation finds the offset,
// code and byte areas from its header. A stored payload is never written again, so views
// stay valid while it lives and any number of threads may read at once. Nothing here calls
// R (NA_INTEGER is R's exported constant).
#include <cstring>

#include "charpack/charpack.h"
#include "charpack/payload.h"
#include "store/element.h"
#include "views/views.h"

namespace lexiloom {
namespace charpack_altrep {
namespace {

using charpack_detail::end_offset;
using charpack_detail::load_field;
using charpack_detail::PayloadView;

// The index loop below takes the visitor and the payload areas by value, as locals: the code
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

template <class Visit>
void for_positions(void* state, const R_xlen_t* idx, R_xlen_t n, Visit visit) {
  const PayloadView payload = charpack_detail::payload_view(state);
  if (payload.width == 8) {
    visit_positions<uint64_t>(payload, idx, n, visit);
  } else {
    visit_positions<uint32_t>(payload, idx, n, visit);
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

// The range forms give every element the view its two end offsets make, with no test per
// element; zero-length elements (NA and empty strings, rare in practice) are noted on the
// way and fixed afterwards by their codes. The outputs are restrict-qualified: nothing the
// loop writes can change the offsets it reads, so they need not be reloaded.

// Writes lengths (and pointers when ptr_out is not null); returns whether any is zero.
template <class Offset, bool kPointers>
bool range_raw_views(const PayloadView payload, R_xlen_t first, R_xlen_t n,
                     const char** __restrict ptr_out, int* __restrict len_out) {
  const unsigned char* ends = payload.offsets + first * sizeof(Offset);
  const char* bytes = reinterpret_cast<const char*>(payload.bytes);
  Offset start = first == 0 ? 0 : load_field<Offset>(ends - sizeof(Offset));
  bool zero = false;
  for (R_xlen_t k = 0; k < n; ++k) {
    const Offset end = load_field<Offset>(ends + k * sizeof(Offset));
    if (kPointers) ptr_out[k] = bytes + start;
    len_out[k] = static_cast<int>(end - start);
    zero |= end == start;
    start = end;
  }
  return zero;
}

// The same for narrow offsets, four elements at a time in 128-bit vectors (GCC and Clang
// vector extensions; plain SSE2 on x86-64): the four starts are the four end offsets one
// element back, so no value is carried from one element to the next.
typedef uint32_t U32x4 __attribute__((vector_size(16)));
typedef uint64_t U64x2 __attribute__((vector_size(16)));

template <bool kPointers>
bool range_raw_views_narrow(const PayloadView payload, R_xlen_t first, R_xlen_t n,
                            const char** __restrict ptr_out, int* __restrict len_out) {
  const unsigned char* ends = payload.offsets + first * sizeof(uint32_t);
  const char* bytes = reinterpret_cast<const char*>(payload.bytes);
  const uint32_t start = first == 0 ? 0 : load_field<uint32_t>(ends - sizeof(uint32_t));
  const uint32_t end0 = load_field<uint32_t>(ends);
  if (kPointers) ptr_out[0] = bytes + start;
  len_out[0] = static_cast<int>(end0 - start);
  bool zero = end0 == start;
  const U64x2 base = {reinterpret_cast<uintptr_t>(bytes), reinterpret_cast<uintptr_t>(bytes)};
  U32x4 zeros = {0, 0, 0, 0};
  R_xlen_t k = 1;
  for (; k + 4 <= n; k += 4) {
    U32x4 e, s;
    std::memcpy(&e, ends + k * sizeof(uint32_t), sizeof e);
    std::memcpy(&s, ends + (k - 1) * sizeof(uint32_t), sizeof s);
    const U32x4 lengths = e - s;
    std::memcpy(len_out + k, &lengths, sizeof lengths);
    zeros |= reinterpret_cast<U32x4>(lengths == 0);
    if (kPointers) {
      const U64x2 low = U64x2{s[0], s[1]} + base;
      const U64x2 high = U64x2{s[2], s[3]} + base;
      std::memcpy(ptr_out + k, &low, sizeof low);
      std::memcpy(ptr_out + k + 2, &high, sizeof high);
    }
  }
  zero |= (zeros[0] | zeros[1] | zeros[2] | zeros[3]) != 0;
  for (; k < n; ++k) {
    const uint32_t s = load_field<uint32_t>(ends + (k - 1) * sizeof(uint32_t));
    const uint32_t e = load_field<uint32_t>(ends + k * sizeof(uint32_t));
    if (kPointers) ptr_out[k] = bytes + s;
    len_out[k] = static_cast<int>(e - s);
    zero |= e == s;
  }
  return zero;
}

// Turns the zero-length entries of a range into NA (NULL, NA_INTEGER) or the shared empty
// buffer, by their codes; ptr_out may be null when only lengths are wanted.
void fix_zero_lengths(const PayloadView payload, R_xlen_t first, R_xlen_t n,
                      const char** ptr_out, int* len_out) {
  const unsigned char* codes = payload.codes + first;
  for (R_xlen_t k = 0; k < n; ++k) {
    if (len_out[k] != 0) continue;
    const bool na = codes[k] == kCodeNA;
    if (na) len_out[k] = NA_INTEGER;
    if (ptr_out != nullptr) ptr_out[k] = na ? nullptr : charvec::components::empty_data();
  }
}

template <bool kPointers>
void range_views(void* state, R_xlen_t first, R_xlen_t n, const char** ptr_out, int* len_out) {
  if (n <= 0) return;
  const PayloadView payload = charpack_detail::payload_view(state);
  const bool zero = payload.width == 8
                        ? range_raw_views<uint64_t, kPointers>(payload, first, n, ptr_out, len_out)
                        : range_raw_views_narrow<kPointers>(payload, first, n, ptr_out, len_out);
  if (zero) fix_zero_lengths(payload, first, n, ptr_out, len_out);
}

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
  range_views<true>(state, start, n, ptr_out, len_out);
  return reader_encodings_range(state, start, n, enc_out);
}

lexiloom_status_t reader_byteviews_index(void* state, const R_xlen_t* idx, R_xlen_t n,
                                         const char** ptr_out, int* len_out) {
  for_positions(state, idx, n, ByteviewWriter{byte_area(state), ptr_out, len_out});
  return 0;
}

lexiloom_status_t reader_byteviews_range(void* state, R_xlen_t start, R_xlen_t n,
                                         const char** ptr_out, int* len_out) {
  range_views<true>(state, start, n, ptr_out, len_out);
  return 0;
}

lexiloom_status_t reader_lengths_index(void* state, const R_xlen_t* idx, R_xlen_t n, int* len_out) {
  for_positions(state, idx, n, LengthWriter{len_out});
  return 0;
}

lexiloom_status_t reader_lengths_range(void* state, R_xlen_t start, R_xlen_t n, int* len_out) {
  range_views<false>(state, start, n, nullptr, len_out);
  return 0;
}

const cetype_ext_t* reader_code_array(void* state) {
  return charpack_detail::payload_view(state).codes;
}

lexiloom_status_t reader_encodings_index(void* state, const R_xlen_t* idx, R_xlen_t n,
                                         cetype_ext_t* enc_out) {
  const unsigned char* codes = reader_code_array(state);
  for (R_xlen_t k = 0; k < n; ++k) enc_out[k] = codes[idx[k]];
  return 0;
}

lexiloom_status_t reader_encodings_range(void* state, R_xlen_t start, R_xlen_t n,
                                         cetype_ext_t* enc_out) {
  if (n <= 0) return 0;
  std::memcpy(enc_out, reader_code_array(state) + start, static_cast<std::size_t>(n));
  return 0;
}

}  // namespace charpack_altrep
}  // namespace lexiloom

SEXP C_register_charpack() {
  namespace cp = lexiloom::charpack_altrep;
  return lexiloom::views::register_own_reader(cp::class_t, LEXILOOM_OWN_READER(cp));
}

SEXP C_unregister_charpack() {
  return lexiloom::views::unregister_own_reader(lexiloom::charpack_altrep::class_t);
}
