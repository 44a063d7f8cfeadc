// Record tables, slice chains, the builder and the store-building operations.
#include "store/store.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "frame/pages.h"
#include "store/accounting.h"
#include "store/builder.h"

namespace lexiloom {
namespace store {

// Kept out of line so that callers such as store_reserve carry only the length test and a call.
void throw_string_too_long() {
  throw std::runtime_error("stored string length exceeds R string size");
}

}  // namespace store

namespace charvec {
namespace components {

// Header and payload share one allocation, and the payload is left uninitialized. The memory
// account is not told, so a block made here must be counted separately; new_block does both.
SliceBlock* allocate_block(uint64_t payload, SliceBlock* next) {
  void* raw = ::operator new(static_cast<std::size_t>(sizeof(SliceBlock) + payload));
  SliceBlock* block = static_cast<SliceBlock*>(raw);
  block->next = next;
  return block;
}

// Leaves the account alone: drain_parts frees blocks on several threads this way and reports their
// summed size once afterwards.
void deallocate_block(SliceBlock* block) { ::operator delete(static_cast<void*>(block)); }

SliceBlock* new_block(uint64_t payload, SliceBlock* next) {
  SliceBlock* block = allocate_block(payload, next);
  store_memory::block_allocated(block);
  return block;
}

void free_block(SliceBlock* block) {
  // The account takes the block itself, so it must be told while the block still exists.
  store_memory::block_freed(block);
  deallocate_block(block);
}

RecordTable::~RecordTable() { release(); }

// Frees the columns only; the string bytes belong to the slices. The account is given the
// capacity, not the length, and zeroing the fields makes a second release harmless.
void RecordTable::release() {
  store_memory::records_resized(store_memory::record_table_size(capacity), 0);
  delete[] encodings;
  delete[] lengths;
  delete[] ptrs;
  encodings = nullptr;
  lengths = nullptr;
  ptrs = nullptr;
  length = 0;
  capacity = 0;
}

// Overwrites this table's pointers without freeing them, so it must hold no columns beforehand.
// The account is unchanged because the memory only changes owner.
void RecordTable::steal(RecordTable& other) noexcept {
  ptrs = other.ptrs;
  lengths = other.lengths;
  encodings = other.encodings;
  length = other.length;
  capacity = other.capacity;
  other.ptrs = nullptr;
  other.lengths = nullptr;
  other.encodings = nullptr;
  other.length = 0;
  other.capacity = 0;
}

// Grows to exactly `count`, with no spare room. All three columns are allocated before any field
// changes, so a failure leaves the table as it was.
void RecordTable::reserve(uint64_t count) {
  if (capacity >= count) return;
  if (count > kMaxRecords) {
    throw std::length_error("charvec record table capacity exceeds maximum");
  }
  const std::size_t n = static_cast<std::size_t>(count);
  const char** new_ptrs = new const char*[n];
  int32_t* new_lengths = nullptr;
  cetype_ext_t* new_encodings = nullptr;
  try {
    new_lengths = new int32_t[n];
    new_encodings = new cetype_ext_t[n];
  } catch (...) {
    // new_encodings is allocated last, so it is never held here; new_lengths may still be null,
    // which delete[] accepts.
    delete[] new_lengths;
    delete[] new_ptrs;
    throw;
  }
  pages::prefer_huge(new_ptrs, n * sizeof(*new_ptrs));
  pages::prefer_huge(new_lengths, n * sizeof(*new_lengths));
  pages::prefer_huge(new_encodings, n * sizeof(*new_encodings));
  if (length > 0) {
    std::memcpy(new_ptrs, ptrs, length * sizeof(*ptrs));
    std::memcpy(new_lengths, lengths, length * sizeof(*lengths));
    std::memcpy(new_encodings, encodings, length * sizeof(*encodings));
  }
  store_memory::records_resized(store_memory::record_table_size(capacity),
                                store_memory::record_table_size(count));
  delete[] encodings;
  delete[] lengths;
  delete[] ptrs;
  ptrs = new_ptrs;
  lengths = new_lengths;
  encodings = new_encodings;
  capacity = count;
}

// Discards whatever the records held. Zero bytes make null pointers, and the one-byte codes allow
// memset, while NA_INTEGER needs a loop.
void RecordTable::fill_na(uint64_t n) {
  reserve(n);
  length = n;
  if (n == 0) return;
  std::memset(static_cast<void*>(ptrs), 0, n * sizeof(*ptrs));
  for (uint64_t i = 0; i < n; ++i) lengths[i] = NA_INTEGER;
  std::memset(encodings, kCodeNA, n);
}

void SliceChain::clear() {
  while (head != nullptr) {
    SliceBlock* next = head->next;
    free_block(head);
    head = next;
  }
}

uint64_t SliceChain::count() const {
  uint64_t n = 0;
  for (const SliceBlock* b = head; b != nullptr; b = b->next) ++n;
  return n;
}

// `newest` must reach `oldest` through its links; the old link of `oldest` is overwritten.
// Splicing C, B before A gives C, B, A.
void SliceChain::splice_front(SliceBlock* newest, SliceBlock* oldest) {
  if (newest == nullptr) return;
  oldest->next = head;
  head = newest;
}

}  // namespace components

// The old head is overwritten, not freed, so this store must be empty. Blocks do not move, so the
// record pointers stay valid.
void Store::take_from(Store& src) {
  slices.head = src.slices.head;
  src.slices.head = nullptr;
  records.steal(src.records);
}

}  // namespace charvec

namespace charvec_detail {

Store* store_from_chars(R_xlen_t n, const SEXP* elts) {
  if (n < 0) throw std::runtime_error("charvec builder: negative length");
  store::StringBuilder builder;
  builder.reserve(static_cast<uint64_t>(n), 0);
  for (R_xlen_t i = 0; i < n; ++i) {
    SEXP x = elts[i];
    // NA_STRING is itself a CHARSXP with the text "NA", so it is recognized by address before its
    // characters are read.
    const char* p = x == NA_STRING ? nullptr : R_CHAR(x);
    const int len = p == nullptr ? NA_INTEGER : LENGTH(x);
    if (len == NA_INTEGER) {
      builder.append(nullptr, 0, kCodeNA);
    } else {
      builder.append(p, static_cast<uint64_t>(static_cast<int64_t>(len)), ext_encoding_of(x));
    }
  }
  return builder.release_store();
}

// Sets the record first and returns where the caller then writes its len bytes: null for NA, the
// shared empty buffer, which must not be written, for length 0.
char* store_reserve(Store& store, uint64_t index, uint64_t len, cetype_ext_t code) {
  using namespace charvec::components;
  if (!string_size_fits(len)) store::throw_string_too_long();
  RecordTable& records = store.records;
  if (index >= records.length) throw std::runtime_error("charvec store assignment out of bounds");
  if (code == kCodeNA) {
    records.set_na(index);
    return nullptr;
  }
  if (len == 0) {
    records.set(index, empty_data(), 0, code);
    return const_cast<char*>(empty_data());
  }
  const int32_t old_len = records.lengths[index];
  // A shorter string overwrites the old bytes: 6 over 10 reuses them, but the record then says 6,
  // so a later 8 takes a new block. An empty record never passes, since len is at least 1 here.
  if (!records.is_na(index) && old_len >= 0 && static_cast<uint64_t>(old_len) >= len) {
    char* reuse = const_cast<char*>(records.ptrs[index]);
    records.set(index, reuse, static_cast<int32_t>(len), code);
    return reuse;
  }
  // Throws before the store changes. The replaced bytes stay in their slice.
  SliceBlock* block = new_block(len, store.slices.head);
  store.slices.head = block;
  char* dest = block_payload(block);
  records.set(index, dest, static_cast<int32_t>(len), code);
  return dest;
}

}  // namespace charvec_detail
}  // namespace lexiloom
