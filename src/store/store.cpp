// Record tables, slice chains, the builder and the store-building operations.
#include "store/store.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "store/accounting.h"

namespace lexiloom {
namespace charvec {
namespace components {

SliceBlock* new_block(uint64_t payload, SliceBlock* next) {
  void* raw = ::operator new(static_cast<std::size_t>(sizeof(SliceBlock) + payload));
  SliceBlock* block = static_cast<SliceBlock*>(raw);
  block->next = next;
  store_memory::add(store_memory::block_size(block));
  return block;
}

void free_block(SliceBlock* block) {
  store_memory::remove(store_memory::block_size(block));
  ::operator delete(static_cast<void*>(block));
}

const char* empty_data() {
  static const char buffer[8] = {0};
  return buffer;
}

RecordTable::~RecordTable() { release(); }

void RecordTable::release() {
  store_memory::remove(store_memory::record_table_size(capacity));
  delete[] encodings;
  delete[] lengths;
  delete[] ptrs;
  encodings = nullptr;
  lengths = nullptr;
  ptrs = nullptr;
  length = 0;
  capacity = 0;
}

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
    delete[] new_lengths;
    delete[] new_ptrs;
    throw;
  }
  if (length > 0) {
    std::memcpy(new_ptrs, ptrs, length * sizeof(*ptrs));
    std::memcpy(new_lengths, lengths, length * sizeof(*lengths));
    std::memcpy(new_encodings, encodings, length * sizeof(*encodings));
  }
  store_memory::remove(store_memory::record_table_size(capacity));
  store_memory::add(store_memory::record_table_size(count));
  delete[] encodings;
  delete[] lengths;
  delete[] ptrs;
  ptrs = new_ptrs;
  lengths = new_lengths;
  encodings = new_encodings;
  capacity = count;
}

void RecordTable::fill_na(uint64_t n) {
  reserve(n);
  length = n;
  if (n == 0) return;
  std::memset(static_cast<void*>(ptrs), 0, n * sizeof(*ptrs));
  for (uint64_t i = 0; i < n; ++i) lengths[i] = NA_INTEGER;
  std::memset(encodings, 255, n);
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

void SliceChain::splice_front(SliceBlock* newest, SliceBlock* oldest) {
  if (newest == nullptr) return;
  oldest->next = head;
  head = newest;
}

}  // namespace components

void Store::take_from(Store& src) {
  slices.head = src.slices.head;
  src.slices.head = nullptr;
  records.steal(src.records);
}

namespace builder_detail {
namespace {

using components::kMaxStringBytes;

constexpr uint64_t kMaxGrowthBlock = 262144;

uint64_t round64(uint64_t x) { return (x + 63) & ~uint64_t{63}; }

// Payload size of the next block: about 4 bytes per record at first, then half of what
// has been copied so far, capped at 256 KiB unless the string alone is longer.
uint64_t next_block_size(uint64_t records, uint64_t total, uint64_t len) {
  const uint64_t half = total / 2;
  if (records == 1) {
    if (half == 0) return round64(len);
    uint64_t grown = round64(half);
    if (grown > kMaxGrowthBlock) grown = kMaxGrowthBlock;
    return round64(grown > len ? grown : len);
  }
  uint64_t g = 64;
  while (g < 4 * records && g < 16384) g <<= 1;
  const uint64_t w = g > half ? g : half;
  uint64_t capped = round64(w);
  if (capped > kMaxGrowthBlock) capped = kMaxGrowthBlock;
  return round64(capped > len ? capped : len);
}

}  // namespace

void copy_record(Shard& shard, components::RecordTable& table, uint64_t index, const char* src,
                 uint64_t len, cetype_ext_t code) {
  if (index >= table.length) throw std::runtime_error("charvec builder: assignment out of bounds");
  if (len > kMaxStringBytes) {
    throw std::runtime_error(std::string("stored string length") + " exceeds R string size");
  }
  if (code == kCodeNA) {
    table.set_na(index);
    return;
  }
  if (len == 0) {
    table.set(index, components::empty_data(), 0, code);
    return;
  }
  char* dest;
  if (shard.block != nullptr && uint64_t{shard.block_size} - shard.used >= len) {
    dest = components::block_payload(shard.block) + shard.used;
    shard.used += static_cast<uint32_t>(len);
  } else {
    const uint64_t size = next_block_size(table.length, shard.total, len);
    components::SliceBlock* block = components::new_block(size, shard.block);
    shard.block = block;
    shard.block_size = static_cast<uint32_t>(size);
    shard.used = static_cast<uint32_t>(len);
    dest = components::block_payload(block);
  }
  shard.total += len;
  table.set(index, dest, static_cast<int32_t>(len), code);
  std::memcpy(dest, src, static_cast<std::size_t>(len));
}

}  // namespace builder_detail

Builder::~Builder() {
  components::SliceBlock* b = shard.block;
  while (b != nullptr) {
    components::SliceBlock* next = b->next;
    components::free_block(b);
    b = next;
  }
  shard.block = nullptr;
}

void Builder::splice_shard() {
  if (shard.block != nullptr) {
    components::SliceBlock* oldest = shard.block;
    while (oldest->next != nullptr) oldest = oldest->next;
    slices.splice_front(shard.block, oldest);
  }
  shard = builder_detail::Shard{};
}

Store* Builder::release_store() {
  splice_shard();
  Store* store = new Store;
  store->take_from(*this);
  return store;
}

}  // namespace charvec

namespace charvec_detail {

Store* store_from_chars(R_xlen_t n, const SEXP* elts) {
  if (n < 0) throw std::runtime_error("charvec builder: negative length");
  charvec::Builder builder;
  builder.records.fill_na(static_cast<uint64_t>(n));
  for (R_xlen_t i = 0; i < n; ++i) {
    SEXP x = elts[i];
    if (x == NA_STRING) continue;
    const cetype_ext_t code = ext_encoding_of(x);
    const int len = LENGTH(x);
    const char* p = R_CHAR(x);
    if (p == nullptr || len == NA_INTEGER) continue;
    charvec::builder_detail::copy_record(builder.shard, builder.records, static_cast<uint64_t>(i),
                                         p, static_cast<uint64_t>(static_cast<int64_t>(len)),
                                         code);
  }
  return builder.release_store();
}

char* store_reserve(Store& store, uint64_t index, uint64_t len, cetype_ext_t code) {
  using namespace charvec::components;
  if (len > kMaxStringBytes) {
    throw std::runtime_error(std::string("stored string length") + " exceeds R string size");
  }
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
  if (!records.is_na(index) && old_len >= 0 && static_cast<uint64_t>(old_len) >= len) {
    char* reuse = const_cast<char*>(records.ptrs[index]);
    records.set(index, reuse, static_cast<int32_t>(len), code);
    return reuse;
  }
  SliceBlock* block = new_block(len, store.slices.head);
  store.slices.head = block;
  char* dest = block_payload(block);
  records.set(index, dest, static_cast<int32_t>(len), code);
  return dest;
}

}  // namespace charvec_detail
}  // namespace lexiloom
