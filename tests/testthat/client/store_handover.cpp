// Test client in C++: builds a store by lexiloom's allocation rules (record arrays with
// `new T[]`, one slice block with `::operator new`) and hands it over through
// "lexiloom_charvec_wrap_v1", as a client package's native code would.
#include <lexiloom.h>

#include <cstring>
#include <new>

namespace {

// Where a "" record points when the store has no block at all.
const char no_bytes = 0;

// Total bytes of the raw vectors in `bytes` (NULL entries count nothing).
R_xlen_t total_bytes(SEXP bytes) {
  R_xlen_t total = 0;
  for (R_xlen_t i = 0; i < Rf_xlength(bytes); ++i) {
    SEXP b = VECTOR_ELT(bytes, i);
    if (b != R_NilValue) total += Rf_xlength(b);
  }
  return total;
}

bool is_zeroed(const lexiloom_store_t& s) {
  return s.slices.head == nullptr && s.records.ptrs == nullptr && s.records.lengths == nullptr &&
         s.records.encodings == nullptr && s.records.length == 0 && s.records.capacity == 0;
}

// Fills `s` with one record per entry: the pointer is NULL for a NULL entry, else the
// entry's bytes copied into the single block; lengths and codes are taken as given.
void build_store(lexiloom_store_t& s, SEXP bytes, const int* lens, const int* codes) {
  const R_xlen_t n = Rf_xlength(bytes);
  const R_xlen_t total = total_bytes(bytes);
  char* payload = nullptr;
  if (total > 0) {
    void* block = ::operator new(8 + static_cast<std::size_t>(total));
    *static_cast<void**>(block) = nullptr;
    s.slices.head = block;
    payload = static_cast<char*>(block) + 8;
  }
  if (n > 0) {
    s.records.ptrs = new const char*[n];
    s.records.lengths = new int32_t[n];
    s.records.encodings = new cetype_ext_t[n];
  }
  s.records.length = s.records.capacity = static_cast<uint64_t>(n);
  R_xlen_t used = 0;
  for (R_xlen_t i = 0; i < n; ++i) {
    SEXP b = VECTOR_ELT(bytes, i);
    const char* p = nullptr;
    if (b != R_NilValue) {
      p = payload != nullptr ? payload + used : &no_bytes;
      if (Rf_xlength(b) > 0) std::memcpy(payload + used, RAW(b), Rf_xlength(b));
      used += Rf_xlength(b);
    }
    s.records.ptrs[i] = p;
    s.records.lengths[i] = lens[i];
    s.records.encodings[i] = static_cast<cetype_ext_t>(codes[i]);
  }
}

}  // namespace

// Wraps a store of records (bytes[[i]], lens[i], codes[i]); a "" record of a non-NULL raw(0)
// points into the block (or, with no block at all, at a static byte). Returns
// list(x = the charvec, src_zeroed = whether the hand-over left the source empty).
extern "C" SEXP fdw_wrap(SEXP bytes, SEXP lens, SEXP codes) {
  lexiloom_store_t src;
  std::memset(&src, 0, sizeof src);
  build_store(src, bytes, INTEGER(lens), INTEGER(codes));
  SEXP x = PROTECT(lexiloom_charvec_wrap(&src));
  const char* names[] = {"x", "src_zeroed", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(out, 0, x);
  SET_VECTOR_ELT(out, 1, Rf_ScalarLogical(is_zeroed(src)));
  UNPROTECT(2); /* out, x */
  return out;
}

extern "C" SEXP fdw_wrap_null() { return lexiloom_charvec_wrap(nullptr); }

// Frees the store of a fresh charvec by the allocation rules and leaves the object
// store-backed with a NULL store address (the state a failed wrap leaves behind).
extern "C" SEXP fdw_drop_store(SEXP x) {
  lexiloom_store_t* s = lexiloom_charvec_get_store(x);
  if (s == nullptr) Rf_error("fdw_drop_store: x has no fresh store");
  R_SetExternalPtrAddr(R_altrep_data1(x), nullptr);
  delete[] s->records.encodings;
  delete[] s->records.lengths;
  delete[] s->records.ptrs;
  for (void* b = s->slices.head; b != nullptr;) {
    void* next = *static_cast<void**>(b);
    ::operator delete(b);
    b = next;
  }
  ::operator delete(static_cast<void*>(s));
  return R_NilValue;
}
