// The rules every string element follows, wherever it is kept or handed over: its encoding
// code, what makes a view NA, the largest string, where an empty string points, and which
// position a 1-based R index selects. The store, both vector classes, the reader layer and
// the C interface all take them from here, so that two copies of a rule cannot drift apart.
//
// Everything here is inline. Apart from index_position, nothing calls an R function (NA_INTEGER
// is R's exported constant), so reader operations may use these rules on any thread.
#ifndef LEXILOOM_STORE_ELEMENT_H
#define LEXILOOM_STORE_ELEMENT_H

#include <Rinternals.h>
#include <lexiloom.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lexiloom {

// ---- Encoding codes -------------------------------------------------------------------
// One byte per element; the numbers are those of the public header. Codes 0 to 3 are R's
// cetype_t numbers; the mapping to and from R's encodings is in store/encoding.h.

constexpr cetype_ext_t kCodeNative = LEXILOOM_ENC_NATIVE;
constexpr cetype_ext_t kCodeUtf8 = LEXILOOM_ENC_UTF8;
constexpr cetype_ext_t kCodeLatin1 = LEXILOOM_ENC_LATIN1;
constexpr cetype_ext_t kCodeBytes = LEXILOOM_ENC_BYTES;
constexpr cetype_ext_t kCodeUtf8Alt = LEXILOOM_ENC_UTF8_ALT;
constexpr cetype_ext_t kCodeAscii = LEXILOOM_ENC_ASCII;
constexpr cetype_ext_t kCodeNA = LEXILOOM_ENC_NA;

// The codes of elements that are not NA.
inline bool is_present_code(cetype_ext_t code) {
  return code <= kCodeBytes || code == kCodeUtf8Alt || code == kCodeAscii;
}

// The codes accepted from outside: native callers, serialized states, payloads.
inline bool is_valid_code(cetype_ext_t code) { return is_present_code(code) || code == kCodeNA; }

// Whether any of n codes is code 0, the one code whose bytes mean different things in
// processes with different native encodings (so a state holding it is written with care).
inline bool has_native_code(const cetype_ext_t* codes, uint64_t n) {
  return n != 0 && std::memchr(codes, kCodeNative, static_cast<std::size_t>(n)) != nullptr;
}

// ---- Views ----------------------------------------------------------------------------
// A view is (pointer, length, code). NA is written as (NULL, NA_INTEGER, kCodeNA), but a
// view carrying any one of the three markers is NA: callers mark NA in whichever field is
// handy, and a stored record is read the same way.

inline bool view_is_na(const char* ptr, int32_t length, cetype_ext_t code) {
  return ptr == nullptr || length == NA_INTEGER || code == kCodeNA;
}

// Element i of caller-held view arrays. `ptrs` may be NULL (a fill from byte slices hands
// over no pointers); then the length and the code alone decide.
inline bool view_is_na(const char* const* ptrs, const int32_t* lengths, const cetype_ext_t* codes,
                       std::size_t i) {
  return (ptrs != nullptr && ptrs[i] == nullptr) || lengths[i] == NA_INTEGER || codes[i] == kCodeNA;
}

// What is wrong with element i of caller-held views, or NULL when nothing is: an invalid
// code (checked for NA elements too) or a negative length of an element that is not NA.
// Callers report it as "<their prefix>: <fault> at index <i>".
inline const char* view_fault(const char* const* ptrs, const int32_t* lengths,
                              const cetype_ext_t* codes, std::size_t i) {
  if (!is_valid_code(codes[i])) return "invalid encoding";
  if (!view_is_na(ptrs, lengths, codes, i) && lengths[i] < 0) return "negative length";
  return nullptr;
}

// R's largest string: a CHARSXP's length is a 32-bit int, so 2^31 - 1 bytes.
constexpr uint64_t kMaxStringBytes = 2147483647u;

inline bool string_size_fits(uint64_t bytes) { return bytes <= kMaxStringBytes; }

namespace charvec {
namespace components {

// The buffer every empty-string view points at, in stores and payload readers alike, so an
// empty string is never confused with NA's NULL. Zero-filled, never written, never freed.
inline const char* empty_data() {
  static const char buffer[8] = {0};
  return buffer;
}

}  // namespace components
}  // namespace charvec

// ---- 1-based indices ------------------------------------------------------------------
// R code and R's subset machinery hand over 1-based indices; native code works with
// 0-based positions. An index that selects nothing (NA, NaN, infinite, below 1, past the
// end) gives kNoPosition.

constexpr R_xlen_t kNoPosition = -1;

inline R_xlen_t index_position(int index, R_xlen_t n) {
  if (index == NA_INTEGER || index < 1 || static_cast<R_xlen_t>(index) > n) return kNoPosition;
  return static_cast<R_xlen_t>(index) - 1;
}

// When a fractional index is held against the length. Subsetting truncates toward zero
// first, as R's own `[` does, so n + 0.5 selects element n. Assigning one element compares
// the number itself, so n + 0.5 is past the end there.
enum class IndexBound { kTruncated, kExact };

inline R_xlen_t index_position(double index, R_xlen_t n,
                               IndexBound bound = IndexBound::kTruncated) {
  if (!R_finite(index) || index < 1) return kNoPosition;
  const double length = static_cast<double>(n);
  const bool past_end = bound == IndexBound::kTruncated ? index >= length + 1 : index > length;
  if (past_end) return kNoPosition;
  // Near 2^53 the length itself rounds in double arithmetic; the position never does.
  const R_xlen_t position = static_cast<R_xlen_t>(std::trunc(index)) - 1;
  return position < n ? position : kNoPosition;
}

}  // namespace lexiloom

#endif
