/* The demo's native client: counts the elements of any character vector that start with a
 * prefix, reading views of the bytes through lexiloom's C interface, so that no R string is
 * made. tools/demo.R builds it with R CMD SHLIB against the installed lexiloom.h, as a
 * client package's code is built. */
#include <string.h>

#include <lexiloom.h>

SEXP demo_count_prefix(SEXP x, SEXP prefix) {
  const char* want = CHAR(STRING_ELT(prefix, 0));
  const int want_len = LENGTH(STRING_ELT(prefix, 0));
  lexiloom_reader_t r = lexiloom_resolve(x);
  enum { BATCH = 1024 };
  const char* ptrs[BATCH];
  int lens[BATCH];
  double count = 0;
  for (R_xlen_t start = 0; start < r.length; start += BATCH) {
    const R_xlen_t k = r.length - start < BATCH ? r.length - start : BATCH;
    if (r.range.byteviews(r.state, start, k, ptrs, lens) != 0) Rf_error("the reader failed");
    for (R_xlen_t i = 0; i < k; ++i) {
      if (ptrs[i] != NULL && lens[i] >= want_len && memcmp(ptrs[i], want, want_len) == 0) {
        ++count;
      }
    }
  }
  return Rf_ScalarReal(count);
}
