// charvec construction for other packages: copying caller-held views into a new store,
// and a charvec full of NA.
//
// Order of work in lexiloom_charvec_from_views_impl, and why:
//   1. validate every input (R errors; nothing allocated yet, so nothing can leak);
//   2. build a heap Builder under the prefixed bridge (C++ failures free it by unwinding);
//   3. wrap it under R_ExecWithCleanup through the published "lexiloom_charvec_wrap_v1".
// From step 3 on the builder is owned by a plain pointer slot that the clean-up frees,
// whatever R does, so no C++ destructor is ever live when R may longjmp.
#include <memory>

#include "capi/capi.h"
#include "charvec/charvec.h"
#include "charvec/pressure.h"
#include "frame/bridge.h"
#include "store/accounting.h"

namespace lexiloom {
namespace charvec {
namespace builder_detail {

lexiloom_charvec_wrap_fn wrap_callable() {
  // Bound on first use, once per process, the way client packages bind it.
  static lexiloom_charvec_wrap_fn fn = nullptr;
  if (fn == nullptr) {
    fn = reinterpret_cast<lexiloom_charvec_wrap_fn>(reinterpret_cast<void (*)()>(
        R_GetCCallable("lexiloom", "lexiloom_charvec_wrap_v1")));
  }
  return fn;
}

}  // namespace builder_detail
}  // namespace charvec

namespace {

using charvec::Builder;
using charvec::Store;

constexpr const char* kFromViewsPrefix = "lexiloom charvec from views";

// Element i is present unless one of its three NA markers is set.
bool view_is_present(const char* ptr, int len, cetype_ext_t code) {
  return ptr != nullptr && code != kCodeNA && len != NA_INTEGER;
}

// Checks every input before anything is allocated; raises R errors directly.
void validate_views(R_xlen_t n, const char* const* ptrs, const int* lens,
                    const cetype_ext_t* encs) {
  if (n < 0) Rf_error("%s: negative length", kFromViewsPrefix);
  if (n == 0) return;
  if (lens == nullptr || encs == nullptr || ptrs == nullptr) {
    Rf_error("%s: input arrays must not be NULL", kFromViewsPrefix);
  }
  for (R_xlen_t i = 0; i < n; ++i) {
    if (!is_valid_code(encs[i])) {
      Rf_error("%s: invalid encoding at index %lld", kFromViewsPrefix,
               static_cast<long long>(i));
    }
    if (view_is_present(ptrs[i], lens[i], encs[i]) && lens[i] < 0) {
      Rf_error("%s: negative length at index %lld", kFromViewsPrefix, static_cast<long long>(i));
    }
  }
}

// Copies validated views into a new heap builder, returned to the caller who owns it.
// Throws on failure, having freed everything it made.
Builder* build_from_views(R_xlen_t n, const char* const* ptrs, const int* lens,
                          const cetype_ext_t* encs) {
  std::unique_ptr<Builder> builder(new Builder);
  // Every record is written exactly once below, NA or copied, so the table is not filled
  // with NA first: for millions of views that pass over the table costs as much as the
  // copying itself once the table no longer fits in the cache.
  builder->records.reserve(static_cast<uint64_t>(n));
  builder->records.length = static_cast<uint64_t>(n);
  for (R_xlen_t j = 0; j < n; ++j) {
    if (!view_is_present(ptrs[j], lens[j], encs[j])) {
      builder->records.set_na(static_cast<uint64_t>(j));
      continue;
    }
    charvec::builder_detail::copy_record(builder->shard, builder->records,
                                         static_cast<uint64_t>(j), ptrs[j],
                                         static_cast<uint64_t>(lens[j]), encs[j]);
  }
  return builder.release();
}

// The builder between the build and the wrap. The wrap adds the store it takes over to the
// memory account, as it must for stores built by other packages; this one is counted
// already, so it leaves the account just before the hand-over (`handed`) and comes back
// if the wrap fails before taking it. A collection that is due runs in the wrap, after
// the views were copied (they may point into R objects) and before the new store counts.
struct FinishSlot {
  Builder* builder;
  bool handed;
};

// R_ExecWithCleanup body: finish the build and hand its store to the wrap, which takes
// over the six store words and leaves the builder empty.
SEXP finish_exec(void* data) {
  FinishSlot* slot = static_cast<FinishSlot*>(data);
  slot->builder->splice_shard();
  lexiloom_charvec_wrap_fn wrap = charvec::builder_detail::wrap_callable();
  store_memory::remove(store_memory::store_size(*slot->builder));
  slot->handed = true;
  return wrap(charvec::as_c_store(slot->builder));
}

// Runs after the body in every case: frees the builder and whatever it still holds (all of
// it when R raised an error before the wrap took over, only the empty shell otherwise).
void finish_cleanup(void* data) {
  FinishSlot* slot = static_cast<FinishSlot*>(data);
  if (slot->builder == nullptr) return;
  if (slot->handed) store_memory::add(store_memory::store_size(*slot->builder));
  delete slot->builder;
  slot->builder = nullptr;
}

// A new store of n NA records, owned by the caller; throws on failure, leaving nothing.
Store* new_na_store(R_xlen_t n) {
  std::unique_ptr<Store> store(new Store);
  store->records.fill_na(static_cast<uint64_t>(n));
  return store.release();
}

}  // namespace
}  // namespace lexiloom

SEXP lexiloom_charvec_from_views_impl(R_xlen_t n, const char* const* ptrs, const int* lens,
                                      const cetype_ext_t* encs) {
  lexiloom::validate_views(n, ptrs, lens, encs);
  lexiloom::FinishSlot slot = {nullptr, false};
  lexiloom_guard_prefixed(lexiloom::kFromViewsPrefix,
                          [&] { slot.builder = lexiloom::build_from_views(n, ptrs, lens, encs); });
  return R_ExecWithCleanup(lexiloom::finish_exec, &slot, lexiloom::finish_cleanup, &slot);
}

SEXP lexiloom_charvec_alloc_na_impl(R_xlen_t n) {
  if (n < 0) Rf_error("lexiloom charvec alloc_na: negative length");
  lexiloom::collect_if_due();
  return lexiloom_sexp_guard("charvec alloc_na", [&]() -> SEXP {
    return lexiloom::charvec_detail::wrap_store(lexiloom::new_na_store(n));
  });
}
