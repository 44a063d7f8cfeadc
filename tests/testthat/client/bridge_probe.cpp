// Test library built from lexiloom's own frame headers: drives the error bridge with
// failures that no package routine produces on demand, and asks the compatibility layer
// the questions that newer R answers itself.
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "frame/bridge.h"
#include "frame/compat.h"

namespace {

// The failure a probe body produces for `mode`; "ok" returns 7L.
SEXP run_mode(const char* mode) {
  if (std::strcmp(mode, "std") == 0) throw std::runtime_error("plain failure");
  if (std::strcmp(mode, "length") == 0) throw std::length_error("too many records");
  if (std::strcmp(mode, "bad_alloc") == 0) throw std::bad_alloc();
  if (std::strcmp(mode, "long") == 0) {
    // 600 bytes: "0123456789" sixty times.
    std::string text;
    for (int i = 0; i < 60; ++i) text += "0123456789";
    throw std::runtime_error(text);
  }
  if (std::strcmp(mode, "unknown") == 0) throw 42;
  return Rf_ScalarInteger(7);
}

}  // namespace

extern "C" SEXP bp_guard(SEXP mode) {
  const char* m = CHAR(STRING_ELT(mode, 0));
  return lexiloom_sexp_guard("probe label", [&]() -> SEXP { return run_mode(m); });
}

extern "C" SEXP bp_guard_prefixed(SEXP mode) {
  const char* m = CHAR(STRING_ELT(mode, 0));
  lexiloom_guard_prefixed("lexiloom charvec from views", [&] { run_mode(m); });
  return R_NilValue;
}

// compat::char_is_utf8 and compat::char_is_ascii of every element, as two logical vectors.
extern "C" SEXP bp_char_flags(SEXP x) {
  const R_xlen_t n = Rf_xlength(x);
  SEXP utf8 = PROTECT(Rf_allocVector(LGLSXP, n));
  SEXP ascii = PROTECT(Rf_allocVector(LGLSXP, n));
  for (R_xlen_t i = 0; i < n; ++i) {
    LOGICAL(utf8)[i] = lexiloom::compat::char_is_utf8(STRING_ELT(x, i));
    LOGICAL(ascii)[i] = lexiloom::compat::char_is_ascii(STRING_ELT(x, i));
  }
  const char* names[] = {"utf8", "ascii", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(out, 0, utf8);
  SET_VECTOR_ELT(out, 1, ascii);
  UNPROTECT(3); /* out, ascii, utf8 */
  return out;
}

// The class name and package symbols that compat reports for x.
extern "C" SEXP bp_altrep_class(SEXP x) {
  const char* names[] = {"name", "package", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(out, 0, lexiloom::compat::altrep_class_name(x));
  SET_VECTOR_ELT(out, 1, lexiloom::compat::altrep_class_package(x));
  UNPROTECT(1); /* out */
  return out;
}
