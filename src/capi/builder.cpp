// The string builders' C interface: the entry points of the R builder (an external pointer
// to a builder of the engine in store/builder.h) and of the worker builders.
//
// An R builder is an R external pointer (tag `lexiloom_builder`) to a store::StringBuilder,
// freed by a finalizer; finish and abandon free it early and clear the pointer, which marks
// the builder spent. So whatever R error ends the client's code between two calls, R
// collects the builder and nothing leaks. A worker builder is a plain C object around a
// builder whose memory is not counted until it is joined into an R builder.
#include "capi/builder.h"

#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "charpack/charpack.h"
#include "charpack/payload.h"
#include "charvec/charvec.h"
#include "charvec/pressure.h"
#include "frame/bridge.h"
#include "store/builder.h"
#include "store/element.h"

struct lexiloom_worker_builder {
  lexiloom::store::StringBuilder engine{lexiloom::store::Account::kDeferred};
};

namespace lexiloom {

using charvec::components::kMaxRecords;

namespace {

using charvec::Store;
using store::StringBuilder;

constexpr const char* kAppendPrefix = "lexiloom builder append";
constexpr const char* kFinishPrefix = "lexiloom builder finish";
constexpr const char* kJoinPrefix = "lexiloom builder join";
constexpr const char* kJoinFinishPrefix = "lexiloom builder join_finish";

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

// Detaches the builder from b, which is spent from then on; the caller owns it.
StringBuilder* take_builder(SEXP b) {
  last_builder = nullptr;
  last_state = nullptr;
  StringBuilder* sb = static_cast<StringBuilder*>(R_ExternalPtrAddr(b));
  R_ClearExternalPtr(b);
  return sb;
}

// Frees the builder now and marks b spent.
void release_builder(SEXP b) { delete take_builder(b); }

void builder_finalizer(SEXP b) { release_builder(b); }

// Checks what can be checked of a batch without reading its views; raises R errors.
void check_batch(R_xlen_t n, const char* const* ptrs, const int* lens, const cetype_ext_t* encs,
                 uint64_t held) {
  if (n < 0) Rf_error("%s: negative length", kAppendPrefix);
  if (n == 0) return;
  if (ptrs == nullptr || lens == nullptr || encs == nullptr) {
    Rf_error("%s: input arrays must not be NULL", kAppendPrefix);
  }
  if (static_cast<uint64_t>(n) > kMaxRecords - held) {
    Rf_error("%s: more than 2^52 elements", kAppendPrefix);
  }
}

// A charpack finish, run under R_ExecWithCleanup so that the builder is freed whether the
// payload is made or an R error is raised.
struct PackJob {
  SEXP b;
  const char* prefix;
  int threads;
};

SEXP pack_exec(void* data) {
  const PackJob& job = *static_cast<PackJob*>(data);
  StringBuilder& sb = *static_cast<StringBuilder*>(R_ExternalPtrAddr(job.b));
  SEXP payload = PROTECT(charpack_detail::payload_from_builder(sb, job.prefix, job.threads));
  SEXP x = charpack_detail::new_filled_charpack(payload);
  UNPROTECT(1); /* payload */
  return x;
}

void pack_cleanup(void* data) { release_builder(static_cast<PackJob*>(data)->b); }

SEXP finish_charpack(SEXP b, const char* prefix, int threads) {
  PackJob job{b, prefix, threads};
  return R_ExecWithCleanup(pack_exec, &job, pack_cleanup, &job);
}

// A finish spends the builder whatever happens: the body owns it from its first line. The
// build's collection point was lexiloom_builder_new.
SEXP finish_charvec(SEXP b, const char* prefix, int threads) {
  return charvec_detail::wrap_built_store(prefix, [&]() -> Store* {
    std::unique_ptr<StringBuilder> owned(take_builder(b));
    return owned->release_store(threads);
  });
}

// Everything but the one-element fast path: the full builder check, a batch, and every
// element the fast path leaves (NA, a new block, full columns, a faulty view).
LEXILOOM_NOINLINE void append_slowly(SEXP b, R_xlen_t n, const char* const* ptrs,
                                     const int* lens, const cetype_ext_t* encs) {
  StringBuilder* sb = require_builder(b, kAppendPrefix);
  if (n == 1 && ptrs != nullptr && lens != nullptr && encs != nullptr &&
      sb->put_quickly(ptrs[0], lens[0], encs[0])) {
    return;
  }
  check_batch(n, ptrs, lens, encs, sb->length());
  if (n == 0) return;
  int64_t faulty = -1;
  lexiloom_guard_prefixed(kAppendPrefix, [&] { faulty = sb->append_views(n, ptrs, lens, encs); });
  if (faulty >= 0) {
    Rf_error("%s: %s at index %lld", kAppendPrefix,
             view_fault(ptrs, lens, encs, static_cast<std::size_t>(faulty)),
             static_cast<long long>(faulty));
  }
}

// append1 beyond its fast path: the length check, then one view through append_slowly.
LEXILOOM_NOINLINE void append1_slowly(SEXP b, const char* p, size_t len, cetype_ext_t code) {
  if (len > kMaxStringBytes) {
    Rf_error("%s: a string of %.0f bytes is longer than R strings can be", kAppendPrefix,
             static_cast<double>(len));
  }
  const int ilen = static_cast<int>(len);
  append_slowly(b, 1, &p, &ilen, &code);
}

// The worker builders' table: plain C functions that never call R.
lexiloom_worker_builder_t* worker_make() {
  return new (std::nothrow) lexiloom_worker_builder_t;
}

int worker_append(lexiloom_worker_builder_t* w, R_xlen_t n, const char* const* ptrs,
                  const int* lens, const cetype_ext_t* encs, R_xlen_t* faulty) {
  if (w == nullptr || n < 0) return LEXILOOM_WORKER_BAD_ARGUMENT;
  if (n == 0) return LEXILOOM_WORKER_OK;
  if (ptrs == nullptr || lens == nullptr || encs == nullptr ||
      static_cast<uint64_t>(n) > kMaxRecords - w->engine.length()) {
    return LEXILOOM_WORKER_BAD_ARGUMENT;
  }
  try {
    const int64_t at = w->engine.append_views(n, ptrs, lens, encs);
    if (at < 0) return LEXILOOM_WORKER_OK;
    if (faulty != nullptr) *faulty = static_cast<R_xlen_t>(at);
    return LEXILOOM_WORKER_FAULTY_VIEW;
  } catch (const std::bad_alloc&) {
    return LEXILOOM_WORKER_NO_MEMORY;
  } catch (...) {
    return LEXILOOM_WORKER_BAD_ARGUMENT;
  }
}

int worker_append1(lexiloom_worker_builder_t* w, const char* p, size_t len, cetype_ext_t code) {
  if (w != nullptr && len <= kMaxStringBytes &&
      w->engine.put_quickly(p, static_cast<int32_t>(len), code)) {
    return LEXILOOM_WORKER_OK;
  }
  if (len > kMaxStringBytes) return LEXILOOM_WORKER_BAD_ARGUMENT;
  const int ilen = static_cast<int>(len);
  return worker_append(w, 1, &p, &ilen, &code, nullptr);
}

R_xlen_t worker_length(const lexiloom_worker_builder_t* w) {
  return w == nullptr ? 0 : static_cast<R_xlen_t>(w->engine.length());
}

void worker_release(lexiloom_worker_builder_t* w) { delete w; }

const lexiloom_worker_api_t kWorkerApi = {1,           worker_make,   worker_append,
                                          worker_append1, worker_length, worker_release};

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

// Kept small, without a frame of its own, for the loops that append one string per call:
// the builder used last, one element, room for it.
void lexiloom_builder_append_impl(SEXP b, R_xlen_t n, const char* const* ptrs, const int* lens,
                                  const cetype_ext_t* encs) {
  if (b == lexiloom::last_builder && n == 1 && ptrs != nullptr && lens != nullptr &&
      encs != nullptr && lexiloom::last_state->put_quickly(ptrs[0], lens[0], encs[0])) {
    return;
  }
  lexiloom::append_slowly(b, n, ptrs, lens, encs);
}

void lexiloom_builder_append1_impl(SEXP b, const char* p, size_t len, cetype_ext_t code) {
  if (b == lexiloom::last_builder && len <= lexiloom::kMaxStringBytes &&
      lexiloom::last_state->put_quickly(p, static_cast<int32_t>(len), code)) {
    return;
  }
  lexiloom::append1_slowly(b, p, len, code);
}

R_xlen_t lexiloom_builder_length_impl(SEXP b) {
  lexiloom::StringBuilder* sb = lexiloom::require_builder(b, "lexiloom builder length");
  return static_cast<R_xlen_t>(sb->length());
}

SEXP lexiloom_builder_finish_impl(SEXP b, int kind) {
  lexiloom::require_builder(b, lexiloom::kFinishPrefix);
  if (kind == LEXILOOM_FINISH_CHARVEC) return lexiloom::finish_charvec(b, lexiloom::kFinishPrefix, 1);
  if (kind == LEXILOOM_FINISH_CHARPACK) return lexiloom::finish_charpack(b, lexiloom::kFinishPrefix, 1);
  Rf_error("%s: kind must be LEXILOOM_FINISH_CHARVEC or LEXILOOM_FINISH_CHARPACK",
           lexiloom::kFinishPrefix);
}

void lexiloom_builder_abandon_impl(SEXP b) {
  if (!lexiloom::is_builder(b)) Rf_error("lexiloom builder abandon: not a lexiloom builder");
  lexiloom::release_builder(b);
}

const lexiloom_worker_api_t* lexiloom_worker_api_impl() { return &lexiloom::kWorkerApi; }

void lexiloom_builder_join_impl(SEXP b, lexiloom_worker_builder_t* w) {
  lexiloom::StringBuilder* sb = lexiloom::require_builder(b, lexiloom::kJoinPrefix);
  if (w == nullptr) Rf_error("%s: the worker builder is NULL", lexiloom::kJoinPrefix);
  if (w->engine.length() > lexiloom::kMaxRecords - sb->length()) {
    Rf_error("%s: more than 2^52 elements", lexiloom::kJoinPrefix);
  }
  lexiloom_guard_prefixed(lexiloom::kJoinPrefix, [&] { sb->join(w->engine); });
}

SEXP lexiloom_builder_join_finish_impl(SEXP b, R_xlen_t n, lexiloom_worker_builder_t* const* ws,
                                       int kind, int threads) {
  using lexiloom::kJoinFinishPrefix;
  lexiloom::StringBuilder* sb = lexiloom::require_builder(b, kJoinFinishPrefix);
  if (kind != LEXILOOM_FINISH_CHARVEC && kind != LEXILOOM_FINISH_CHARPACK) {
    Rf_error("%s: kind must be LEXILOOM_FINISH_CHARVEC or LEXILOOM_FINISH_CHARPACK",
             kJoinFinishPrefix);
  }
  if (n < 0) Rf_error("%s: negative count", kJoinFinishPrefix);
  if (n > 0 && ws == nullptr) Rf_error("%s: the worker builders are NULL", kJoinFinishPrefix);
  uint64_t total = sb->length();
  for (R_xlen_t k = 0; k < n; ++k) {
    if (ws[k] == nullptr) {
      Rf_error("%s: worker builder %lld is NULL", kJoinFinishPrefix, static_cast<long long>(k));
    }
    // A builder given twice is counted twice here: its second turn brings nothing.
    const uint64_t more = ws[k]->engine.length();
    if (more > lexiloom::kMaxRecords - total) {
      Rf_error("%s: more than 2^52 elements", kJoinFinishPrefix);
    }
    total += more;
  }
  const int parts = threads > 1 ? threads : 1;
  // From here the builder is spent whatever happens, as with a finish; the workers keep
  // their elements when the join fails.
  lexiloom_guard_prefixed(kJoinFinishPrefix, [&] {
    try {
      std::vector<lexiloom::StringBuilder*> engines(static_cast<std::size_t>(n));
      for (R_xlen_t k = 0; k < n; ++k) engines[static_cast<std::size_t>(k)] = &ws[k]->engine;
      sb->join_all(engines.data(), engines.size(), parts);
    } catch (...) {
      lexiloom::release_builder(b);
      throw;
    }
  });
  return kind == LEXILOOM_FINISH_CHARVEC
             ? lexiloom::finish_charvec(b, kJoinFinishPrefix, parts)
             : lexiloom::finish_charpack(b, kJoinFinishPrefix, parts);
}
