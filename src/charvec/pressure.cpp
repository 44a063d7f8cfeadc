// Collections asked for because of store memory, and the account as R sees it.
#include "charvec/pressure.h"

#include <R_ext/Memory.h>

#include "store/accounting.h"

namespace lexiloom {

void collect_if_due() {
  if (!store_memory::collection_due()) return;
  store_memory::collection_started();
  R_gc();
  store_memory::collection_finished();
}

}  // namespace lexiloom

SEXP C_lexiloom_memory() {
  const lexiloom::store_memory::Snapshot s = lexiloom::store_memory::snapshot();
  const char* names[] = {"bytes", "stores", "collect_at", "collections", "trims"};
  const double values[] = {static_cast<double>(s.bytes), static_cast<double>(s.stores),
                           static_cast<double>(s.collect_at), static_cast<double>(s.collections),
                           static_cast<double>(s.trims)};
  const int n = static_cast<int>(sizeof(values) / sizeof(values[0]));
  SEXP result = PROTECT(Rf_allocVector(REALSXP, n));
  SEXP result_names = PROTECT(Rf_allocVector(STRSXP, n));
  for (int i = 0; i < n; ++i) {
    REAL(result)[i] = values[i];
    SET_STRING_ELT(result_names, i, Rf_mkChar(names[i]));
  }
  Rf_setAttrib(result, R_NamesSymbol, result_names);
  UNPROTECT(2); /* result_names, result */
  return result;
}
