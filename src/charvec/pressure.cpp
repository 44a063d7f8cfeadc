// Collections asked for because of store memory, giving freed memory back, and the
// account as R sees it.
#include "charvec/pressure.h"

#include <R_ext/Memory.h>

#include <cstdio>
#if defined(__linux__)
#include <unistd.h>
#endif

#include "store/accounting.h"

namespace lexiloom {

// Does nothing unless the account reports a collection as due. Otherwise R_gc runs between the
// started and finished calls, so stores freed by finalizers during that collection are released
// inside the bracket.
void collect_if_due() {
  if (!store_memory::collection_due()) return;
  store_memory::collection_started();
  R_gc();
  store_memory::collection_finished();
}

namespace {

// The process's resident set in bytes (Linux), or a negative number where it cannot be read.
double resident_bytes() {
#if defined(__linux__)
  // The first two fields of statm are total and resident size, counted in pages; the first is read
  // just to reach the second.
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return -1;
  unsigned long long size = 0, resident = 0;
  const int got = std::fscanf(f, "%llu %llu", &size, &resident);
  std::fclose(f);
  if (got != 2) return -1;
  // Pages become bytes here: 25000 resident pages of 4096 bytes give 102400000.
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
#else
  return -1;
#endif
}

}  // namespace
}  // namespace lexiloom

SEXP C_lexiloom_memory_at_top_level() {
  lexiloom::store_memory::at_top_level();
  return R_NilValue;
}

// The collection comes first because its finalizers can free stores, whose memory release_now can
// then give back.
SEXP C_lexiloom_release_memory() {
  const double before = lexiloom::resident_bytes();
  R_gc();
  lexiloom::store_memory::release_now();
  const double after = lexiloom::resident_bytes();
  // A negative reading marks failure and must not enter the subtraction.
  if (before < 0 || after < 0) return Rf_ScalarReal(NA_REAL);
  // The resident set can also grow meanwhile, so a rise is reported as 0.
  return Rf_ScalarReal(before > after ? before - after : 0);
}

SEXP C_lexiloom_memory() {
  const lexiloom::store_memory::Snapshot s = lexiloom::store_memory::snapshot();
  const char* names[] = {"bytes", "stores", "collect_at", "collections", "trims"};
  // Values pair with names by position, so both arrays must change together. Doubles hold counts
  // beyond R's integer range, exactly up to 2^53.
  const double values[] = {static_cast<double>(s.bytes), static_cast<double>(s.stores),
                           static_cast<double>(s.collect_at), static_cast<double>(s.collections),
                           static_cast<double>(s.trims)};
  const int n = static_cast<int>(sizeof(values) / sizeof(values[0]));
  // Both vectors stay protected because Rf_mkChar and Rf_setAttrib may allocate and so trigger a
  // collection.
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
