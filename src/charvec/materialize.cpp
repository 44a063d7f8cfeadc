// Materialization: the one-way move from store-backed to materialized, taken when R needs
// the whole array of CHARSXPs (Dataptr) or when R code asks for it.
//
// The ordinary vector is built completely before data2 is set, so a failure (a foreign
// record with a negative length, R refusing a string with a zero byte, memory) leaves the
// object store-backed. Cached CHARSXPs are reused; a vector of at most 1024 elements whose
// one chunk exists becomes that chunk.
#include <stdexcept>

#include "charpack/charpack.h"
#include "charvec/charvec.h"
#include "frame/bridge.h"

namespace lexiloom {
namespace charvec_altrep {
namespace {

using charvec_detail::kStringSizeMessage;
using charvec_detail::make_element;

// Fills positions [from, to) of `out` from the store, keeping values already in `chunk`
// (R NULL for none) whose entries are not R_BlankString. `chunk` covers positions from
// `chunk_first` on. Returns false at a record with a negative length.
bool fill_range(const Store& store, SEXP out, R_xlen_t from, R_xlen_t to, SEXP chunk,
                R_xlen_t chunk_first) {
  for (R_xlen_t i = from; i < to; ++i) {
    SEXP e = chunk == R_NilValue ? R_BlankString : STRING_ELT(chunk, i - chunk_first);
    if (e == R_BlankString && !make_element(store, i, &e)) return false;
    SET_STRING_ELT(out, i, e);
  }
  return true;
}

// The single-chunk case: completes the cache's only chunk in place and returns it.
SEXP complete_only_chunk(const Store& store, SEXP chunk, R_xlen_t n) {
  if (!fill_range(store, chunk, 0, n, chunk, 0)) {
    throw std::runtime_error(kStringSizeMessage);
  }
  return chunk;
}

// A new ordinary vector of n elements taken from the cache (which may be R NULL) and
// the store.
SEXP build_from_cache(const Store& store, SEXP cache, R_xlen_t n) {
  SEXP result = PROTECT(Rf_allocVector(STRSXP, n));
  bool ok = true;
  for (R_xlen_t first = 0; ok && first < n; first += kChunkSize) {
    const R_xlen_t last = n - first < kChunkSize ? n : first + kChunkSize;
    SEXP chunk = cache == R_NilValue ? R_NilValue : VECTOR_ELT(cache, first >> kChunkShift);
    ok = fill_range(store, result, first, last, chunk, first);
  }
  UNPROTECT(1); /* result */
  if (!ok) throw std::runtime_error(kStringSizeMessage);
  return result;
}

// Materialize steps for a store-backed x: build data2, install it, release the store.
SEXP materialize_store(SEXP x, const Store& store) {
  const R_xlen_t n = static_cast<R_xlen_t>(store.records.length);
  SEXP cache = charvec_detail::element_cache(x);
  SEXP result;
  if (cache != R_NilValue && Rf_xlength(cache) == 1 && VECTOR_ELT(cache, 0) != R_NilValue) {
    result = complete_only_chunk(store, VECTOR_ELT(cache, 0), n);
  } else {
    result = build_from_cache(store, cache, n);
  }
  PROTECT(result);
  charvec_detail::set_materialized_vector(x, result);
  charvec_detail::release_store_of(x);
  UNPROTECT(1); /* result */
  return result;
}

}  // namespace

SEXP Materialize(SEXP x) {
  SEXP data2 = charvec_detail::materialized_vector(x);
  if (data2 != R_NilValue) return data2;
  return materialize_store(x, charvec_detail::require_store(x));
}

SEXP MaterializeGuarded(SEXP x) {
  return lexiloom_sexp_guard("charvec materialize", [&]() -> SEXP { return Materialize(x); });
}

void* Dataptr(SEXP x, Rboolean) {
  SEXP data2 = MaterializeGuarded(x);
  return const_cast<SEXP*>(STRING_PTR_RO(data2));
}

}  // namespace charvec_altrep
}  // namespace lexiloom

SEXP C_lexiloom_materialize(SEXP x) {
  namespace detail = lexiloom::charvec_detail;
  return lexiloom_sexp_guard("lexiloom_materialize", [&]() -> SEXP {
    if (detail::is_charvec(x)) {
      lexiloom::charvec_altrep::Materialize(x);
      return x;
    }
    if (TYPEOF(x) != STRSXP) throw std::runtime_error("x must be a character vector");
    if (ALTREP(x) && R_altrep_inherits(x, lexiloom::charpack_altrep::class_t) &&
        lexiloom::charpack_altrep::materialized_of(x) == R_NilValue) {
      lexiloom::charpack_altrep::materialize(x);
    }
    return x;
  });
}
