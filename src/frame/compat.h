// R API that appeared after R 4.2, with equivalents for older R.
//
// Where R provides the function we use R's own; otherwise the fallback reproduces its
// meaning from facts R 4.2 exposes. The LEVELS/ATTRIB fallbacks are only compiled for
// the R versions that lack the real API.
#ifndef LEXILOOM_FRAME_COMPAT_H
#define LEXILOOM_FRAME_COMPAT_H

#include <Rinternals.h>
#include <Rversion.h>

#include <cstring>

#if !defined(_WIN32)
#include <langinfo.h>
#include <strings.h>
#else
#include <windows.h>
#endif

namespace lexiloom {
namespace compat {

// Whether the C library's current LC_CTYPE codeset is UTF-8. R decides that the session's
// native encoding is UTF-8 by the same test (the codeset name compared with "UTF-8",
// ignoring case), so both answer alike.
inline bool native_codeset_is_utf8() {
#if defined(_WIN32)
  return GetACP() == 65001;
#else
  const char* cs = nl_langinfo(CODESET);
  if (cs == nullptr) return false;
  return strcasecmp(cs, "UTF-8") == 0;
#endif
}

#if R_VERSION >= R_Version(4, 5, 0)
inline bool char_is_ascii(SEXP x) { return Rf_charIsASCII(x) == TRUE; }
inline bool char_is_utf8(SEXP x) { return Rf_charIsUTF8(x) == TRUE; }
#else
// A CHARSXP's ASCII flag is bit 64 of its general-purpose levels.
inline bool char_is_ascii(SEXP x) { return (LEVELS(x) & 64) != 0; }

// TRUE for ASCII and UTF-8-marked strings, FALSE for Latin-1 and bytes, and for
// native-marked strings exactly when the native encoding is UTF-8. NA_STRING is FALSE in
// every locale, as R's own Rf_charIsUTF8 answers (seen on R 4.6).
inline bool char_is_utf8(SEXP x) {
  if (x == NA_STRING) return false;
  if (char_is_ascii(x)) return true;
  switch (Rf_getCharCE(x)) {
    case CE_UTF8: return true;
    case CE_LATIN1:
    case CE_BYTES: return false;
    default: return native_codeset_is_utf8();
  }
}
#endif

#if R_VERSION >= R_Version(4, 6, 0)
inline SEXP altrep_class_name(SEXP x) { return R_altrep_class_name(x); }
inline SEXP altrep_class_package(SEXP x) { return R_altrep_class_package(x); }
#else
// An ALTREP class object keeps (name, package, type) symbols in its attribute pairlist.
inline SEXP altrep_class_name(SEXP x) {
  if (!ALTREP(x)) return R_NilValue;
  SEXP info = ATTRIB(ALTREP_CLASS(x));
  return info == R_NilValue ? R_NilValue : CAR(info);
}
inline SEXP altrep_class_package(SEXP x) {
  if (!ALTREP(x)) return R_NilValue;
  SEXP info = ATTRIB(ALTREP_CLASS(x));
  return (info == R_NilValue || CDR(info) == R_NilValue) ? R_NilValue : CADR(info);
}
#endif

// Whether x carries any attribute.
#if R_VERSION >= R_Version(4, 5, 0)
inline bool has_attributes(SEXP x) { return ANY_ATTRIB(x) != 0; }
#else
inline bool has_attributes(SEXP x) { return ATTRIB(x) != R_NilValue; }
#endif

}  // namespace compat
}  // namespace lexiloom

#endif
