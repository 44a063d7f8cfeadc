// Test library compiled from lexiloom's store sources: runs subset_store with the index
// forms R only hands over in rare cases (double indices below INT_MAX, NaN, infinities)
// and hands the result to lexiloom as a charvec, so that R can read it.
// The standard headers of the sources below, before R's macros (which the thread
// runner's header brings in first).
#include <chrono>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "frame/pages.cpp"
#include "frame/threads.cpp"
#include "store/accounting.cpp"
#include "store/builder.cpp"
#include "store/store.cpp"
#include "store/subset.cpp"

#include <cstdio>

// x: an ordinary character vector; indices: integer or double. Returns the subset as a
// charvec, or the failure's message as a character string.
extern "C" SEXP lsp_subset(SEXP x, SEXP indices) {
  const R_xlen_t n = Rf_xlength(x);
  const SEXP* elts = STRING_PTR_RO(x);
  const int* ints = TYPEOF(indices) == INTSXP ? INTEGER(indices) : nullptr;
  const double* doubles = ints == nullptr ? REAL(indices) : nullptr;
  lexiloom::charvec::Store* result = nullptr;
  char message[512] = {0};
  try {
    lexiloom::charvec::Store* source = lexiloom::charvec_detail::store_from_chars(n, elts);
    try {
      result = lexiloom::charvec_detail::subset_store(*source, n, Rf_xlength(indices), ints,
                                                      doubles);
    } catch (...) {
      delete source;
      throw;
    }
    delete source;
  } catch (const std::exception& e) {
    std::snprintf(message, sizeof message, "%s", e.what());
  }
  if (result == nullptr) return Rf_mkString(message);
  SEXP out = lexiloom_charvec_wrap(lexiloom::charvec::as_c_store(result));
  delete result;  // the emptied shell: lexiloom took its arrays and blocks
  return out;
}
