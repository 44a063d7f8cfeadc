// The charvec object: wrapping a store, ownership and finalization, the store accessors,
// and the small methods and routines that read the object without changing it.
#include <R_ext/Rdynload.h>

#include <cmath>
#include <memory>
#include <new>
#include <stdexcept>

#include "charvec/charvec.h"
#include "charvec/pressure.h"
#include "frame/bridge.h"
#include "store/accounting.h"

namespace lexiloom {
namespace charvec_altrep {

// The handle new_charvec_shell builds objects with and is_charvec compares against, so it must be
// registered before either is used.
R_altrep_class_t class_t;

// A null address means there is nothing to free: the shell never received a store, or
// release_store_of already freed it. Clearing the pointer at the end makes a repeated run
// harmless.
void Finalize(SEXP pointer) {
  Store* store = static_cast<Store*>(R_ExternalPtrAddr(pointer));
  if (store == nullptr) return;
  charvec_detail::release_store(store);
  store_memory::store_closed();
  R_ClearExternalPtr(pointer);
}

R_xlen_t Length(SEXP x) {
  // data2 has to be tested first, because a materialized object's store address is null.
  SEXP data2 = charvec_detail::materialized_vector(x);
  if (data2 != R_NilValue) return Rf_xlength(data2);
  return static_cast<R_xlen_t>(charvec_detail::store_of(x)->records.length);
}

int no_NA(SEXP x) {
  SEXP data2 = charvec_detail::materialized_vector(x);
  if (data2 != R_NilValue) {
    const SEXP* elts = STRING_PTR_RO(data2);
    const R_xlen_t n = Rf_xlength(data2);
    for (R_xlen_t i = 0; i < n; ++i) {
      if (elts[i] == NA_STRING) return 0;
    }
    return 1;
  }
  // Reads the records alone, so no CHARSXP is made and the element cache is not touched. An empty
  // vector gives 1.
  const charvec::components::RecordTable& records = charvec_detail::store_of(x)->records;
  for (uint64_t i = 0; i < records.length; ++i) {
    if (records.is_na(i)) return 0;
  }
  return 1;
}

Rboolean Inspect(SEXP x, int, int, int, void (*)(SEXP, int, int, int)) {
  const bool materialized = charvec_detail::is_materialized(x);
  Rprintf("lexiloom charvec (len=%llu, ptr=%p, %s)\n", static_cast<unsigned long long>(Length(x)),
          static_cast<void*>(charvec_detail::store_of(x)),
          materialized ? "materialized" : "not materialized");
  // TRUE tells R that the object has been described, so it adds no default output.
  return TRUE;
}

// Must not materialize or allocate, so a store-backed object answers NULL; Dataptr is the method
// that materializes.
const void* Dataptr_or_null(SEXP x) {
  SEXP data2 = charvec_detail::materialized_vector(x);
  return data2 == R_NilValue ? nullptr : static_cast<const void*>(STRING_PTR_RO(data2));
}

}  // namespace charvec_altrep

namespace charvec_detail {

const char* const kStringSizeMessage = "string size exceeds R string size";

Store* new_na_store(uint64_t n) {
  // The unique_ptr frees the store if fill_na throws; release() then hands it to the caller.
  std::unique_ptr<Store> store(new Store);
  store->records.fill_na(n);
  return store.release();
}

// Leaves the open-store count alone, since a store can fail before it is wrapped. Callers that
// free a store already counted by store_opened call store_closed themselves.
void release_store(Store* store) {
  delete store;
  store_memory::after_release();
}

SEXP new_charvec_shell() {
  // Protected because both registering the finalizer and making the object can allocate. TRUE also
  // runs the finalizer when R exits.
  SEXP pointer = PROTECT(R_MakeExternalPtr(nullptr, R_NilValue, R_NilValue));
  R_RegisterCFinalizerEx(pointer, charvec_altrep::Finalize, TRUE);
  SEXP object = R_new_altrep(charvec_altrep::class_t, pointer, R_NilValue);
  UNPROTECT(1); /* pointer */
  return object;
}

SEXP store_wrap_exec(void* slot) {
  Store** owned = static_cast<Store**>(slot);
  SEXP object = new_charvec_shell();
  // The shell is the last step here that can raise an R error through allocation. Once the object
  // holds the store, the slot is cleared so that the cleanup does not free it too.
  set_store(object, *owned);
  *owned = nullptr;
  store_memory::store_opened();
  return object;
}

// R runs this after success as well as after an error; a slot that is still set means no object
// took the store. It was not counted as opened, so store_closed is not called.
void store_wrap_cleanup(void* slot) {
  Store** owned = static_cast<Store**>(slot);
  if (*owned != nullptr) {
    release_store(*owned);
    *owned = nullptr;
  }
}

SEXP wrap_store(Store* store) {
  // A local can serve as the slot because the cleanup runs before this frame is left, even on an R
  // error.
  Store* slot = store;
  return R_ExecWithCleanup(store_wrap_exec, &slot, store_wrap_cleanup, &slot);
}

Store& require_store(SEXP x) {
  // The class test comes first: the slot accessors assume that data1 is an external pointer.
  if (!is_charvec(x)) throw std::runtime_error("x must be a charvec");
  if (is_materialized(x)) {
    throw std::runtime_error("charvec is materialized; its store has been released");
  }
  Store* store = store_of(x);
  if (store == nullptr) throw std::runtime_error("charvec store pointer is null");
  return *store;
}

// Materialization calls this after data2 is set, so x always has a source of elements. Clearing
// the address keeps Finalize from freeing and counting the store a second time.
void release_store_of(SEXP x) {
  Store* store = store_of(x);
  if (store != nullptr) {
    release_store(store);
    store_memory::store_closed();
    set_store(x, nullptr);
  }
  set_element_cache(x, R_NilValue);
}

}  // namespace charvec_detail
}  // namespace lexiloom

using lexiloom::charvec::Store;
namespace detail = lexiloom::charvec_detail;

SEXP lexiloom_charvec_wrap(lexiloom_store_t* c_src) {
  if (c_src == nullptr) Rf_error("charvec MoveStore: source is NULL");
  Store* src = lexiloom::charvec::from_c_store(c_src);
  // Runs before anything is allocated or taken from the source.
  lexiloom::collect_if_due();
  SEXP object = PROTECT(detail::new_charvec_shell());
  // There is no C++ error bridge here, so a failed allocation must give null and not throw. The
  // source has not been taken yet at that point, and the empty shell's finalizer finds nothing to
  // free.
  Store* owner = new (std::nothrow) Store;
  if (owner == nullptr) Rf_error("charvec MoveStore: could not allocate Store owner");
  // The store may come from another package: from here on it counts as store memory.
  lexiloom::store_memory::foreign_store_adopted(*src);
  owner->take_from(*src);
  detail::set_store(object, owner);
  lexiloom::store_memory::store_opened();
  UNPROTECT(1); /* object */
  return object;
}

// Lends the store; x still owns it, so the pointer dies when x is materialized or finalized. A
// charvec with an element cache is refused, since a write through the pointer would leave cached
// strings stale.
lexiloom_store_t* lexiloom_charvec_get_store_impl(SEXP x) {
  if (TYPEOF(x) != STRSXP || !ALTREP(x) || !detail::is_charvec(x)) return nullptr;
  if (detail::is_materialized(x) || detail::element_cache(x) != R_NilValue) return nullptr;
  return lexiloom::charvec::as_c_store(detail::store_of(x));
}

SEXP C_as_charvec(SEXP x) {
  return detail::new_store_charvec("lexiloom as_charvec", [&]() -> Store* {
    if (TYPEOF(x) != STRSXP) throw std::runtime_error("x must be a character vector");
    // If x is itself a charvec, STRING_PTR_RO goes through Dataptr and materializes it.
    return detail::store_from_chars(Rf_xlength(x), STRING_PTR_RO(x));
  });
}

SEXP C_charvec_alloc(SEXP n) {
  return detail::new_store_charvec("lexiloom charvec_alloc", [&]() -> Store* {
    const double d = Rf_asReal(n);
    // NA counts as NaN here. Both it and negatives must go before the cast to uint64_t, which is
    // undefined for them. A fraction is cut off: 2.9 makes 2 records.
    if (R_isnancpp(d) || d < 0 || d > 9223372036854775808.0) {
      throw std::runtime_error("invalid length");
    }
    return detail::new_na_store(static_cast<uint64_t>(d));
  });
}

SEXP C_is_charvec(SEXP x) { return Rf_ScalarLogical(detail::is_charvec(x)); }

SEXP C_charvec_stats(SEXP x) {
  return lexiloom_sexp_guard("charvec_stats", [&]() -> SEXP {
    if (!detail::is_charvec(x)) throw std::runtime_error("x must be a charvec");
    const bool materialized = detail::is_materialized(x);
    double length = 0;
    // Stays NA for a materialized charvec, whose store is gone; require_store would throw for it.
    double n_slices = NA_REAL;
    if (materialized) {
      length = static_cast<double>(Rf_xlength(detail::materialized_vector(x)));
    } else {
      const Store& store = detail::require_store(x);
      length = static_cast<double>(store.records.length);
      n_slices = static_cast<double>(store.slices.count());
    }
    // The empty string ends the list for Rf_mkNamed and is not a fourth element.
    const char* names[] = {"length", "n_slices", "materialized", ""};
    SEXP result = PROTECT(Rf_mkNamed(VECSXP, names));
    // Each scalar goes straight into the protected list, so it needs no protection of its own.
    SET_VECTOR_ELT(result, 0, Rf_ScalarReal(length));
    SET_VECTOR_ELT(result, 1, Rf_ScalarReal(n_slices));
    SET_VECTOR_ELT(result, 2, Rf_ScalarLogical(materialized));
    UNPROTECT(1); /* result */
    return result;
  });
}
