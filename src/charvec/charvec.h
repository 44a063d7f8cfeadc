// The charvec ALTREP class: a character vector whose strings live in a native Store.
//
// Slots, by state (data2 alone tells them apart):
//   store-backed   data1 = external pointer; address = the Store (owned), tag R NULL,
//                          protected value = the element cache or R NULL
//                  data2 = R NULL
//   materialized   data1 = the same external pointer, address NULL, protected value R NULL
//                  data2 = an ordinary character vector holding every element
// An object moves from store-backed to materialized once and never back.
//
// Element cache: a list of ceil(n / 1024) slots; slot k is R NULL or a chunk, a character
// vector of min(1024, n - 1024k) entries. An entry equal to R_BlankString is "not made
// yet"; anything else is the element's current CHARSXP.
#ifndef LEXILOOM_CHARVEC_CHARVEC_H
#define LEXILOOM_CHARVEC_CHARVEC_H

#include <Rinternals.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Altrep.h>

#include <utility>

#include "charvec/pressure.h"
#include "frame/bridge.h"
#include "store/store.h"
#include "views/own_reader.h"

namespace lexiloom {
namespace charvec_altrep {

using charvec::Store;

extern R_altrep_class_t class_t;

constexpr int kChunkShift = 10;
constexpr R_xlen_t kChunkSize = R_xlen_t{1} << kChunkShift;
constexpr R_xlen_t kChunkMask = kChunkSize - 1;

R_xlen_t Length(SEXP x);
SEXP string_Elt(SEXP x, R_xlen_t i);
int no_NA(SEXP x);
Rboolean Inspect(SEXP x, int pre, int deep, int pvec, void (*subtree)(SEXP, int, int, int));
const void* Dataptr_or_null(SEXP x);
SEXP EltChunk(SEXP x, R_xlen_t i);
void Finalize(SEXP pointer);

// Materialization.
SEXP Materialize(SEXP x);
SEXP MaterializeGuarded(SEXP x);
void* Dataptr(SEXP x, Rboolean writeable);

// Editing, subsetting, duplication.
void string_Set_elt(SEXP x, R_xlen_t i, SEXP v);
SEXP Extract_subset(SEXP x, SEXP indx, SEXP call);
SEXP Duplicate(SEXP x, Rboolean deep);

// Serialized state.
SEXP Serialized_state(SEXP x);
SEXP Unserialize(SEXP cls, SEXP state);

// Reader operations over the Store (the reader state).
LEXILOOM_DECLARE_OWN_READER;
// The codes of every element of a reader state, as one array read in place (the range
// operation copies from it).
const cetype_ext_t* reader_code_array(void* state);

}  // namespace charvec_altrep

namespace charvec_detail {

// Slot accessors.
inline SEXP store_pointer(SEXP x) { return R_altrep_data1(x); }
inline SEXP materialized_vector(SEXP x) { return R_altrep_data2(x); }
inline bool is_materialized(SEXP x) { return materialized_vector(x) != R_NilValue; }
inline Store* store_of(SEXP x) { return static_cast<Store*>(R_ExternalPtrAddr(store_pointer(x))); }
inline SEXP element_cache(SEXP x) { return R_ExternalPtrProtected(store_pointer(x)); }

// Slot setters. data1 is set once, when the object is made (new_charvec_shell).
inline void set_materialized_vector(SEXP x, SEXP vector) { R_set_altrep_data2(x, vector); }
inline void set_store(SEXP x, Store* store) { R_SetExternalPtrAddr(store_pointer(x), store); }
inline void set_element_cache(SEXP x, SEXP cache) {
  R_SetExternalPtrProtected(store_pointer(x), cache);
}

inline bool is_charvec(SEXP x) { return R_altrep_inherits(x, charvec_altrep::class_t) == TRUE; }

// A new store of n NA records, owned by the caller; throws, leaving nothing, on failure.
Store* new_na_store(uint64_t n);

// Releases a store and everything it owns (arrays, then blocks, then the object).
void release_store(Store* store);

// A new charvec (unprotected) whose external pointer holds no store yet but already
// carries the finalizer that frees the store it is given with set_store.
SEXP new_charvec_shell();

// The wrap step: makes a new charvec owning *slot (a Store*), under R_ExecWithCleanup
// so that an R error while wrapping frees the store exactly once.
SEXP store_wrap_exec(void* slot);
void store_wrap_cleanup(void* slot);
SEXP wrap_store(Store* store);

// The store of a store-backed charvec; throws for anything else.
Store& require_store(SEXP x);

// Makes the CHARSXP of record i by the element making rule: NA_STRING for a dead record,
// else Rf_mkCharLenCE (which raises R's error for an embedded zero byte). Returns false,
// making nothing, for a negative length other than NA_INTEGER; the caller reports
// "string size exceeds R string size".
bool make_element(const Store& store, R_xlen_t i, SEXP* out);
extern const char* const kStringSizeMessage;

// Writes element i of a store-backed charvec's store (and its cache chunk) with v.
void store_write(SEXP x, R_xlen_t i, SEXP v);

// Drops the store (freeing it) and the element cache; the object keeps data2.
void release_store_of(SEXP x);

template <class Body, class Wrap = SEXP (*)(Store*)>
SEXP wrap_built_store(const char* prefix, Body&& body, Wrap wrap = wrap_store);

// Every routine that makes a charvec from a new store goes through here, so that none can
// forget the collection point or the error bridge: a collection that is due runs first
// (before the body looks at anything, which a finalizer could change), then body() builds
// the store (a Store* the caller owns from then on) under the bridge, where a C++ failure
// becomes the R error "<prefix>: <what>", then the store is wrapped. A body may return
// NULL to make nothing; the result is then NULL (an ALTREP method's "not handled"). The
// wrap, wrap_store unless another is given, owns the store from its call on.
template <class Body, class Wrap = SEXP (*)(Store*)>
SEXP new_store_charvec(const char* prefix, Body&& body, Wrap wrap = wrap_store) {
  collect_if_due();
  return wrap_built_store(prefix, std::forward<Body>(body), wrap);
}

// new_store_charvec without the collection point, for the one path whose collection point
// came earlier: a builder's charvec finish (the build began at lexiloom_builder_new, where
// nothing was held yet; a collection at the finish would walk R's heap once per build,
// with the builder's own bytes making it due).
template <class Body, class Wrap>
SEXP wrap_built_store(const char* prefix, Body&& body, Wrap wrap) {
  Store* store = nullptr;
  detail::MessageBuffer message;
  if (!detail::run_catching(message, [&] { store = body(); })) Rf_error("%s: %s", prefix, message);
  if (store == nullptr) return nullptr;
  return wrap(store);
}

}  // namespace charvec_detail
}  // namespace lexiloom

// C interface. A Store crosses it as the header's lexiloom_store_t, the same six words.
SEXP lexiloom_charvec_wrap(lexiloom_store_t* src);
lexiloom_store_t* lexiloom_charvec_get_store_impl(SEXP x);

// .Call routines.
SEXP C_as_charvec(SEXP x);
SEXP C_charvec_alloc(SEXP n);
SEXP C_is_charvec(SEXP x);
SEXP C_charvec_stats(SEXP x);
SEXP C_lexiloom_materialize(SEXP x);
SEXP C_charvec_assign(SEXP x, SEXP i, SEXP value);
SEXP C_charvec_compact(SEXP x);
SEXP C_register_charvec();
SEXP C_unregister_charvec();

#endif
