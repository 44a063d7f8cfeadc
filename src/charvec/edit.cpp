// Editing, subsetting and duplication of a charvec.
//
// While store-backed, assignment writes the store in place (reusing an element's bytes
// when the new string is not longer) and updates the element cache; subsetting and
// duplication build new, independent stores without making any CHARSXP; compaction
// repacks the store so that it holds live bytes only. Once materialized, assignment and
// duplication work on data2 and subsetting is left to R.
#include <cstring>
#include <stdexcept>

#include "charvec/charvec.h"
#include "charvec/pressure.h"
#include "frame/bridge.h"

namespace lexiloom {
namespace charvec_detail {
namespace {

// The assigned value as bytes and a code: NA has code 255 and no bytes.
struct AssignedValue {
  const char* bytes;
  uint64_t len;
  cetype_ext_t code;
};

AssignedValue assigned_value(SEXP v) {
  if (v == NA_STRING) return {nullptr, 0, kCodeNA};
  const cetype_ext_t code = ext_encoding_of(v);
  const char* bytes = R_CHAR(v);
  const int len = LENGTH(v);
  if (bytes == nullptr || len == NA_INTEGER) return {bytes, 0, code};
  return {bytes, static_cast<uint64_t>(len), code};
}

// Keeps a cached chunk in step with an assignment, so the value need not be made again.
void update_cache(SEXP x, R_xlen_t i, SEXP v) {
  SEXP cache = element_cache(x);
  if (cache == R_NilValue) return;
  SEXP chunk = VECTOR_ELT(cache, i >> charvec_altrep::kChunkShift);
  if (chunk != R_NilValue) SET_STRING_ELT(chunk, i & charvec_altrep::kChunkMask, v);
}

// Replaces the slices and records of `store` with those of `rebuilt`, freeing the old ones.
void install_rebuilt(Store& store, RebuiltStore& rebuilt) {
  store.slices.clear();
  store.slices.head = rebuilt.slices.head;
  rebuilt.slices.head = nullptr;
  store.records.release();
  store.records.steal(rebuilt.records);
}

// A new store owner holding a compacted copy of `store`.
Store* compacted_copy(const Store& store) {
  RebuiltStore rebuilt = rebuild_store(store.records);
  Store* copy = new Store;
  install_rebuilt(*copy, rebuilt);
  return copy;
}

void compact_in_place(Store& store) {
  RebuiltStore rebuilt = rebuild_store(store.records);
  install_rebuilt(store, rebuilt);
}

// A new store from the 1-based positions in indx (integer or double). The index data is
// taken before the build, since reading an ALTREP index may allocate.
Store* subset_of(SEXP x, SEXP indx) {
  const int* ints = TYPEOF(indx) == INTSXP ? INTEGER_RO(indx) : nullptr;
  const double* doubles = ints == nullptr ? REAL_RO(indx) : nullptr;
  const Store& store = require_store(x);
  return subset_store(store, static_cast<R_xlen_t>(store.records.length), Rf_xlength(indx), ints,
                      doubles);
}

}  // namespace

void store_write(SEXP x, R_xlen_t i, SEXP v) {
  const AssignedValue value = assigned_value(v);
  char* dest = store_reserve(require_store(x), static_cast<uint64_t>(i), value.len, value.code);
  if (dest != nullptr && value.len != 0) {
    std::memmove(dest, value.bytes, static_cast<std::size_t>(value.len));
  }
  update_cache(x, i, v);
}

}  // namespace charvec_detail

namespace charvec_altrep {

void string_Set_elt(SEXP x, R_xlen_t i, SEXP v) {
  SEXP data2 = charvec_detail::materialized_vector(x);
  if (data2 != R_NilValue) {
    SET_STRING_ELT(data2, i, v);
    return;
  }
  lexiloom_sexp_guard("charvec Set_elt", [&]() -> SEXP {
    charvec_detail::store_write(x, i, v);
    return R_NilValue;
  });
}

// Both make a new store: a collection that is due runs first, before anything of x is
// looked at (a finalizer running R code could change x).
SEXP Extract_subset(SEXP x, SEXP indx, SEXP) {
  return charvec_detail::new_store_charvec("lexiloom charvec Extract_subset", [&]() -> Store* {
    if (charvec_detail::is_materialized(x)) return nullptr;
    if (TYPEOF(indx) != INTSXP && TYPEOF(indx) != REALSXP) return nullptr;
    return charvec_detail::subset_of(x, indx);
  });
}

SEXP Duplicate(SEXP x, Rboolean) {
  SEXP copy = charvec_detail::new_store_charvec("lexiloom charvec Duplicate", [&]() -> Store* {
    if (charvec_detail::is_materialized(x)) return nullptr;
    return charvec_detail::compacted_copy(charvec_detail::require_store(x));
  });
  if (copy != nullptr) return copy;
  return Rf_duplicate(charvec_detail::materialized_vector(x));
}

}  // namespace charvec_altrep
}  // namespace lexiloom

namespace detail = lexiloom::charvec_detail;

SEXP C_charvec_assign(SEXP x, SEXP i, SEXP value) {
  return lexiloom_sexp_guard("charvec_assign", [&]() -> SEXP {
    if (!detail::is_charvec(x)) throw std::runtime_error("x must be a charvec");
    if (TYPEOF(value) != STRSXP || Rf_xlength(value) != 1) {
      throw std::runtime_error("value must be a character vector of length 1");
    }
    // The bound is tested on the number itself, before truncation: 2.9 is past the end
    // of a vector of length 2.
    const R_xlen_t pos = lexiloom::index_position(Rf_asReal(i), lexiloom::charvec_altrep::Length(x),
                                                  lexiloom::IndexBound::kExact);
    if (pos == lexiloom::kNoPosition) throw std::runtime_error("index out of bounds");
    SEXP v = STRING_ELT(value, 0);
    SEXP data2 = detail::materialized_vector(x);
    if (data2 != R_NilValue) {
      SET_STRING_ELT(data2, pos, v);
      return x;
    }
    lexiloom_sexp_guard("charvec Set_elt", [&]() -> SEXP {
      detail::store_write(x, pos, v);
      return R_NilValue;
    });
    return x;
  });
}

SEXP C_charvec_compact(SEXP x) {
  return lexiloom_sexp_guard("charvec_compact", [&]() -> SEXP {
    detail::compact_in_place(detail::require_store(x));
    return x;
  });
}
