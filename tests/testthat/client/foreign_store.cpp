// Test client that builds a store itself, as native code of another package may, and hands
// it over with lexiloom_charvec_wrap(). Records are taken as given, so a test can make the
// records no builder of lexiloom would write (negative lengths, dead records with bytes).
#include <cstring>
#include <new>

#include <lexiloom.h>

extern "C" {

// bytes: a list of raw vectors (NULL entries give a NULL pointer); lengths and codes:
// integer vectors of the same length, stored unchanged. All bytes share one slice block.
SEXP lf_wrap(SEXP bytes, SEXP lengths, SEXP codes) {
  const R_xlen_t n = Rf_xlength(bytes);
  std::size_t total = 0;
  for (R_xlen_t i = 0; i < n; ++i) total += static_cast<std::size_t>(Rf_xlength(VECTOR_ELT(bytes, i)));
  lexiloom_store_t store = {};
  store.records.ptrs = new const char*[n];
  store.records.lengths = new int32_t[n];
  store.records.encodings = new cetype_ext_t[n];
  store.records.length = store.records.capacity = static_cast<uint64_t>(n);
  void* block = ::operator new(8 + total);
  *static_cast<void**>(block) = nullptr;
  store.slices.head = block;
  char* at = static_cast<char*>(block) + 8;
  for (R_xlen_t i = 0; i < n; ++i) {
    SEXP b = VECTOR_ELT(bytes, i);
    const std::size_t len = static_cast<std::size_t>(Rf_xlength(b));
    store.records.ptrs[i] = b == R_NilValue ? nullptr : at;
    if (len > 0) std::memcpy(at, RAW(b), len);
    at += len;
    store.records.lengths[i] = INTEGER(lengths)[i];
    store.records.encodings[i] = static_cast<cetype_ext_t>(INTEGER(codes)[i]);
  }
  return lexiloom_charvec_wrap(&store);
}

}  // extern "C"
