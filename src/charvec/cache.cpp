// Element reads through the chunked element cache.
#include "charvec/charvec.h"

namespace lexiloom {
namespace charvec_detail {

// The new CHARSXP is not protected: the caller must store or protect it before the next
// allocation.
bool make_element(const Store& store, R_xlen_t i, SEXP* out) {
  const charvec::components::RecordTable& records = store.records;
  if (records.is_na(static_cast<uint64_t>(i))) {
    *out = NA_STRING;
    return true;
  }
  // Read only after the NA test, so a negative length here means a bad record, not NA.
  const int32_t len = records.lengths[i];
  if (len < 0) return false;
  *out = Rf_mkCharLenCE(records.ptrs[i], len, cetype_of_ext(records.encodings[i]));
  return true;
}

}  // namespace charvec_detail

namespace charvec_altrep {
namespace {

SEXP new_chunk(R_xlen_t n, R_xlen_t slot) {
  const R_xlen_t first = slot << kChunkShift;
  // The last chunk may be short: with n = 2500, slot 2 starts at 2048 and gets 452 entries.
  const R_xlen_t size = n - first < kChunkSize ? n - first : kChunkSize;
  // A new character vector holds R_BlankString in every entry: "not made yet".
  return Rf_allocVector(STRSXP, size);
}

}  // namespace

// Needs a store-backed x and 0 <= i < n. The chunk is returned unprotected but stays reachable
// through x's cache.
SEXP EltChunk(SEXP x, R_xlen_t i) {
  SEXP cache = charvec_detail::element_cache(x);
  const R_xlen_t slot = i >> kChunkShift;
  const R_xlen_t n = static_cast<R_xlen_t>(charvec_detail::store_of(x)->records.length);
  if (cache == R_NilValue) {
    // Rounds up: n = 2500 gives 2 + 1 = 3 slots, n = 2048 exactly 2.
    const R_xlen_t slots = (n >> kChunkShift) + ((n & kChunkMask) != 0 ? 1 : 0);
    cache = PROTECT(Rf_allocVector(VECSXP, slots));
    charvec_detail::set_element_cache(x, cache);
    SEXP chunk = PROTECT(new_chunk(n, slot));
    SET_VECTOR_ELT(cache, slot, chunk);
    UNPROTECT(2); /* chunk, cache */
    return chunk;
  }
  SEXP chunk = VECTOR_ELT(cache, slot);
  if (chunk != R_NilValue) return chunk;
  chunk = PROTECT(new_chunk(n, slot));
  SET_VECTOR_ELT(cache, slot, chunk);
  UNPROTECT(1); /* chunk */
  return chunk;
}

SEXP string_Elt(SEXP x, R_xlen_t i) {
  SEXP data2 = charvec_detail::materialized_vector(x);
  if (data2 != R_NilValue) return STRING_ELT(data2, i);
  SEXP chunk = EltChunk(x, i);
  SEXP e = STRING_ELT(chunk, i & kChunkMask);
  if (e != R_BlankString) return e;
  // Making the string can trigger a collection, so the chunk is held in its own right until the
  // entry is stored.
  PROTECT(chunk);
  if (!charvec_detail::make_element(*charvec_detail::store_of(x), i, &e)) {
    Rf_error("%s", charvec_detail::kStringSizeMessage);
  }
  // An empty string is R_BlankString itself, so storing it would change nothing; it is made again
  // on each read.
  if (e != R_BlankString) SET_STRING_ELT(chunk, i & kChunkMask, e);
  UNPROTECT(1); /* chunk */
  return e;
}

}  // namespace charvec_altrep
}  // namespace lexiloom
