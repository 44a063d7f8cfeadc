// The string builder for other packages: strings appended one at a time or in batches,
// without knowing their number, then finished into a charvec or a charpack.
//
// A builder is an R external pointer (tag `lexiloom_builder`) to a StringBuilder, freed by
// a finalizer; finish and abandon free it early and clear the pointer, which marks the
// builder spent. So whatever R error ends the client's code between two calls, R collects
// the builder and nothing leaks.
//
// What a builder keeps per element is only what both finishes need: two columns, the
// lengths and the codes, grown geometrically, and the bytes, copied once, packed into slice
// blocks. Blocks are filled from their start in element order; a string that does not fit
// in the rest of the newest block starts a new one (the rest stays unused), so the used
// parts of the blocks, oldest first, are exactly the concatenated bytes of the elements.
//  - A charpack finish writes the end offsets from the lengths, copies the codes with one
//    memcpy and each block's used part with another.
//  - A charvec finish makes the store's pointer array in one pass, walking the blocks the
//    way the strings were packed, and hands over the columns and the blocks as the store's
//    record arrays and slice chain without copying them.
// An NA element is kept as (NA_INTEGER, NA code) whichever marker the caller used.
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
#include "store/accounting.h"
#include "store/element.h"

// Keeps a rarely taken path out of the small function that calls it, and the common one
// in it.
#if defined(__GNUC__)
#define LEXILOOM_NOINLINE __attribute__((noinline))
#define LEXILOOM_INLINE inline __attribute__((always_inline))
#else
#define LEXILOOM_NOINLINE
#define LEXILOOM_INLINE inline
#endif

namespace lexiloom {
namespace {

using charvec::Store;
using charvec::components::block_payload;
using charvec::components::kMaxRecords;
using charvec::components::SliceBlock;

constexpr const char* kAppendPrefix = "lexiloom builder append";
constexpr const char* kFinishPrefix = "lexiloom builder finish";

// Column capacity of a builder's first append, and block payload sizes: the first block,
// and the largest a block grows to unless one string alone is longer.
constexpr uint64_t kFirstCapacity = 1024;
constexpr uint64_t kFirstBlock = 4096;
constexpr uint64_t kLargestBlock = 262144;

// Column bytes per element: a length and a code.
constexpr uint64_t kColumnBytes = sizeof(int32_t) + sizeof(cetype_ext_t);

uint64_t round64(uint64_t x) { return (x + 63) & ~uint64_t{63}; }

// Payload size of the block that follows `total` bytes when a string of len bytes does
// not fit in the current one: half of what was packed so far, within the first and the
// largest block size, or the string's own size when that is more.
uint64_t next_block_size(uint64_t total, uint64_t len) {
  const uint64_t grown = std::min(kLargestBlock, std::max(kFirstBlock, round64(total / 2)));
  return std::max(grown, round64(len));
}

// Copies n bytes, sizeof(Word) <= n <= 2 * sizeof(Word), as two words that overlap when
// n is less than both: the first and the last sizeof(Word) bytes, both within the n.
template <class Word>
inline void copy_two_words(char* dest, const char* src, uint64_t n) {
  Word head, tail;
  std::memcpy(&head, src, sizeof(Word));
  std::memcpy(&tail, src + n - sizeof(Word), sizeof(Word));
  std::memcpy(dest, &head, sizeof(Word));
  std::memcpy(dest + n - sizeof(Word), &tail, sizeof(Word));
}

// Copies n bytes; strings of up to 16 bytes, the most common, without a call.
LEXILOOM_INLINE void copy_bytes(char* dest, const char* src, uint64_t n) {
  if (n > 16) {
    std::memcpy(dest, src, static_cast<std::size_t>(n));
  } else if (n >= 8) {
    copy_two_words<uint64_t>(dest, src, n);
  } else if (n >= 4) {
    copy_two_words<uint32_t>(dest, src, n);
  } else if (n > 0) {
    dest[0] = src[0];
    dest[n / 2] = src[n / 2];
    dest[n - 1] = src[n - 1];
  }
}

// A block no longer receiving bytes, and how many of its payload bytes are used.
struct SealedBlock {
  const char* bytes;
  uint64_t used;
};

struct StringBuilder {
  // The columns: `capacity` entries each, the first `length` written.
  int32_t* lengths = nullptr;
  cetype_ext_t* codes = nullptr;
  uint64_t length = 0;
  uint64_t capacity = 0;
  // The newest block (older ones through its link) and its free room.
  SliceBlock* head = nullptr;
  char* cursor = nullptr;
  char* limit = nullptr;
  uint64_t sealed_total = 0;  // bytes packed into the sealed blocks
  // The blocks before `head`, oldest first.
  std::vector<SealedBlock> sealed;

  StringBuilder() = default;
  StringBuilder(const StringBuilder&) = delete;
  StringBuilder& operator=(const StringBuilder&) = delete;
  ~StringBuilder() {
    free_blocks_until(nullptr);
    release_columns();
  }

  // Bytes packed so far.
  uint64_t total() const {
    return head == nullptr ? 0 : sealed_total + static_cast<uint64_t>(cursor - block_payload(head));
  }

  // Frees the newest blocks until `stop` is the newest (NULL: every block).
  void free_blocks_until(SliceBlock* stop) {
    while (head != stop) {
      SliceBlock* next = head->next;
      charvec::components::free_block(head);
      head = next;
    }
  }

  void release_columns() {
    store_memory::remove(capacity * kColumnBytes);
    delete[] codes;
    delete[] lengths;
    codes = nullptr;
    lengths = nullptr;
    capacity = 0;
  }

  // Moves the columns into new arrays of exactly `count` entries (count >= length).
  void resize_columns(uint64_t count) {
    const std::size_t n = static_cast<std::size_t>(count);
    std::unique_ptr<int32_t[]> new_lengths(new int32_t[n]);
    std::unique_ptr<cetype_ext_t[]> new_codes(new cetype_ext_t[n]);
    if (length > 0) {
      std::memcpy(new_lengths.get(), lengths, length * sizeof(int32_t));
      std::memcpy(new_codes.get(), codes, length);
    }
    const uint64_t kept = length;
    release_columns();
    lengths = new_lengths.release();
    codes = new_codes.release();
    length = kept;
    capacity = count;
    store_memory::add(capacity * kColumnBytes);
  }

  // Room in the columns for `more` elements beyond `length`; the caller checked the limit.
  void reserve(uint64_t more) {
    const uint64_t need = length + more;
    if (need <= capacity) return;
    resize_columns(std::min(kMaxRecords, std::max({need, 2 * capacity, kFirstCapacity})));
  }

  // Starts a new block able to hold len bytes; the current one is sealed. Nothing is
  // changed when an allocation throws.
  void start_block(uint64_t len) {
    if (head != nullptr && sealed.size() == sealed.capacity()) {
      sealed.reserve(std::max<std::size_t>(16, 2 * sealed.capacity()));
    }
    const uint64_t size = next_block_size(total(), len);
    SliceBlock* block = charvec::components::new_block(size, head);
    if (head != nullptr) {
      const uint64_t used = static_cast<uint64_t>(cursor - block_payload(head));
      sealed.push_back({block_payload(head), used});
      sealed_total += used;
    }
    head = block;
    cursor = block_payload(block);
    limit = cursor + size;
  }

  // A present element with a valid code, room in the columns and in the newest block:
  // the common case of one-at-a-time appends, which needs no check beyond these.
  LEXILOOM_INLINE bool put_quickly(const char* p, int32_t len, cetype_ext_t code) {
    if (length == capacity || p == nullptr || len < 0 || code == kCodeNA ||
        !is_valid_code(code) || static_cast<uint64_t>(len) > static_cast<uint64_t>(limit - cursor)) {
      return false;
    }
    copy_bytes(cursor, p, static_cast<uint64_t>(len));
    cursor += len;
    lengths[length] = len;
    codes[length] = code;
    ++length;
    return true;
  }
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

// Appends a batch, all of it or nothing: the builder is put back where the batch started
// when an element is faulty (its index is returned; -1 when all were appended) or when a
// block cannot be allocated (the exception goes on). The loop keeps the builder's fields
// in locals, which the byte copies could otherwise alias, and writes them back after it
// and before a block is started.
R_xlen_t append_batch(StringBuilder& sb, R_xlen_t n, const char* const* ptrs, const int* lens,
                      const cetype_ext_t* encs) {
  sb.reserve(static_cast<uint64_t>(n));
  const uint64_t start_length = sb.length;
  SliceBlock* const start_head = sb.head;
  char* const start_cursor = sb.cursor;
  char* const start_limit = sb.limit;
  const uint64_t start_sealed_total = sb.sealed_total;
  const std::size_t start_sealed = sb.sealed.size();
  auto roll_back = [&] {
    sb.free_blocks_until(start_head);
    sb.length = start_length;
    sb.cursor = start_cursor;
    sb.limit = start_limit;
    sb.sealed_total = start_sealed_total;
    sb.sealed.resize(start_sealed);
  };
  int32_t* const lengths = sb.lengths;
  cetype_ext_t* const codes = sb.codes;
  const int32_t na = NA_INTEGER;
  uint64_t k = start_length;
  char* cursor = start_cursor;
  char* limit = start_limit;
  try {
    for (R_xlen_t j = 0; j < n; ++j) {
      const char* const p = ptrs[j];
      const int32_t len = lens[j];
      const cetype_ext_t code = encs[j];
      if (!is_valid_code(code)) {
        roll_back();
        return j;
      }
      if (p == nullptr || len == na || code == kCodeNA) {
        lengths[k] = na;
        codes[k] = kCodeNA;
        ++k;
        continue;
      }
      if (len < 0) {
        roll_back();
        return j;
      }
      const uint64_t size = static_cast<uint64_t>(len);
      if (size > static_cast<uint64_t>(limit - cursor)) {
        sb.cursor = cursor;
        sb.start_block(size);
        cursor = sb.cursor;
        limit = sb.limit;
      }
      copy_bytes(cursor, p, size);
      cursor += size;
      lengths[k] = len;
      codes[k] = code;
      ++k;
    }
  } catch (...) {
    roll_back();
    throw;
  }
  sb.length = k;
  sb.cursor = cursor;
  sb.limit = limit;
  return -1;
}

// The store of a charvec finish. The columns shrink to their length first when more than
// a fifth of them is unused (a store keeps its record arrays for its whole life); then the
// pointer array is made and, with nothing left that can throw, the columns and blocks are
// moved into the store.
Store* make_store(StringBuilder& sb) {
  const uint64_t n = sb.length;
  if (sb.capacity - n > n / 4) {
    if (n == 0) {
      sb.release_columns();
    } else {
      sb.resize_columns(n);
    }
  }
  std::unique_ptr<Store> store(new Store);
  std::unique_ptr<const char*[]> ptrs;
  if (sb.capacity > 0) ptrs.reset(new const char*[static_cast<std::size_t>(sb.capacity)]);
  // The blocks, oldest first, and their used parts, replayed as the strings were packed:
  // every block holds at least one string, and each string lies wholly in one block.
  const char* const empty = charvec::components::empty_data();
  std::size_t next_block = 0;
  const char* base = nullptr;
  uint64_t used = 0;
  uint64_t offset = 0;
  for (uint64_t i = 0; i < n; ++i) {
    const int32_t len = sb.lengths[i];
    if (sb.codes[i] == kCodeNA) {
      ptrs[i] = nullptr;
    } else if (len == 0) {
      ptrs[i] = empty;
    } else {
      if (offset == used) {
        if (next_block < sb.sealed.size()) {
          base = sb.sealed[next_block].bytes;
          used = sb.sealed[next_block].used;
        } else {
          base = block_payload(sb.head);
          used = static_cast<uint64_t>(sb.cursor - base);
        }
        ++next_block;
        offset = 0;
      }
      ptrs[i] = base + offset;
      offset += static_cast<uint64_t>(len);
    }
  }
  auto& records = store->records;
  records.ptrs = ptrs.release();
  records.lengths = sb.lengths;
  records.encodings = sb.codes;
  records.length = n;
  records.capacity = sb.capacity;
  store_memory::add(store_memory::record_table_size(sb.capacity) - sb.capacity * kColumnBytes);
  store->slices.head = sb.head;
  sb.lengths = nullptr;
  sb.codes = nullptr;
  sb.length = 0;
  sb.capacity = 0;
  sb.head = nullptr;
  return store.release();
}

// Writes the end offsets of a payload from the lengths (an NA counts as no bytes).
template <class Offset>
void write_offsets(unsigned char* at, const int32_t* lengths, uint64_t n) {
  Offset end = 0;
  for (uint64_t i = 0; i < n; ++i) {
    const int32_t len = lengths[i];
    end += static_cast<Offset>(len > 0 ? len : 0);
    std::memcpy(at + i * sizeof(Offset), &end, sizeof end);
  }
}

// A charpack finish, run under R_ExecWithCleanup so that the builder is freed whether
// the payload is made or an R error is raised.
SEXP pack_exec(void* data) {
  const StringBuilder& sb =
      *static_cast<StringBuilder*>(R_ExternalPtrAddr(*static_cast<SEXP*>(data)));
  const uint64_t n = sb.length;
  charpack_detail::PayloadWriter out;
  SEXP payload = PROTECT(charpack_detail::new_payload(n, sb.total(), false, kFinishPrefix, &out));
  if (out.width == 8) {
    write_offsets<uint64_t>(out.offsets, sb.lengths, n);
  } else {
    write_offsets<uint32_t>(out.offsets, sb.lengths, n);
  }
  if (n > 0) std::memcpy(out.codes, sb.codes, static_cast<std::size_t>(n));
  unsigned char* cursor = out.bytes;
  for (const SealedBlock& block : sb.sealed) {
    std::memcpy(cursor, block.bytes, static_cast<std::size_t>(block.used));
    cursor += block.used;
  }
  if (sb.head != nullptr) {
    const char* bytes = block_payload(sb.head);
    std::memcpy(cursor, bytes, static_cast<std::size_t>(sb.cursor - bytes));
  }
  SEXP x = charpack_detail::new_filled_charpack(payload);
  UNPROTECT(1); /* payload */
  return x;
}

void pack_cleanup(void* data) { release_builder(*static_cast<SEXP*>(data)); }

SEXP finish_charpack(SEXP b) { return R_ExecWithCleanup(pack_exec, &b, pack_cleanup, &b); }

SEXP finish_charvec(SEXP b, StringBuilder* sb) {
  Store* store = nullptr;
  detail::MessageBuffer message;
  const bool made = detail::run_catching(message, [&] { store = make_store(*sb); });
  // A finish spends the builder whatever happens.
  release_builder(b);
  if (!made) Rf_error("%s: %s", kFinishPrefix, message);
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

namespace lexiloom {
namespace {

// Everything but the one-element fast path: the full builder check, a batch, and every
// element the fast path leaves (NA, a new block, full columns, a faulty view).
LEXILOOM_NOINLINE void append_slowly(SEXP b, R_xlen_t n, const char* const* ptrs,
                                             const int* lens, const cetype_ext_t* encs) {
  StringBuilder* sb = require_builder(b, kAppendPrefix);
  if (n == 1 && ptrs != nullptr && lens != nullptr && encs != nullptr &&
      sb->put_quickly(ptrs[0], lens[0], encs[0])) {
    return;
  }
  check_batch(n, ptrs, lens, encs, sb->length);
  if (n == 0) return;
  R_xlen_t faulty = -1;
  lexiloom_guard_prefixed(kAppendPrefix, [&] { faulty = append_batch(*sb, n, ptrs, lens, encs); });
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

}  // namespace
}  // namespace lexiloom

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
  return static_cast<R_xlen_t>(sb->length);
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
  const lexiloom_builder_append1_fn append1 = lexiloom_builder_append1_impl;
  const lexiloom_builder_length_fn length = lexiloom_builder_length_impl;
  const lexiloom_builder_finish_fn finish = lexiloom_builder_finish_impl;
  const lexiloom_builder_abandon_fn abandon = lexiloom_builder_abandon_impl;
  R_RegisterCCallable("lexiloom", "lexiloom_builder_new_v1", as_dl_func(make));
  R_RegisterCCallable("lexiloom", "lexiloom_builder_append_v1", as_dl_func(append));
  R_RegisterCCallable("lexiloom", "lexiloom_builder_append1_v1", as_dl_func(append1));
  R_RegisterCCallable("lexiloom", "lexiloom_builder_length_v1", as_dl_func(length));
  R_RegisterCCallable("lexiloom", "lexiloom_builder_finish_v1", as_dl_func(finish));
  R_RegisterCCallable("lexiloom", "lexiloom_builder_abandon_v1", as_dl_func(abandon));
}
