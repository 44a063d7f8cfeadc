// How R reads, writes and copies a charpack: length and NA questions are answered from the
// payload; the first element read, write or data-pointer request materializes the whole
// vector into data2 in one pass and drops the payload from the object.
#include <cstring>

#include "charpack/charpack.h"
#include "charpack/payload.h"
#include "store/encoding.h"

namespace lexiloom {
namespace charpack_altrep {

using charpack_detail::element_code;
using charpack_detail::element_end;
using charpack_detail::payload_view;
using charpack_detail::PayloadView;

SEXP strings(SEXP payload) {
  const PayloadView view = payload_view(RAW(payload));
  const R_xlen_t n = static_cast<R_xlen_t>(view.count);
  SEXP result = PROTECT(Rf_allocVector(STRSXP, n));
  uint64_t start = 0;
  for (R_xlen_t i = 0; i < n; ++i) {
    const uint64_t end = element_end(view, i);
    const cetype_ext_t code = element_code(view, i);
    if (code == kCodeNA) {
      SET_STRING_ELT(result, i, NA_STRING);
    } else {
      const char* bytes = reinterpret_cast<const char*>(view.bytes + start);
      SET_STRING_ELT(result, i,
                     Rf_mkCharLenCE(bytes, static_cast<int>(end - start), cetype_of_ext(code)));
    }
    start = end;
  }
  UNPROTECT(1); /* result */
  return result;
}

// data2 is set only once every string exists, so an R error while making them (a zero
// byte, memory) leaves the object filled with its payload intact.
SEXP materialize(SEXP x) {
  SEXP done = materialized_of(x);
  if (done != R_NilValue) return done;
  SEXP payload = payload_of(x);
  SEXP vector = PROTECT(payload == R_NilValue ? Rf_allocVector(STRSXP, 0) : strings(payload));
  set_materialized(x, vector);
  set_payload(x, R_NilValue);
  UNPROTECT(1); /* vector */
  return vector;
}

R_xlen_t Length(SEXP x) {
  SEXP done = materialized_of(x);
  if (done != R_NilValue) return Rf_xlength(done);
  SEXP payload = payload_of(x);
  if (payload == R_NilValue) return 0;
  return static_cast<R_xlen_t>(payload_view(RAW(payload)).count);
}

SEXP Elt(SEXP x, R_xlen_t i) { return STRING_ELT(materialize(x), i); }

void Set_elt(SEXP x, R_xlen_t i, SEXP v) {
  PROTECT(v);
  SET_STRING_ELT(materialize(x), i, v);
  UNPROTECT(1); /* v */
}

void* Dataptr(SEXP x, Rboolean) { return const_cast<SEXP*>(STRING_PTR_RO(materialize(x))); }

const void* Dataptr_or_null(SEXP x) {
  SEXP done = materialized_of(x);
  return done == R_NilValue ? nullptr : static_cast<const void*>(STRING_PTR_RO(done));
}

int No_NA(SEXP x) {
  SEXP done = materialized_of(x);
  if (done != R_NilValue) {
    const SEXP* elts = STRING_PTR_RO(done);
    const R_xlen_t n = Rf_xlength(done);
    for (R_xlen_t i = 0; i < n; ++i) {
      if (elts[i] == NA_STRING) return 0;
    }
    return 1;
  }
  SEXP payload = payload_of(x);
  if (payload == R_NilValue) return 1;
  const PayloadView view = payload_view(RAW(payload));
  if (view.count == 0) return 1;
  return std::memchr(view.codes, kCodeNA, static_cast<size_t>(view.count)) == nullptr;
}

Rboolean Inspect(SEXP x, int, int, int, void (*)(SEXP, int, int, int)) {
  const char* state = materialized_of(x) != R_NilValue ? "materialized"
                      : payload_of(x) != R_NilValue    ? "filled"
                                                       : "unfilled";
  Rprintf("lexiloom charpack (len=%llu, %s)\n", static_cast<unsigned long long>(Length(x)), state);
  return TRUE;
}

// A filled copy shares the payload, which nobody writes once stored; the other states
// give ordinary character vectors.
SEXP Duplicate(SEXP x, Rboolean) {
  SEXP done = materialized_of(x);
  if (done != R_NilValue) return Rf_duplicate(done);
  SEXP payload = payload_of(x);
  if (payload == R_NilValue) return Rf_allocVector(STRSXP, 0);
  return charpack_detail::new_filled_charpack(payload);
}

}  // namespace charpack_altrep
}  // namespace lexiloom
