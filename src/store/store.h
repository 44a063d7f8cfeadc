// The string store: a record table (pointer, length, code per element, as three parallel
// arrays) plus an arena of slice blocks holding the bytes. New stores are filled by the
// builder engine (store/builder.h).
//
// The layouts are shared with client packages through lexiloom_store_t (lexiloom.h):
// a Store is six 8-byte words, head, ptrs, lengths, encodings, length, capacity.
// Ownership: record arrays are `new T[]` allocations, slice blocks and Store objects
// single-object allocations; whoever frees a structure frees exactly what it owns.
#ifndef LEXILOOM_STORE_STORE_H
#define LEXILOOM_STORE_STORE_H

#include <Rinternals.h>
#include <lexiloom.h>

#include <cstddef>
#include <cstdint>

#include "store/element.h"
#include "store/encoding.h"

namespace lexiloom {
namespace store {

// The failure of every store writer (a builder's and an assignment's) for a string longer
// than R's largest: "stored string length exceeds R string size".
[[noreturn]] void throw_string_too_long();

}  // namespace store

namespace charvec {
namespace components {

// R's largest vector length; no record table grows beyond it.
constexpr uint64_t kMaxRecords = uint64_t{1} << 52;

// A slice block: the link to the next (older) block, then the payload bytes.
struct SliceBlock {
  SliceBlock* next;
};
static_assert(sizeof(SliceBlock) == 8, "a slice block starts with an 8-byte link");

inline char* block_payload(SliceBlock* block) {
  return reinterpret_cast<char*>(block) + sizeof(SliceBlock);
}
// The block whose payload starts at `payload`.
inline SliceBlock* block_of(const char* payload) {
  return reinterpret_cast<SliceBlock*>(const_cast<char*>(payload) - sizeof(SliceBlock));
}
// Allocates a block of `payload` bytes after its link (throws std::bad_alloc) and counts it
// as store memory; free_block frees and uncounts it.
SliceBlock* new_block(uint64_t payload, SliceBlock* next);
void free_block(SliceBlock* block);
// The same without the account, for builders that count their blocks themselves.
SliceBlock* allocate_block(uint64_t payload, SliceBlock* next);
void deallocate_block(SliceBlock* block);

struct RecordTable {
  const char** ptrs = nullptr;
  int32_t* lengths = nullptr;
  cetype_ext_t* encodings = nullptr;
  uint64_t length = 0;
  uint64_t capacity = 0;

  RecordTable() = default;
  RecordTable(const RecordTable&) = delete;
  RecordTable& operator=(const RecordTable&) = delete;
  RecordTable(RecordTable&& other) noexcept { steal(other); }
  ~RecordTable();

  // Takes the arrays and counts of `other` (this table must be empty) and zeroes `other`.
  void steal(RecordTable& other) noexcept;

  // Grows capacity to exactly `count` when it is smaller; keeps the first `length` entries.
  void reserve(uint64_t count);
  // Sets `length` to n (after reserving it) and writes the NA record everywhere.
  void fill_na(uint64_t n);
  void set_na(uint64_t i) { set(i, nullptr, NA_INTEGER, kCodeNA); }
  void set(uint64_t i, const char* p, int32_t len, cetype_ext_t code) {
    ptrs[i] = p;
    lengths[i] = len;
    encodings[i] = code;
  }
  // A record is read as a view: any one of the three NA markers makes it NA.
  bool is_na(uint64_t i) const { return view_is_na(ptrs[i], lengths[i], encodings[i]); }
  // Releases the three arrays and zeroes the table.
  void release();
};

struct SliceChain {
  SliceBlock* head = nullptr;

  SliceChain() = default;
  SliceChain(const SliceChain&) = delete;
  SliceChain& operator=(const SliceChain&) = delete;
  SliceChain(SliceChain&& other) noexcept : head(other.head) { other.head = nullptr; }
  ~SliceChain() { clear(); }

  // Frees every block, newest first; head ends NULL.
  void clear();
  uint64_t count() const;
  // Puts a chain (newest `newest`, oldest `oldest`) in front of this one.
  void splice_front(SliceBlock* newest, SliceBlock* oldest);
};

}  // namespace components

// A store. Destroying it releases its record table, then its slice chain.
struct Store {
  components::SliceChain slices;
  components::RecordTable records;

  // Moves the six words of `src` into this (empty) store and zeroes `src`.
  void take_from(Store& src);
};
static_assert(sizeof(Store) == 48, "a Store is six 8-byte words");
static_assert(offsetof(Store, slices) == offsetof(lexiloom_store_t, slices), "layout");
static_assert(offsetof(Store, records) == offsetof(lexiloom_store_t, records), "layout");
static_assert(offsetof(components::RecordTable, capacity) ==
                  offsetof(lexiloom_record_table_t, capacity),
              "layout");

inline lexiloom_store_t* as_c_store(Store* s) { return reinterpret_cast<lexiloom_store_t*>(s); }
inline Store* from_c_store(lexiloom_store_t* s) { return reinterpret_cast<Store*>(s); }

}  // namespace charvec

namespace charvec_detail {

using charvec::Store;

// Builds a new store (owned by the caller) from n CHARSXPs.
Store* store_from_chars(R_xlen_t n, const SEXP* elts);

// Prepares record `index` for an assignment; the caller copies `len` bytes to the result
// (nothing when it is NULL or len is 0).
char* store_reserve(Store& store, uint64_t index, uint64_t len, cetype_ext_t code);

// A new store of m elements copied from the positions that 1-based indices select.
Store* subset_store(const Store& store, R_xlen_t a, R_xlen_t m, const int* ints,
                    const double* doubles);

// A compacted copy of a record table: new exactly sized slices holding the live bytes only.
struct RebuiltStore {
  charvec::components::SliceChain slices;
  charvec::components::RecordTable records;
};
RebuiltStore rebuild_store(const charvec::components::RecordTable& table);

}  // namespace charvec_detail
}  // namespace lexiloom

#endif
