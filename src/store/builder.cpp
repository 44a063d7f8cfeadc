// The builder engine: appends, joins and the charvec finish.
#include "store/builder.h"

#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>
#include <unordered_set>

#include "frame/pages.h"
#include "store/accounting.h"

namespace lexiloom {
namespace store {
namespace {

using charvec::components::block_payload;
using charvec::components::kMaxRecords;
using charvec::components::SliceBlock;

// Column capacity of a builder's first append; block payload sizes: the least block of a
// builder of unknown length, and the largest a block grows to unless one string alone is
// longer.
constexpr uint64_t kFirstCapacity = 1024;
constexpr uint64_t kFirstBlock = 4096;
// The most a store of a known number of records starts from (4 bytes per record).
constexpr uint64_t kSmallStoreBlock = 16384;
constexpr uint64_t kLargestStoreBlock = 262144;
constexpr uint64_t kLargestCopiedBlock = uint64_t{8} << 20;

// Column bytes per element: a length and a code.
constexpr uint64_t kColumnBytes = sizeof(int32_t) + sizeof(cetype_ext_t);

uint64_t round64(uint64_t x) { return (x + 63) & ~uint64_t{63}; }

}  // namespace

// Blocks grow with what is already packed, at half of it per new block. With records 0, the first
// block has 4096 bytes; after 100000 packed bytes the next has 50048. A string of 300000 bytes in
// a kStore builder gets 300032, because the length is applied after the cap of 262144.
uint64_t next_block_size(uint64_t records, uint64_t packed, uint64_t len, Blocks blocks) {
  uint64_t least = kFirstBlock;
  if (records == 1) {
    // A lone record has no minimum, so its block is just its string rounded up to 64 bytes.
    least = 0;
  } else if (records > 1) {
    // Doubles from 64 until there are 4 bytes per record: 100 records start from 512 bytes, and
    // 4096 records or more from 16384.
    least = 64;
    while (least < 4 * records && least < kSmallStoreBlock) least <<= 1;
  }
  const uint64_t largest = blocks == Blocks::kStore ? kLargestStoreBlock : kLargestCopiedBlock;
  const uint64_t grown = std::min(largest, std::max(least, round64(packed / 2)));
  return std::max(grown, round64(len));
}

// Frees only the blocks nobody took. They were never entered in the account, because start_block
// counts a block when a builder receives it, so nothing is subtracted here.
BlockSupply::~BlockSupply() {
  for (SliceBlock* block : blocks_) charvec::components::deallocate_block(block);
}

uint64_t BlockSupply::payload() { return kLargestStoreBlock; }

// Blocks that workers take between the two locked sections are not replaced, so the supply may end
// below the level asked for.
void BlockSupply::top_up(std::size_t level) {
  std::size_t have;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    have = blocks_.size();
    if (have >= level) return;
    // Only top_up adds blocks, so the insert below then never reallocates.
    blocks_.reserve(level);
  }
  // Allocated outside the lock, so that a worker taking a block never waits for malloc.
  std::vector<SliceBlock*> fresh;
  // With this room reserved, push_back cannot throw and lose a block that was just allocated.
  fresh.reserve(level - have);
  try {
    while (fresh.size() < level - have) {
      fresh.push_back(charvec::components::allocate_block(payload(), nullptr));
    }
  } catch (...) {
    for (SliceBlock* block : fresh) charvec::components::deallocate_block(block);
    throw;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  blocks_.insert(blocks_.end(), fresh.begin(), fresh.end());
}

// An empty supply is no error: null tells start_block to allocate a block itself. The block leaves
// already linked in front of the taker's chain and belongs to the taker from then on.
SliceBlock* BlockSupply::take(SliceBlock* next) noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  if (blocks_.empty()) return nullptr;
  SliceBlock* block = blocks_.back();
  blocks_.pop_back();
  block->next = next;
  return block;
}

// Leaves the builder empty but usable: expected_, counted_, blocks_ and supply_ keep their values.
// release_store and the joins first detach what they have passed on, so that this frees only what
// the builder still owns.
void StringBuilder::clear() noexcept {
  free_blocks_until(nullptr);
  release_columns();
  length_ = 0;
  cursor_ = nullptr;
  limit_ = nullptr;
  sealed_total_ = 0;
  sealed_.clear();
  parts_.clear();
}

// Frees from the newest block towards the oldest. The argument must be null or a block of this
// chain, otherwise the walk runs off the end. The cursor, the limit and the sealed list are left
// alone, so each caller has to reset them.
void StringBuilder::free_blocks_until(SliceBlock* stop) noexcept {
  while (head_ != stop) {
    SliceBlock* next = head_->next;
    // The size is asked for while the block still exists; a block does not record it.
    const uint64_t size = store_memory::block_size(head_);
    block_bytes_ = size < block_bytes_ ? block_bytes_ - size : 0;
    if (counted_) store_memory::block_freed(head_);
    charvec::components::deallocate_block(head_);
    head_ = next;
  }
}

// A builder that is not counted may live on a worker thread, where the account must not be
// touched; its columns enter the account in release_store or through the columns they are joined
// into.
void StringBuilder::count_columns(uint64_t old_capacity, uint64_t new_capacity) const {
  if (counted_)
    store_memory::records_resized(old_capacity * kColumnBytes, new_capacity * kColumnBytes);
}

void StringBuilder::release_columns() noexcept {
  count_columns(capacity_, 0);
  delete[] codes_;
  delete[] lengths_;
  codes_ = nullptr;
  lengths_ = nullptr;
  capacity_ = 0;
}

// Both new arrays exist before the old ones are released, so a failed allocation leaves the
// builder as it was. The count must be at least length_, since that many entries are copied. The
// old capacity leaves the account before the new one enters, so the recorded peak never includes
// both.
void StringBuilder::resize_columns(uint64_t count) {
  const std::size_t n = static_cast<std::size_t>(count);
  std::unique_ptr<int32_t[]> new_lengths(new int32_t[n]);
  std::unique_ptr<cetype_ext_t[]> new_codes(new cetype_ext_t[n]);
  pages::prefer_huge(new_lengths.get(), n * sizeof(int32_t));
  pages::prefer_huge(new_codes.get(), n);
  if (length_ > 0) {
    std::memcpy(new_lengths.get(), lengths_, length_ * sizeof(int32_t));
    std::memcpy(new_codes.get(), codes_, length_);
  }
  release_columns();
  lengths_ = new_lengths.release();
  codes_ = new_codes.release();
  capacity_ = count;
  count_columns(0, capacity_);
}

void StringBuilder::reserve_columns(uint64_t more) {
  // Compared by subtraction because length_ + more could wrap around for a huge request.
  if (more > kMaxRecords - length_) {
    throw std::length_error("charvec record table capacity exceeds maximum");
  }
  const uint64_t need = length_ + more;
  if (need <= capacity_) return;
  // Doubling keeps single appends cheap: a full builder of 1024 entries goes to 2048 for one more,
  // while an empty one asked for 5000 gets exactly 5000.
  resize_columns(std::min(kMaxRecords, std::max({need, 2 * capacity_, kFirstCapacity})));
}

void StringBuilder::start_block(uint64_t len, bool exact) {
  // Room for sealing the current block is made before the new one is allocated; the push_back
  // further down then cannot throw and leave a block that is in no chain.
  if (head_ != nullptr && sealed_.size() == sealed_.capacity()) {
    sealed_.reserve(std::max<std::size_t>(16, 2 * sealed_.capacity()));
  }
  uint64_t size = exact ? round64(len) : next_block_size(expected_, total(), len, blocks_);
  SliceBlock* block = nullptr;
  // A supplied block is always payload() bytes long, so it serves any smaller request, and size is
  // raised to its real length so that limit_ covers all of it.
  if (supply_ != nullptr && size <= BlockSupply::payload()) {
    block = supply_->take(head_);
    if (block != nullptr) size = BlockSupply::payload();
  }
  if (block == nullptr) block = charvec::components::allocate_block(size, head_);
  if (blocks_ == Blocks::kCopied) pages::prefer_huge(block_payload(block), size);
  block_bytes_ += store_memory::block_size(block);
  if (counted_) store_memory::block_allocated(block);
  if (head_ != nullptr) {
    // The old block takes no more strings, even if some room is left. Its used count tells
    // fill_pointers where to move on to the next block.
    const uint64_t used = static_cast<uint64_t>(cursor_ - block_start());
    sealed_.push_back({block_start(), used});
    sealed_total_ += used;
  }
  head_ = block;
  cursor_ = block_payload(block);
  limit_ = cursor_ + size;
}

// After this call, strings totalling up to the given bytes can be appended without starting
// another block: either the current one has the room or an exact one is started. The record count
// also steers the size of later blocks through expected_.
void StringBuilder::reserve(uint64_t records, uint64_t bytes) {
  reserve_columns(records);
  expected_ = length_ + records;
  if (bytes > static_cast<uint64_t>(limit_ - cursor_)) start_block(bytes, true);
}

// A null pointer or the NA code gives an NA element, whatever the length says, and takes no block
// bytes. length_ is raised last, so an exception from either allocation adds no element.
void StringBuilder::append(const char* p, uint64_t len, cetype_ext_t code) {
  if (p == nullptr || code == kCodeNA) {
    reserve_columns(1);
    lengths_[length_] = NA_INTEGER;
    codes_[length_] = kCodeNA;
    ++length_;
    return;
  }
  if (!string_size_fits(len)) throw_string_too_long();
  reserve_columns(1);
  if (len > static_cast<uint64_t>(limit_ - cursor_)) start_block(len, false);
  copy_bytes(cursor_, p, len);
  cursor_ += len;
  lengths_[length_] = static_cast<int32_t>(len);
  codes_[length_] = code;
  ++length_;
}

namespace {

// Appends views j, j + 1, ... to the columns (entry j for view j) and the bytes at *cursor
// while they are the common case: present, at most kShortString bytes, room before `limit`.
// Returns the index of the first view that is not (or n), *cursor moved past the bytes
// copied. A function of its own that makes no call, so that all it needs stays in
// registers, which the loop around it, with its calls, would spill.
LEXILOOM_NOINLINE int64_t append_short_run(int64_t j, int64_t n, const char* const* ptrs,
                                           const int32_t* lens, const cetype_ext_t* encs,
                                           int32_t* lengths, cetype_ext_t* codes, char** cursor,
                                           const char* limit) {
  char* at = *cursor;
  for (; j < n; ++j) {
    const char* const p = ptrs[j];
    // A negative length, widened, is beyond any room.
    const uint64_t size = static_cast<uint64_t>(static_cast<int64_t>(lens[j]));
    const cetype_ext_t code = encs[j];
    if (p == nullptr || !is_present_code(code) || size > kShortString ||
        size > static_cast<uint64_t>(limit - at)) {
      break;
    }
    copy_short(at, p, size);
    at += size;
    lengths[j] = static_cast<int32_t>(size);
    codes[j] = code;
  }
  *cursor = at;
  return j;
}

}  // namespace

// The loop keeps the builder's fields in locals, which the byte copies could otherwise
// alias, and writes them back after it and before a block is started. Runs of common
// elements go through append_short_run; the loop appends every other element on its own.
int64_t StringBuilder::append_views(int64_t n, const char* const* ptrs, const int32_t* lens,
                                    const cetype_ext_t* encs) {
  reserve_columns(static_cast<uint64_t>(n));
  const uint64_t start_length = length_;
  SliceBlock* const start_head = head_;
  char* const start_cursor = cursor_;
  char* const start_limit = limit_;
  const uint64_t start_sealed_total = sealed_total_;
  const std::size_t start_sealed = sealed_.size();
  auto roll_back = [&] {
    free_blocks_until(start_head);
    length_ = start_length;
    cursor_ = start_cursor;
    limit_ = start_limit;
    sealed_total_ = start_sealed_total;
    sealed_.resize(start_sealed);
  };
  // Element j of the batch goes to entry j of these.
  int32_t* const lengths = lengths_ + start_length;
  cetype_ext_t* const codes = codes_ + start_length;
  const int32_t na = NA_INTEGER;
  char* cursor = start_cursor;
  char* limit = start_limit;
  int64_t j = 0;
  try {
    while (j < n) {
      j = append_short_run(j, n, ptrs, lens, encs, lengths, codes, &cursor, limit);
      if (j == n) break;
      const char* const p = ptrs[j];
      const int32_t len = lens[j];
      const cetype_ext_t code = encs[j];
      if (!is_valid_code(code)) {
        roll_back();
        return j;
      }
      if (p == nullptr || len == na || code == kCodeNA) {
        lengths[j] = na;
        codes[j] = kCodeNA;
        ++j;
        continue;
      }
      if (len < 0) {
        roll_back();
        return j;
      }
      const uint64_t size = static_cast<uint64_t>(len);
      if (size > static_cast<uint64_t>(limit - cursor)) {
        cursor_ = cursor;
        start_block(size, false);
        cursor = cursor_;
        limit = limit_;
      }
      copy_bytes(cursor, p, size);
      cursor += size;
      lengths[j] = len;
      codes[j] = code;
      ++j;
    }
  } catch (...) {
    roll_back();
    throw;
  }
  length_ = start_length + static_cast<uint64_t>(n);
  cursor_ = cursor;
  limit_ = limit;
  return -1;
}

void StringBuilder::join(StringBuilder& later) {
  // The blocks of a counted builder are already in the account; release_store would add them a
  // second time with the rest of a deferred builder's block_bytes_.
  if (!counted_ && later.counted_) {
    throw std::logic_error("a counted builder cannot join a deferred one");
  }
  if (&later == this || later.length_ == 0) {
    if (&later != this) later.clear();
    return;
  }
  // Everything that can throw first: room in the columns, the list of sealed blocks and the
  // parts.
  reserve_columns(later.length_);
  // The extra entry is for this builder's own current block, which is sealed when later blocks
  // follow it.
  sealed_.reserve(sealed_.size() + later.sealed_.size() + 1);
  parts_.reserve(parts_.size() + 1);
  std::memcpy(lengths_ + length_, later.lengths_, later.length_ * sizeof(int32_t));
  std::memcpy(codes_ + length_, later.codes_, later.length_);
  // Must come before length_ is raised, because adopt_blocks records length_ as the index of the
  // first joined element.
  adopt_blocks(later);
  length_ += later.length_;
  later.clear();
}

// Takes over the chain of the other builder and notes where its elements' bytes begin. With two
// sealed blocks and 100 bytes in the current one, a builder without blocks gives the part
// {length_, 2, 100}; one with blocks seals the current block first and gives {length_, 3, 0}. The
// callers must have reserved room in sealed_ and parts_, since an exception cannot leave here.
void StringBuilder::adopt_blocks(StringBuilder& later) noexcept {
  if (later.head_ == nullptr) {
    // No bytes: its elements continue where this builder's bytes end.
    if (length_ > 0) {
      parts_.push_back({length_, sealed_.size(),
                        head_ == nullptr ? 0 : static_cast<uint64_t>(cursor_ - block_start())});
    }
    return;
  }
  // The oldest block of `later` links to this builder's newest.
  SliceBlock* oldest = later.head_;
  while (oldest->next != nullptr) oldest = oldest->next;
  // The chain runs from newest to oldest, while sealed_ runs from oldest to newest, so the same
  // blocks go in front here and at the end there.
  oldest->next = head_;
  if (head_ != nullptr) {
    const uint64_t used = static_cast<uint64_t>(cursor_ - block_start());
    sealed_.push_back({block_start(), used});
    sealed_total_ += used;
  }
  // Nothing is noted for an empty builder, because all_parts supplies the part that starts at
  // element 0.
  if (length_ > 0) parts_.push_back({length_, sealed_.size(), 0});
  sealed_.insert(sealed_.end(), later.sealed_.begin(), later.sealed_.end());
  sealed_total_ += later.sealed_total_;
  head_ = later.head_;
  cursor_ = later.cursor_;
  limit_ = later.limit_;
  if (counted_ && !later.counted_) store_memory::blocks_adopted(later.block_bytes_);
  block_bytes_ += later.block_bytes_;
  // Detached so that clearing the other builder does not free blocks that now belong here.
  later.head_ = nullptr;
  later.block_bytes_ = 0;
}

// Plans all positions first, copies columns in parallel, then links blocks one builder at a time.
// With 10 elements here and builders of 5 and 7, the copies go to 10 and 15 and the length becomes
// 22; the ranges do not overlap, so workers need no lock.
void StringBuilder::join_all(StringBuilder* const* later, std::size_t n, int threads) {
  // The builders that bring elements, each once, and where their elements go.
  std::vector<StringBuilder*> joined;
  std::vector<uint64_t> at;
  std::unordered_set<const StringBuilder*> seen;
  uint64_t length = length_;
  std::size_t sealed = sealed_.size() + 1;
  for (std::size_t k = 0; k < n; ++k) {
    StringBuilder* b = later[k];
    // A builder listed twice is joined once, at its first place.
    if (b == this || b->length_ == 0 || !seen.insert(b).second) continue;
    if (!counted_ && b->counted_) {
      throw std::logic_error("a counted builder cannot join a deferred one");
    }
    if (b->length_ > kMaxRecords - length) {
      throw std::length_error("charvec record table capacity exceeds maximum");
    }
    joined.push_back(b);
    at.push_back(length);
    length += b->length_;
    sealed += b->sealed_.size() + 1;
  }
  // Everything that can throw first: exactly the room the joined columns need, the list of
  // sealed blocks and the parts.
  if (length > capacity_) resize_columns(length);
  sealed_.reserve(sealed);
  parts_.reserve(parts_.size() + joined.size());
  threads::run(threads, static_cast<R_xlen_t>(joined.size()), 1,
               [&](int, R_xlen_t start, R_xlen_t len) {
                 for (R_xlen_t q = start; q < start + len; ++q) {
                   const std::size_t k = static_cast<std::size_t>(q);
                   StringBuilder& b = *joined[k];
                   std::memcpy(lengths_ + at[k], b.lengths_, b.length_ * sizeof(int32_t));
                   std::memcpy(codes_ + at[k], b.codes_, b.length_);
                   // A deferred builder's columns leave no trace in the account: they go
                   // as soon as they are copied, here on the worker.
                   if (!b.counted_) b.release_columns();
                 }
               });
  // Done in order on the calling thread: adopt_blocks may change the account, and it reads length_
  // as the start of the builder being linked, so length_ must grow step by step.
  for (StringBuilder* b : joined) {
    adopt_blocks(*b);
    length_ += b->length_;
  }
  // Covers the skipped empty builders too, which may still hold reserved blocks or columns.
  // Clearing a repeated one twice does no harm.
  for (std::size_t k = 0; k < n; ++k) {
    if (later[k] != this) later[k]->clear();
  }
}

// The last entry only marks the end: each part stops where the next one begins. Starts of 0, 10,
// 15 and an end of 22 describe three ranges.
std::vector<StringBuilder::Part> StringBuilder::all_parts() const {
  std::vector<Part> parts;
  parts.reserve(parts_.size() + 2);
  parts.push_back({0, 0, 0});
  parts.insert(parts.end(), parts_.begin(), parts_.end());
  parts.push_back({length_, block_count(), 0});
  return parts;
}

// Writes the pointers of elements from.first .. to - 1, replaying the blocks from where
// their bytes start: each string lies wholly in one block (a block may hold none).
void StringBuilder::fill_pointers(const char** ptrs, const Part& from, uint64_t to) const {
  const char* const empty = charvec::components::empty_data();
  const std::size_t n_blocks = block_count();
  std::size_t k = from.block;
  const char* base = nullptr;
  uint64_t used = 0;
  // There may be no blocks at all when the elements are only NA or empty strings; those never
  // reach the branch that reads one.
  if (k < n_blocks) {
    const SealedBlock b = block_at(k);
    base = b.bytes;
    used = b.used;
  }
  uint64_t offset = from.offset;
  for (uint64_t i = from.first; i < to; ++i) {
    const int32_t len = lengths_[i];
    if (codes_[i] == kCodeNA) {
      ptrs[i] = nullptr;
    } else if (len == 0) {
      ptrs[i] = empty;
    } else {
      // Several blocks in a row may be skipped, as a reserved block can have been sealed with no
      // bytes in it. A non-empty string still to be placed means that a block with bytes follows.
      while (offset == used) {
        const SealedBlock b = block_at(++k);
        base = b.bytes;
        used = b.used;
        offset = 0;
      }
      ptrs[i] = base + offset;
      offset += static_cast<uint64_t>(len);
    }
  }
}

// The pointer array is made first; then, with nothing left that can throw, the columns and
// blocks become the store's record arrays and slice chain.
charvec::Store* StringBuilder::release_store(int threads) {
  // A deferred builder enters the account here with its blocks and columns, so this has to run on
  // the main thread.
  if (!counted_) {
    store_memory::blocks_adopted(block_bytes_);
    counted_ = true;
    count_columns(0, capacity_);
  }
  const uint64_t n = length_;
  // Spare capacity is kept up to a quarter of the length: 1000 elements in 1024 entries stay as
  // they are, while in 2048 they are copied to arrays of exactly 1000.
  if (capacity_ - n > n / 4) {
    if (n == 0) {
      release_columns();
    } else {
      resize_columns(n);
    }
  }
  std::unique_ptr<charvec::Store> out(new charvec::Store);
  std::unique_ptr<const char*[]> ptrs;
  if (capacity_ > 0) {
    ptrs.reset(new const char*[static_cast<std::size_t>(capacity_)]);
    pages::prefer_huge(ptrs.get(), static_cast<std::size_t>(capacity_) * sizeof(const char*));
  }
  // Each part carries its own starting block and offset, so parts are filled independently. A
  // builder that was never joined has one part and is filled on the calling thread.
  const std::vector<Part> parts = all_parts();
  const char** const into = ptrs.get();
  threads::run(threads, static_cast<R_xlen_t>(parts.size() - 1), 1,
               [&](int, R_xlen_t start, R_xlen_t len) {
                 for (R_xlen_t p = start; p < start + len; ++p) {
                   const std::size_t q = static_cast<std::size_t>(p);
                   fill_pointers(into, parts[q], parts[q + 1].first);
                 }
               });
  auto& records = out->records;
  records.ptrs = ptrs.release();
  records.lengths = lengths_;
  records.encodings = codes_;
  records.length = n;
  records.capacity = capacity_;
  // The columns were already counted, so this adds just the pointers. The bytes of the blocks stay
  // in the account unchanged.
  store_memory::records_resized(capacity_ * kColumnBytes,
                                store_memory::record_table_size(capacity_));
  out->slices.head = head_;
  // The store owns the arrays and the chain now. Without these resets, clear() would free them and
  // take them out of the account.
  lengths_ = nullptr;
  codes_ = nullptr;
  length_ = 0;
  capacity_ = 0;
  head_ = nullptr;
  block_bytes_ = 0;
  clear();
  return out.release();
}

}  // namespace store
}  // namespace lexiloom
