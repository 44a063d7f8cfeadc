// The string builder for other packages: strings appended one at a time or in batches,
// without knowing their number, then finished into a charvec or a charpack.
//
// A builder is an R external pointer (tag `lexiloom_builder`) to a StringBuilder, freed by
// a finalizer; finish and abandon free it early and clear the pointer, which marks the
// builder spent. So whatever R error ends the client's code between two calls, R collects
// the builder and nothing leaks.
//
// Appends copy bytes once, into the slice blocks of a charvec Builder, and grow the record
// table geometrically. Records are written in order and every block is filled from its
// start without gaps, so the blocks, oldest first, hold exactly the concatenated bytes of
// the elements. A charvec finish moves that store into a new charvec without copying; a
// charpack finish writes offsets and codes in one pass over the record table and copies
// each block's bytes with one memcpy.
#include "capi/builder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "charpack/charpack.h"
#include "charpack/payload.h"
#include "charvec/charvec.h"
#include "charvec/pressure.h"
#include "frame/bridge.h"
#include "frame/dl_func.h"
#include "store/element.h"

namespace lexiloom {
namespace {

using charvec::Store;
using charvec::components::kMaxRecords;

constexpr const char* kAppendPrefix = "lexiloom builder append";
constexpr const char* kFinishPrefix = "lexiloom builder finish";

// A block that no longer receives bytes, and how many of its payload bytes are used.
struct SealedBlock {
  const char* bytes;
  uint64_t used;
};

struct StringBuilder {
  charvec::Builder build;
  // The blocks before the shard's current one, oldest first.
  std::vector<SealedBlock> sealed;
};

SEXP builder_tag() {
  static SEXP tag = nullptr;
  if (tag == nullptr) tag = Rf_install("lexiloom_builder");
  return tag;
}

bool is_builder(SEXP b) { return TYPEOF(b) == EXTPTRSXP && R_ExternalPtrTag(b) == builder_tag(); }

// The builder used last, so that a run of appends to one builder skips the three R calls
// of the full check. Only require_builder sets it, only for a live builder, and
// release_builder clears it before any builder is freed; an external pointer's address
// cannot be reused while its builder is alive (R runs the finalizer, which releases it,
// before the cell is collected).
SEXP last_builder = nullptr;
StringBuilder* last_state = nullptr;

// The live builder behind b; R errors for anything else.
StringBuilder* require_builder(SEXP b, const char* prefix) {
  if (b == last_builder) return last_state;
  if (!is_builder(b)) Rf_error("%s: not a lexiloom builder", prefix);
  StringBuilder* sb = static_cast<StringBuilder*>(R_ExternalPtrAddr(b));
  if (sb == nullptr) Rf_error("%s: the builder was already finished or abandoned", prefix);
  last_builder = b;
  last_state = sb;
  return sb;
}

// Frees the builder now and marks b spent.
void release_builder(SEXP b) {
  last_builder = nullptr;
  last_state = nullptr;
  delete static_cast<StringBuilder*>(R_ExternalPtrAddr(b));
  R_ClearExternalPtr(b);
}

void builder_finalizer(SEXP b) { release_builder(b); }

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
    const char* fault = view_fault(ptrs, lens, encs, i);
    if (fault != nullptr) {
      Rf_error("%s: %s at index %lld", kAppendPrefix, fault, static_cast<long long>(i));
    }
  }
}

// Writes record `index` (the table already counts it) of a validated element. Bytes go to
// the current block when they fit; otherwise copy_record starts a new block and the old
// one is sealed with its used size (room for that entry is reserved first, so nothing
// can throw after the new block exists).
void put_record(StringBuilder& sb, uint64_t index, const char* p, int len, cetype_ext_t code) {
  auto& table = sb.build.records;
  auto& shard = sb.build.shard;
  if (view_is_na(p, len, code)) {
    table.set_na(index);
    return;
  }
  const uint64_t size = static_cast<uint64_t>(len);
  if (size == 0) {
    table.set(index, charvec::components::empty_data(), 0, code);
    return;
  }
  if (shard.block != nullptr && uint64_t{shard.block_size} - shard.used >= size) {
    char* dest = charvec::components::block_payload(shard.block) + shard.used;
    shard.used += static_cast<uint32_t>(size);
    shard.total += size;
    table.set(index, dest, len, code);
    std::memcpy(dest, p, static_cast<size_t>(size));
    return;
  }
  charvec::components::SliceBlock* const before = shard.block;
  const uint64_t before_used = shard.used;
  if (before != nullptr && sb.sealed.size() == sb.sealed.capacity()) {
    sb.sealed.reserve(std::max<size_t>(16, 2 * sb.sealed.capacity()));
  }
  charvec::builder_detail::copy_record(shard, table, index, p, size, code);
  if (shard.block != before && before != nullptr) {
    sb.sealed.push_back({charvec::components::block_payload(before), before_used});
  }
}

// Where a batch started, to put the builder back there when the batch fails.
struct Mark {
  uint64_t length;
  charvec::builder_detail::Shard shard;
  size_t sealed;
};

// Frees the blocks started since `mark` and restores the table length, the shard and the
// sealed list, so that a failed batch leaves no bytes behind.
void roll_back(StringBuilder& sb, const Mark& mark) {
  auto& shard = sb.build.shard;
  while (shard.block != mark.shard.block) {
    charvec::components::SliceBlock* next = shard.block->next;
    charvec::components::free_block(shard.block);
    shard.block = next;
  }
  shard = mark.shard;
  sb.sealed.resize(mark.sealed);
  sb.build.records.length = mark.length;
}

// Appends a validated batch, all of it or, when an allocation throws, none of it.
void append_batch(StringBuilder& sb, R_xlen_t n, const char* const* ptrs, const int* lens,
                  const cetype_ext_t* encs) {
  auto& table = sb.build.records;
  const Mark mark{table.length, sb.build.shard, sb.sealed.size()};
  const uint64_t need = mark.length + static_cast<uint64_t>(n);
  if (need > table.capacity) {
    table.reserve(std::min(kMaxRecords, std::max({need, table.capacity * 2, uint64_t{64}})));
  }
  try {
    for (R_xlen_t j = 0; j < n; ++j) {
      const uint64_t index = mark.length + static_cast<uint64_t>(j);
      table.length = index + 1;
      put_record(sb, index, ptrs[j], lens[j], encs[j]);
    }
  } catch (...) {
    roll_back(sb, mark);
    throw;
  }
}

// One element appended without the batch machinery, when nothing can fail: a valid
// element, room in the table and, for bytes, room in the current block. False (nothing
// done) otherwise, for the general path to handle with its checks and messages.
bool append_one_quickly(StringBuilder& sb, const char* p, int len, cetype_ext_t code) {
  auto& table = sb.build.records;
  auto& shard = sb.build.shard;
  if (table.length >= table.capacity || !is_valid_code(code)) return false;
  const bool present = !view_is_na(p, len, code);
  if (present && (len < 0 || shard.block == nullptr ||
                  uint64_t{shard.block_size} - shard.used < static_cast<uint64_t>(len))) {
    return false;
  }
  put_record(sb, table.length++, p, len, code);
  return true;
}

// A charpack finish, run under R_ExecWithCleanup so that the builder is freed whether
// the payload is made or an R error is raised.
SEXP pack_exec(void* data) {
  const StringBuilder& sb =
      *static_cast<StringBuilder*>(R_ExternalPtrAddr(*static_cast<SEXP*>(data)));
  const auto& table = sb.build.records;
  const auto& shard = sb.build.shard;
  // Offsets and codes from the record table; the byte area is the blocks in order.
  SEXP payload = PROTECT(charpack_detail::charpack_alloc_payload(
      table.length, nullptr, table.lengths, table.encodings, shard.total, false, "fill_slices"));
  const charpack_detail::PayloadView view = charpack_detail::payload_view(RAW(payload));
  unsigned char* cursor =
      RAW(payload) + charpack_detail::byte_area_offset(view.count, view.width == 8);
  for (const SealedBlock& block : sb.sealed) {
    std::memcpy(cursor, block.bytes, static_cast<size_t>(block.used));
    cursor += block.used;
  }
  if (shard.block != nullptr) {
    std::memcpy(cursor, charvec::components::block_payload(shard.block), shard.used);
  }
  SEXP x = charpack_detail::new_filled_charpack(payload);
  UNPROTECT(1); /* payload */
  return x;
}

void pack_cleanup(void* data) { release_builder(*static_cast<SEXP*>(data)); }

// Runs the C++ part of a finish; when it throws, the builder is freed (a finish spends the
// builder whatever happens) and the failure becomes an R error.
template <class Body>
void finish_step(SEXP b, Body&& body) {
  detail::MessageBuffer message;
  if (detail::run_catching(message, body)) return;
  release_builder(b);
  Rf_error("%s: %s", kFinishPrefix, message);
}

SEXP finish_charpack(SEXP b) { return R_ExecWithCleanup(pack_exec, &b, pack_cleanup, &b); }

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
  // A builder's blocks are store memory: a loop that builds and drops vectors through
  // builders reaches the collection point here, where nothing is held yet.
  lexiloom::collect_if_due();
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
  if (n == 1 && ptrs != nullptr && lens != nullptr && encs != nullptr &&
      lexiloom::append_one_quickly(*sb, ptrs[0], lens[0], encs[0])) {
    return;
  }
  lexiloom::validate_batch(n, ptrs, lens, encs, sb->build.records.length);
  if (n == 0) return;
  lexiloom_guard_prefixed(lexiloom::kAppendPrefix,
                          [&] { lexiloom::append_batch(*sb, n, ptrs, lens, encs); });
}

R_xlen_t lexiloom_builder_length_impl(SEXP b) {
  lexiloom::StringBuilder* sb = lexiloom::require_builder(b, "lexiloom builder length");
  return static_cast<R_xlen_t>(sb->build.records.length);
}

SEXP lexiloom_builder_finish_impl(SEXP b, int kind) {
  lexiloom::StringBuilder* sb = lexiloom::require_builder(b, lexiloom::kFinishPrefix);
  if (kind == LEXILOOM_FINISH_CHARVEC) return lexiloom::finish_charvec(b, sb);
  if (kind == LEXILOOM_FINISH_CHARPACK) return lexiloom::finish_charpack(b);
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
