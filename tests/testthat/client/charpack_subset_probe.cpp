// Test library compiled from lexiloom's charpack sources: calls the Extract_subset method
// directly with index vectors that R's own subscript code never hands it (zero, negative,
// fractional and non-finite positions, other index types). The probe's copy of the class
// handle is pointed at the real class, taken from a live charpack, so its results are real
// charpacks.
#define LEXILOOM_INTERNAL 1
#include "charpack/payload.cpp"
#include "frame/pages.cpp"
#include "frame/threads.cpp"
#include "charpack/subset.cpp"

extern "C" SEXP probe_extract_subset(SEXP x, SEXP indx) {
  lexiloom::charpack_altrep::class_t.ptr = ALTREP_CLASS(x);
  SEXP result = lexiloom::charpack_altrep::Extract_subset(x, indx, R_NilValue);
  return result == nullptr ? Rf_mkString("declined") : result;
}
