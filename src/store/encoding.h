// The mapping between elements' encoding codes (store/element.h) and R's encodings.
#ifndef LEXILOOM_STORE_ENCODING_H
#define LEXILOOM_STORE_ENCODING_H

#include <Rinternals.h>
#include <lexiloom.h>

#include "frame/compat.h"
#include "store/element.h"

namespace lexiloom {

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
