// The string builder for other packages: strings appended one at a time or in batches,
// without knowing their number, then finished into a charvec or a charpack.
//
// A builder is an R external pointer (tag `lexiloom_builder`) to a StringBuilder, freed by
// a finalizer; finish and abandon free it early and clear the pointer, which marks the
// builder spent. So whatever R error ends the client's code between two calls, R collects
// the builder and nothing leaks.
//
// Appends copy bytes once, into the slice blocks of a charvec Builder, and grow the record
// table geometrically. A charvec finish moves that store into a new charvec without
// copying; a charpack finish gathers the blocks' bytes as slices for the slices fill.
#include "capi/builder.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "charpack/charpack.h"
#include "charvec/charvec.h"
#include "frame/bridge.h"
#include "frame/dl_func.h"

namespace lexiloom {
namespace {

using charvec::Store;
using charvec::components::kMaxRecords;

constexpr const char* kAppendPrefix = "lexiloom builder append";
constexpr const char* kFinishPrefix = "lexiloom builder finish";

struct StringBuilder {
  charvec::Builder build;
};

SEXP builder_tag() {
  static SEXP tag = nullptr;
  if (tag == nullptr) tag = Rf_install("lexiloom_builder");
  return tag;
}

bool is_builder(SEXP b) { return TYPEOF(b) == EXTPTRSXP && R_ExternalPtrTag(b) == builder_tag(); }

// The live builder behind b; R errors for anything else.
StringBuilder* require_builder(SEXP b, const char* prefix) {
  if (!is_builder(b)) Rf_error("%s: not a lexiloom builder", prefix);
  StringBuilder* sb = static_cast<StringBuilder*>(R_ExternalPtrAddr(b));
  if (sb == nullptr) Rf_error("%s: the builder was already finished or abandoned", prefix);
  return sb;
}

// Frees the builder now and marks b spent.
void release_builder(SEXP b) {
  delete static_cast<StringBuilder*>(R_ExternalPtrAddr(b));
  R_ClearExternalPtr(b);
}

void builder_finalizer(SEXP b) { release_builder(b); }

bool view_is_present(const char* ptr, int len, cetype_ext_t code) {
  return ptr != nullptr && code != kCodeNA && len != NA_INTEGER;
}

// Checks a whole batch before any of it is appended; raises R errors directly.
void validate_batch(R_xlen_t n, const char* const* ptrs, const int* lens, const cetype_ext_t* encs,
                    uint64_t held) {
  if (n < 0) Rf_error("%s: negative length", kAppendPrefix);
  if (n == 0) return;
  if (ptrs == nullptr || lens == nullptr || encs == nullptr) {
    Rf_error("%s: input arrays must not be NULL", kAppendPrefix);
  }
  if (static_cast<uint64_t>(n) > kMaxRecords - held) {
    Rf_error("%s: more than 2^52 elements", kAppendPrefix);
  }
  for (R_xlen_t i = 0; i < n; ++i) {
    if (!is_valid_code(encs[i])) {
      Rf_error("%s: invalid encoding at index %lld", kAppendPrefix, static_cast<long long>(i));
    }
    if (view_is_present(ptrs[i], lens[i], encs[i]) && lens[i] < 0) {
      Rf_error("%s: negative length at index %lld", kAppendPrefix, static_cast<long long>(i));
    }
  }
}

// Appends a validated batch, all of it or, when an allocation throws, none of it: the
// table's length goes back to where it was (bytes already copied stay in the blocks,
// unreferenced, and are freed with them).
void append_batch(charvec::Builder& build, R_xlen_t n, const char* const* ptrs, const int* lens,
                  const cetype_ext_t* encs) {
  auto& table = build.records;
  const uint64_t old = table.length;
  const uint64_t need = old + static_cast<uint64_t>(n);
  if (need > table.capacity) {
    table.reserve(std::min(kMaxRecords, std::max({need, table.capacity * 2, uint64_t{64}})));
  }
  try {
    for (R_xlen_t j = 0; j < n; ++j) {
      const uint64_t index = old + static_cast<uint64_t>(j);
      table.length = index + 1;
      if (!view_is_present(ptrs[j], lens[j], encs[j])) {
        table.set_na(index);
        continue;
      }
      charvec::builder_detail::copy_record(build.shard, table, index, ptrs[j],
                                           static_cast<uint64_t>(lens[j]), encs[j]);
    }
  } catch (...) {
    table.length = old;
    throw;
  }
}

// The bytes of every non-NA element in order, as runs of adjacent records: consecutive
// records share a run while each one starts where the previous one ended.
struct Slices {
  std::vector<const void*> ptrs;
  std::vector<uint64_t> sizes;
};

void gather_slices(const charvec::components::RecordTable& table, Slices& out) {
  const char* run = nullptr;
  uint64_t size = 0;
  for (uint64_t i = 0; i < table.length; ++i) {
    if (table.is_na(i) || table.lengths[i] == 0) continue;
    const char* p = table.ptrs[i];
    if (run != nullptr && p == run + size) {
      size += static_cast<uint64_t>(table.lengths[i]);
      continue;
    }
    if (run != nullptr) {
      out.ptrs.push_back(run);
      out.sizes.push_back(size);
    }
    run = p;
    size = static_cast<uint64_t>(table.lengths[i]);
  }
  if (run != nullptr) {
    out.ptrs.push_back(run);
    out.sizes.push_back(size);
  }
}

// A charpack finish, run under R_ExecWithCleanup so that the builder and the slice list
// are freed whether the fill succeeds or raises an R error.
struct PackFinish {
  SEXP builder;
  Slices* slices;
};

SEXP pack_exec(void* data) {
  PackFinish* f = static_cast<PackFinish*>(data);
  const auto& table = static_cast<StringBuilder*>(R_ExternalPtrAddr(f->builder))->build.records;
  SEXP x = PROTECT(lexiloom_charpack_placeholder_impl());
  lexiloom_charpack_fill_slices_impl(x, static_cast<R_xlen_t>(table.length), table.lengths,
                                     table.encodings, static_cast<R_xlen_t>(f->slices->ptrs.size()),
                                     f->slices->ptrs.data(), f->slices->sizes.data());
  UNPROTECT(1); /* x */
  return x;
}

void pack_cleanup(void* data) {
  PackFinish* f = static_cast<PackFinish*>(data);
  delete f->slices;
  f->slices = nullptr;
  release_builder(f->builder);
}

// Runs the C++ part of a finish; when it throws, the builder is freed (a finish spends the
// builder whatever happens) and the failure becomes an R error.
template <class Body>
void finish_step(SEXP b, Body&& body) {
  detail::MessageBuffer message;
  if (detail::run_catching(message, body)) return;
  release_builder(b);
  Rf_error("%s: %s", kFinishPrefix, message);
}

SEXP finish_charpack(SEXP b, StringBuilder* sb) {
  PackFinish finish{b, nullptr};
  finish_step(b, [&] {
    std::unique_ptr<Slices> slices(new Slices);
    gather_slices(sb->build.records, *slices);
    finish.slices = slices.release();
  });
  return R_ExecWithCleanup(pack_exec, &finish, pack_cleanup, &finish);
}

SEXP finish_charvec(SEXP b, StringBuilder* sb) {
  Store* store = nullptr;
  finish_step(b, [&] {
    sb->build.splice_shard();
    std::unique_ptr<Store> taken(new Store);
    taken->take_from(sb->build);
    store = taken.release();
  });
  release_builder(b);
  // wrap_store owns the store from here: it frees it if the wrap raises an R error.
  return charvec_detail::wrap_store(store);
}

}  // namespace
}  // namespace lexiloom

SEXP lexiloom_builder_new_impl() {
  // The pointer and its finalizer first, so that the builder is owned from the moment it
  // exists; nothing between its allocation and the assignment can raise an R error.
  SEXP b = PROTECT(R_MakeExternalPtr(nullptr, lexiloom::builder_tag(), R_NilValue));
  R_RegisterCFinalizerEx(b, lexiloom::builder_finalizer, TRUE);
  lexiloom_guard_prefixed("lexiloom builder new",
                          [&] { R_SetExternalPtrAddr(b, new lexiloom::StringBuilder); });
  UNPROTECT(1); /* b */
  return b;
}

void lexiloom_builder_append_impl(SEXP b, R_xlen_t n, const char* const* ptrs, const int* lens,
                                  const cetype_ext_t* encs) {
  lexiloom::StringBuilder* sb = lexiloom::require_builder(b, lexiloom::kAppendPrefix);
  lexiloom::validate_batch(n, ptrs, lens, encs, sb->build.records.length);
  if (n == 0) return;
  lexiloom_guard_prefixed(lexiloom::kAppendPrefix,
                          [&] { lexiloom::append_batch(sb->build, n, ptrs, lens, encs); });
}

R_xlen_t lexiloom_builder_length_impl(SEXP b) {
  lexiloom::StringBuilder* sb = lexiloom::require_builder(b, "lexiloom builder length");
  return static_cast<R_xlen_t>(sb->build.records.length);
}

SEXP lexiloom_builder_finish_impl(SEXP b, int kind) {
  lexiloom::StringBuilder* sb = lexiloom::require_builder(b, lexiloom::kFinishPrefix);
  if (kind == LEXILOOM_FINISH_CHARVEC) return lexiloom::finish_charvec(b, sb);
  if (kind == LEXILOOM_FINISH_CHARPACK) return lexiloom::finish_charpack(b, sb);
  Rf_error("%s: kind must be LEXILOOM_FINISH_CHARVEC or LEXILOOM_FINISH_CHARPACK",
           lexiloom::kFinishPrefix);
}

void lexiloom_builder_abandon_impl(SEXP b) {
  if (!lexiloom::is_builder(b)) Rf_error("lexiloom builder abandon: not a lexiloom builder");
  lexiloom::release_builder(b);
}

void lexiloom_register_builder_callables() {
  using lexiloom::as_dl_func;
  // Each implementation is checked against the header's type before it is published.
  const lexiloom_builder_new_fn make = lexiloom_builder_new_impl;
  const lexiloom_builder_append_fn append = lexiloom_builder_append_impl;
  const lexiloom_builder_length_fn length = lexiloom_builder_length_impl;
  const lexiloom_builder_finish_fn finish = lexiloom_builder_finish_impl;
  const lexiloom_builder_abandon_fn abandon = lexiloom_builder_abandon_impl;
  R_RegisterCCallable("lexiloom", "lexiloom_builder_new_v1", as_dl_func(make));
  R_RegisterCCallable("lexiloom", "lexiloom_builder_append_v1", as_dl_func(append));
  R_RegisterCCallable("lexiloom", "lexiloom_builder_length_v1", as_dl_func(length));
  R_RegisterCCallable("lexiloom", "lexiloom_builder_finish_v1", as_dl_func(finish));
  R_RegisterCCallable("lexiloom", "lexiloom_builder_abandon_v1", as_dl_func(abandon));
}
