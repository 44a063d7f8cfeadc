// Test library compiled from lexiloom's store sources: runs the store operations that no
// R routine reaches on demand (copy_record past the table, store_reserve, reserve) and
// reports what they did. Every C++ object is gone before an R object is allocated.
// The store sources first: their standard headers must come before R's macros.
// The standard headers of the sources below, before R's macros (which the thread
// runner's header brings in first).
#include <chrono>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "frame/pages.cpp"
#include "frame/threads.cpp"
#include "store/accounting.cpp"
#include "store/builder.cpp"
#include "store/store.cpp"

#include "frame/bridge.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

using lexiloom::charvec::Store;
using lexiloom::charvec::components::RecordTable;
using lexiloom::charvec::components::SliceBlock;
using lexiloom::detail::MessageBuffer;

// What an operation left in one record, or the failure's message.
struct Outcome {
  bool failed = false;
  MessageBuffer message = {0};
  bool ptr_null = false;
  int32_t len = 0;
  int code = 0;
  const char* where = "";  // how the returned or written pointer relates to the store
  double block_usable = NA_REAL;
};

double usable(void* block) {
#if defined(__GLIBC__)
  return static_cast<double>(malloc_usable_size(block));
#else
  (void)block;
  return NA_REAL;
#endif
}

void take_record(Outcome& out, const RecordTable& table, uint64_t i) {
  out.ptr_null = table.ptrs[i] == nullptr;
  out.len = table.lengths[i];
  out.code = table.encodings[i];
}

SEXP outcome_list(const Outcome& o) {
  const char* names[] = {"error", "ptr_null", "len", "code", "where", "block_usable", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(out, 0, Rf_ScalarString(o.failed ? Rf_mkChar(o.message) : NA_STRING));
  if (!o.failed) {
    SET_VECTOR_ELT(out, 1, Rf_ScalarLogical(o.ptr_null));
    SET_VECTOR_ELT(out, 2, Rf_ScalarInteger(o.len));
    SET_VECTOR_ELT(out, 3, Rf_ScalarInteger(o.code));
    SET_VECTOR_ELT(out, 4, Rf_mkString(o.where));
    SET_VECTOR_ELT(out, 5, Rf_ScalarReal(o.block_usable));
  }
  UNPROTECT(1); /* out */
  return out;
}

}  // namespace

// One element appended by the builder engine, as the only element of a new store: `len`
// bytes of "x" (a length beyond 64 bytes is passed but never read: it must fail first).
extern "C" SEXP sp_builder_append(SEXP len, SEXP code) {
  Outcome o;
  const uint64_t bytes = static_cast<uint64_t>(Rf_asReal(len));
  const auto c = static_cast<cetype_ext_t>(Rf_asInteger(code));
  o.failed = !lexiloom::detail::run_catching(o.message, [&] {
    static const char src[64] = "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx";
    lexiloom::store::StringBuilder builder;
    builder.reserve(1, 0);
    builder.append(src, bytes, c);
    std::unique_ptr<Store> store(builder.release_store());
    take_record(o, store->records, 0);
    o.where = store->slices.head == nullptr ? "no block" : "block";
  });
  return outcome_list(o);
}

// store_reserve on a store built from the character vector x; `where` tells whether the
// returned pointer reuses the record's old bytes, is a new head block (then block_usable
// is malloc's size of it), empty_data() or NULL.
extern "C" SEXP sp_store_reserve(SEXP x, SEXP index, SEXP len, SEXP code) {
  Outcome o;
  const R_xlen_t n = Rf_xlength(x);
  const SEXP* elts = STRING_PTR_RO(x);
  const uint64_t at = static_cast<uint64_t>(Rf_asReal(index));
  const uint64_t bytes = static_cast<uint64_t>(Rf_asReal(len));
  const auto c = static_cast<cetype_ext_t>(Rf_asInteger(code));
  o.failed = !lexiloom::detail::run_catching(o.message, [&] {
    Store* store = lexiloom::charvec_detail::store_from_chars(n, elts);
    const char* old = at < store->records.length ? store->records.ptrs[at] : nullptr;
    SliceBlock* old_head = store->slices.head;
    char* dest = nullptr;
    try {
      dest = lexiloom::charvec_detail::store_reserve(*store, at, bytes, c);
    } catch (...) {
      delete store;
      throw;
    }
    take_record(o, store->records, at);
    SliceBlock* head = store->slices.head;
    if (dest == nullptr) o.where = "null";
    else if (dest == lexiloom::charvec::components::empty_data()) o.where = "empty";
    else if (dest == old) o.where = "reuse";
    else if (head != old_head && head->next == old_head &&
             dest == lexiloom::charvec::components::block_payload(head)) {
      o.where = "new head block";
      o.block_usable = usable(head);
    } else o.where = "elsewhere";
    delete store;
  });
  return outcome_list(o);
}

// reserve(count) on a table of capacity 4 holding records 0..2; reports the capacity after,
// whether the arrays were replaced and whether the three records survived.
extern "C" SEXP sp_reserve(SEXP count) {
  MessageBuffer message = {0};
  double capacity = 0;
  bool replaced = false, kept = false;
  const uint64_t want = static_cast<uint64_t>(Rf_asReal(count));
  static const char abc[] = "abc";
  const bool ok = lexiloom::detail::run_catching(message, [&] {
    RecordTable table;
    table.reserve(4);
    table.length = 3;
    for (uint64_t i = 0; i < 3; ++i) table.set(i, abc + i, static_cast<int32_t>(i), 254);
    const char** before = table.ptrs;
    try {
      table.reserve(want);
    } catch (...) {
      capacity = static_cast<double>(table.capacity);
      replaced = table.ptrs != before;
      throw;
    }
    capacity = static_cast<double>(table.capacity);
    replaced = table.ptrs != before;
    kept = table.length == 3;
    for (uint64_t i = 0; i < 3; ++i) {
      kept = kept && table.ptrs[i] == abc + i && table.lengths[i] == static_cast<int32_t>(i) &&
             table.encodings[i] == 254;
    }
  });
  const char* names[] = {"error", "capacity", "replaced", "kept", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(out, 0, Rf_ScalarString(ok ? NA_STRING : Rf_mkChar(message)));
  SET_VECTOR_ELT(out, 1, Rf_ScalarReal(capacity));
  SET_VECTOR_ELT(out, 2, Rf_ScalarLogical(replaced));
  SET_VECTOR_ELT(out, 3, Rf_ScalarLogical(ok && kept));
  UNPROTECT(1); /* out */
  return out;
}
