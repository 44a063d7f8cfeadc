// charvec construction for other packages: copying caller-held views into a new store,
// and a charvec full of NA. Every input is checked first (R errors; nothing allocated yet,
// so nothing can leak); then the store is built and wrapped through the one helper that
// every store-making routine uses (charvec/charvec.h). from_views wraps through the
// published "lexiloom_charvec_wrap_v1", bound once per process, the way client packages
// wrap their stores: under R_ExecWithCleanup, so that whatever R does the clean-up frees
// what the wrap did not take over and no C++ destructor is live when R may longjmp.
#include "capi/capi.h"
#include "charvec/charvec.h"
#include "store/accounting.h"
#include "store/builder.h"
#include "store/element.h"

namespace lexiloom {
namespace {

using charvec::Store;

constexpr const char* kFromViewsPrefix = "lexiloom charvec from views";

// Checks every input before anything is allocated; raises R errors directly.
void validate_views(R_xlen_t n, const char* const* ptrs, const int* lens,
                    const cetype_ext_t* encs) {
  if (n < 0) Rf_error("%s: negative length", kFromViewsPrefix);
  if (n == 0) return;
  if (lens == nullptr || encs == nullptr || ptrs == nullptr) {
    Rf_error("%s: input arrays must not be NULL", kFromViewsPrefix);
  }
  for (R_xlen_t i = 0; i < n; ++i) {
    const char* fault = view_fault(ptrs, lens, encs, i);
    if (fault != nullptr) {
      Rf_error("%s: %s at index %lld", kFromViewsPrefix, fault, static_cast<long long>(i));
    }
  }
}

lexiloom_charvec_wrap_fn wrap_callable() {
  static lexiloom_charvec_wrap_fn fn = nullptr;
  if (fn == nullptr) {
    fn = reinterpret_cast<lexiloom_charvec_wrap_fn>(reinterpret_cast<void (*)()>(
        R_GetCCallable("lexiloom", "lexiloom_charvec_wrap_v1")));
  }
  return fn;
}

// The store between the build and the wrap. The wrap adds the store it takes over to the
// memory account, as it must for stores built by other packages; this one is counted
// already, so it is handed over just before the wrap (`handed`) and comes back if the wrap
// fails before taking it.
struct WrapSlot {
  Store* store;
  bool handed;
};

SEXP wrap_exec(void* data) {
  WrapSlot* slot = static_cast<WrapSlot*>(data);
  lexiloom_charvec_wrap_fn wrap = wrap_callable();
  store_memory::store_handed_over(*slot->store);
  slot->handed = true;
  return wrap(charvec::as_c_store(slot->store));
}

// Frees the store and whatever it still holds (all of it when R raised an error before the
// wrap took over, only the empty shell otherwise).
void wrap_cleanup(void* data) {
  WrapSlot* slot = static_cast<WrapSlot*>(data);
  if (slot->store == nullptr) return;
  if (slot->handed) store_memory::store_handed_back(*slot->store);
  delete slot->store;
  slot->store = nullptr;
}

SEXP wrap_published(Store* store) {
  WrapSlot slot = {store, false};
  return R_ExecWithCleanup(wrap_exec, &slot, wrap_cleanup, &slot);
}

}  // namespace
}  // namespace lexiloom

SEXP lexiloom_charvec_from_views_impl(R_xlen_t n, const char* const* ptrs, const int* lens,
                                      const cetype_ext_t* encs) {
  lexiloom::validate_views(n, ptrs, lens, encs);
  return lexiloom::charvec_detail::new_store_charvec(
      lexiloom::kFromViewsPrefix, [&]() -> lexiloom::charvec::Store* {
        lexiloom::store::StringBuilder builder;
        builder.reserve(static_cast<uint64_t>(n), 0);
        builder.append_views(n, ptrs, lens, encs);  // validated: appends every view
        return builder.release_store();
      },
      lexiloom::wrap_published);
}

SEXP lexiloom_charvec_alloc_na_impl(R_xlen_t n) {
  if (n < 0) Rf_error("lexiloom charvec alloc_na: negative length");
  return lexiloom::charvec_detail::new_store_charvec(
      "lexiloom charvec alloc_na", [&] { return lexiloom::charvec_detail::new_na_store(n); });
}
