// Encoding codes of elements and their mapping to and from R's encodings.
#ifndef LEXILOOM_STORE_ENCODING_H
#define LEXILOOM_STORE_ENCODING_H

#include <Rinternals.h>
#include <lexiloom.h>

#include "frame/compat.h"

namespace lexiloom {

constexpr cetype_ext_t kCodeNative = 0;
constexpr cetype_ext_t kCodeUtf8 = 1;
constexpr cetype_ext_t kCodeLatin1 = 2;
constexpr cetype_ext_t kCodeBytes = 3;
constexpr cetype_ext_t kCodeUtf8Alt = 100;
constexpr cetype_ext_t kCodeAscii = 254;
constexpr cetype_ext_t kCodeNA = 255;

// The codes accepted from outside: native callers, serialized states, payloads.
inline bool is_valid_code(cetype_ext_t code) {
  return code <= 3 || code == kCodeUtf8Alt || code == kCodeAscii || code == kCodeNA;
}

// The code of a CHARSXP other than NA_STRING.
inline cetype_ext_t ext_encoding_of(SEXP x) {
  switch (Rf_getCharCE(x)) {
    case CE_LATIN1: return kCodeLatin1;
    case CE_BYTES: return kCodeBytes;
    case CE_UTF8: return kCodeUtf8;
    default: return compat::char_is_ascii(x) ? kCodeAscii : kCodeNative;
  }
}

// The R encoding under which the string of a code other than 255 is made.
inline cetype_t cetype_of_ext(cetype_ext_t code) {
  if (code == kCodeBytes) return CE_BYTES;
  if (code > 3) return code == kCodeUtf8Alt ? CE_UTF8 : CE_NATIVE;
  if (code == kCodeUtf8) return CE_UTF8;
  if (code == kCodeLatin1) return CE_LATIN1;
  return CE_NATIVE;
}

}  // namespace lexiloom

#endif
