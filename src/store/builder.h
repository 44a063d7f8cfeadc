// The builder engine: the one way strings enter a new store. Every path that makes a store
// from strings (the C interface's builders, charvec_from_views, the Arrow import, as_charvec,
// subsetting, unserializing) appends to a StringBuilder and finishes it into a Store (a
// charvec keeps the blocks without copying them) or hands its blocks to the charpack finish,
// which copies them once into a payload.
//
// Plain C++: no R API call anywhere, so a builder can be made, filled, joined and freed on
// any thread, one thread per builder at a time. Only the memory account is shared: a
// builder made with Account::kCounted (on R's main thread) reports its memory as it grows;
// one made with Account::kDeferred (on a worker) reports nothing until a counted builder on
// the main thread adopts its blocks (join), so the account is only ever touched there.
//
// What a builder keeps per element is only what both finishes need: two columns, the
// lengths and the codes, grown geometrically, and the bytes, copied once, packed into slice
// blocks. Blocks are filled from their start in element order; a string that does not fit
// in the rest of the newest block starts a new one (the rest stays unused), so the used
// parts of the blocks, oldest first, are exactly the concatenated bytes of the elements. An
// NA element is kept as (NA_INTEGER, NA code) whichever marker the caller used.
#ifndef LEXILOOM_STORE_BUILDER_H
#define LEXILOOM_STORE_BUILDER_H

#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "frame/threads.h"
#include "store/accounting.h"
#include "store/element.h"
#include "store/store.h"

// Keeps the common path of a small function inline and a rare one out of it.
#if defined(__GNUC__)
#define LEXILOOM_NOINLINE __attribute__((noinline))
#define LEXILOOM_INLINE inline __attribute__((always_inline))
#else
#define LEXILOOM_NOINLINE
#define LEXILOOM_INLINE inline
#endif

namespace lexiloom {
namespace store {

// Where a builder's blocks end up, which sets how large they grow:
// - kStore: in a store (a charvec keeps them), at most 256 KiB each, so that a store's
//   memory comes and goes in small steps;
// - kCopied: nowhere; a charpack finish copies their bytes into a payload and frees them.
//   They grow to 8 MiB and ask for large pages (frame/pages.h), since a big result's
//   staging bytes, touched once, otherwise cost more in page faults than in copying.
enum class Blocks { kStore, kCopied };

// The one block-growth rule of every store builder: the payload size of the block that
// follows `packed` bytes when a string of len bytes does not fit in the current one, for a
// store expected to hold `records` elements (0 when unknown). Half of what was packed so
// far, capped by the kind of blocks (256 KiB or 8 MiB, see Blocks), but at least about 4
// bytes per expected record (a power of two from 64 to 16 KiB; nothing for a single record)
// or 4 KiB when the count is unknown; and always the string's own size when that is more.
// Multiples of 64 bytes.
uint64_t next_block_size(uint64_t records, uint64_t packed, uint64_t len,
                         Blocks blocks = Blocks::kStore);

// Copies n bytes, sizeof(Word) <= n <= 2 * sizeof(Word), as a first and a last word.
template <class Word>
inline void copy_two_words(char* dest, const char* src, uint64_t n) {
  Word head, tail;
  std::memcpy(&head, src, sizeof(Word));
  std::memcpy(&tail, src + n - sizeof(Word), sizeof(Word));
  std::memcpy(dest, &head, sizeof(Word));
  std::memcpy(dest + n - sizeof(Word), &tail, sizeof(Word));
}

// Bytes up to which copy_short copies without a call.
constexpr uint64_t kShortString = 32;

// n <= kShortString.
LEXILOOM_INLINE void copy_short(char* dest, const char* src, uint64_t n) {
  struct Pair {
    uint64_t low, high;
  };
  if (n > 16) {
    copy_two_words<Pair>(dest, src, n);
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

// Copies n bytes; strings of up to kShortString bytes, the most common, without a call.
LEXILOOM_INLINE void copy_bytes(char* dest, const char* src, uint64_t n) {
  if (n > kShortString) {
    std::memcpy(dest, src, static_cast<std::size_t>(n));
  } else {
    copy_short(dest, src, n);
  }
}

enum class Account { kCounted, kDeferred };

// Store blocks allocated on one thread for builders that fill them on others.
//
// glibc gives every thread its own arena. Memory freed by R and by earlier stores stays in
// the arena of R's main thread, so a block allocated there mostly reuses pages already
// mapped; a worker's own arena has none of them, and a worker that allocates its blocks
// itself faults every page in fresh (on virtual machines a few ms per MiB, enough to make
// two threads slower than one). Builders filled on workers therefore draw their blocks
// from a supply that the main thread allocates before the workers start and tops up while
// they run, and allocate for themselves only when it runs dry. Every block is the largest
// store block (kSupplyBlock bytes of payload); a block left over is freed with the supply.
class BlockSupply {
 public:
  BlockSupply() = default;
  BlockSupply(const BlockSupply&) = delete;
  BlockSupply& operator=(const BlockSupply&) = delete;
  ~BlockSupply();

  // The payload bytes of every block.
  static uint64_t payload();

  // Allocates on the calling thread until `level` blocks are on hand. Throws
  // std::bad_alloc with the blocks on hand as they were.
  void top_up(std::size_t level);

  // Any thread: a block linked before `next`, or nullptr when none is left.
  charvec::components::SliceBlock* take(charvec::components::SliceBlock* next) noexcept;

 private:
  std::mutex mutex_;
  std::vector<charvec::components::SliceBlock*> blocks_;
};

class StringBuilder {
 public:
  // A builder whose blocks may end in a store must be made with Blocks::kStore; one made
  // with kCopied still finishes into a store correctly, with large blocks.
  explicit StringBuilder(Account account = Account::kCounted, Blocks blocks = Blocks::kStore)
      : counted_(account == Account::kCounted), blocks_(blocks) {}
  StringBuilder(const StringBuilder&) = delete;
  StringBuilder& operator=(const StringBuilder&) = delete;
  ~StringBuilder() { clear(); }

  // Frees everything; the builder is empty again (and keeps its account mode).
  void clear() noexcept;

  // Takes the blocks it starts from `supply` while the supply has any (and the block
  // wanted is not larger than its blocks); nullptr goes back to allocating every block.
  // The supply must outlive the builder's appends.
  void draw_blocks_from(BlockSupply* supply) { supply_ = supply; }

  uint64_t length() const { return length_; }
  // Bytes packed so far.
  uint64_t total() const {
    return head_ == nullptr ? 0 : sealed_total_ + static_cast<uint64_t>(cursor_ - block_start());
  }
  const int32_t* lengths() const { return lengths_; }
  const cetype_ext_t* codes() const { return codes_; }

  // A present element with a valid code, room in the columns and in the newest block: the
  // common case of one-at-a-time appends, which needs no check beyond these. Every field is
  // read before anything is written and the bytes go last, so that no field is read again
  // after a byte store (which may alias it) and a long string's copy ends the call.
  LEXILOOM_INLINE bool put_quickly(const char* p, int32_t len, cetype_ext_t code) {
    const uint64_t k = length_;
    char* const at = cursor_;
    // A negative length, widened, is beyond any room.
    const uint64_t size = static_cast<uint64_t>(static_cast<int64_t>(len));
    if (k == capacity_ || p == nullptr || !is_present_code(code) ||
        size > static_cast<uint64_t>(limit_ - at)) {
      return false;
    }
    int32_t* const lengths = lengths_;
    cetype_ext_t* const codes = codes_;
    cursor_ = at + size;
    length_ = k + 1;
    lengths[k] = len;
    codes[k] = code;
    copy_bytes(at, p, size);
    return true;
  }

  // Appends n views (n >= 0, the arrays non-NULL when n > 0, length() + n <= 2^52: the
  // caller checks), all of them or none: when one is faulty (view_fault) the builder is put
  // back as it was and its index is returned; -1 when all were appended. An allocation
  // failure also puts it back and throws std::bad_alloc.
  int64_t append_views(int64_t n, const char* const* ptrs, const int32_t* lens,
                       const cetype_ext_t* codes);

  // Appends one element: NA when p is NULL or code is the NA code, else len bytes at p
  // (the code is not checked). Throws std::runtime_error for a string longer than R's
  // largest, std::length_error beyond 2^52 elements, std::bad_alloc.
  void append(const char* p, uint64_t len, cetype_ext_t code);

  // Room for `records` more elements and, in one block, `bytes` more bytes (exactly that
  // many when a new block is needed), so that appends of known sizes allocate nothing.
  // The builder then expects length() + records elements in all (next_block_size).
  void reserve(uint64_t records, uint64_t bytes);

  // Moves the elements of `later` after this builder's own: its columns are copied, its
  // blocks are adopted without copying a byte, and it is left empty. A deferred builder's
  // memory enters the account here, so a counted builder joins only on R's main thread; a
  // deferred builder joins only deferred ones (std::logic_error otherwise). Throws
  // std::bad_alloc or std::length_error with both builders unchanged.
  void join(StringBuilder& later);

  // Moves the elements of later[0], ..., later[n - 1], in that order, after this builder's
  // own, as join() of each in turn would (a builder given twice is empty the second time),
  // but copies their columns once, into columns of exactly the joined length, on up to
  // `threads` threads. The same rules and failures as join(), every builder unchanged on
  // failure.
  void join_all(StringBuilder* const* later, std::size_t n, int threads);

  // Finishes into a store owned by the caller (the columns shrink first when more than a
  // fifth is unused); the builder is left empty. R's main thread only: a deferred builder
  // enters the account here. The pointers are written on up to `threads` threads, a part
  // (the elements a join added, see parts_) at a time.
  charvec::Store* release_store(int threads = 1);

  // Calls f(bytes, used) for the used part of every block, oldest first: their
  // concatenation is the bytes of the elements in order.
  template <class F>
  void for_each_block(F&& f) const {
    for (const SealedBlock& block : sealed_) f(block.bytes, block.used);
    if (head_ != nullptr) f(block_start(), static_cast<uint64_t>(cursor_ - block_start()));
  }

  // The drain of a finish that copies the bytes elsewhere, on up to `threads` threads (no
  // R API on them): first columns(first, count, start) for the elements of each part (see
  // Part), where start is where their bytes begin among all the elements' bytes; then
  // f(bytes, used, offset) for the used part of every block, with offset likewise, each
  // block freed right after, newest first (the threads take turns), so that memory goes
  // back as the copy proceeds (the newest blocks lie at the top of the allocator's heap).
  // The builder is left empty (its columns are freed between the two steps), so only a
  // finish that ends it may drain it.
  template <class Columns, class F>
  void drain_parts(int threads, Columns&& columns, F&& f);

 private:
  struct SealedBlock {
    const char* bytes;
    uint64_t used;
  };
  // Where a joined builder's elements start: their first index, and the block (block_at
  // numbering) and offset in it where their first bytes are, or would be. A join seals the
  // block before it when the joined builder brings blocks, so a part then starts at the start
  // of a block; one that brings none continues the block before it.
  struct Part {
    uint64_t first;
    std::size_t block;
    uint64_t offset;
  };

  std::size_t block_count() const { return sealed_.size() + (head_ != nullptr ? 1 : 0); }
  // Block k, oldest first: a sealed one, or the newest (k == sealed_.size()).
  SealedBlock block_at(std::size_t k) const {
    if (k < sealed_.size()) return sealed_[k];
    return SealedBlock{block_start(), static_cast<uint64_t>(cursor_ - block_start())};
  }
  // Every part, in order, then an end marker {length_, block_count()}.
  std::vector<Part> all_parts() const;
  // Moves later's blocks after this builder's, recording where its part starts; nothing
  // here can throw (the caller has reserved sealed_ and parts_).
  void adopt_blocks(StringBuilder& later) noexcept;
  void fill_pointers(const char** ptrs, const Part& from, uint64_t to) const;

  char* block_start() const { return charvec::components::block_payload(head_); }
  void free_blocks_until(charvec::components::SliceBlock* stop) noexcept;
  void release_columns() noexcept;
  void resize_columns(uint64_t count);
  void reserve_columns(uint64_t more);
  void start_block(uint64_t len, bool exact);
  void count_columns(uint64_t old_capacity, uint64_t new_capacity) const;

  bool counted_;
  Blocks blocks_;
  BlockSupply* supply_ = nullptr;
  uint64_t expected_ = 0;  // elements the store is expected to hold; 0 when unknown
  // The columns: `capacity_` entries each, the first `length_` written.
  int32_t* lengths_ = nullptr;
  cetype_ext_t* codes_ = nullptr;
  uint64_t length_ = 0;
  uint64_t capacity_ = 0;
  // The newest block (older ones through its link) and its free room.
  charvec::components::SliceBlock* head_ = nullptr;
  char* cursor_ = nullptr;
  char* limit_ = nullptr;
  uint64_t sealed_total_ = 0;  // bytes packed into the sealed blocks
  uint64_t block_bytes_ = 0;   // what the allocator holds for every block
  // The blocks before head_, oldest first.
  std::vector<SealedBlock> sealed_;
  // The parts after the first ({0, 0}), one per join of a builder that held elements.
  std::vector<Part> parts_;
};

template <class Columns, class F>
void StringBuilder::drain_parts(int threads, Columns&& columns, F&& f) {
  const std::vector<Part> parts = all_parts();
  const std::size_t n_parts = parts.size() - 1;
  const std::size_t n_blocks = block_count();
  // Where each block's bytes start among all the bytes.
  std::vector<uint64_t> starts(n_blocks + 1, 0);
  for (std::size_t k = 0; k < n_blocks; ++k) starts[k + 1] = starts[k] + block_at(k).used;
  threads::run(threads, static_cast<R_xlen_t>(n_parts), 1, [&](int, R_xlen_t start, R_xlen_t len) {
    for (std::size_t p = static_cast<std::size_t>(start); p < static_cast<std::size_t>(start + len);
         ++p) {
      const Part& part = parts[p];
      const uint64_t at =
          part.block < n_blocks ? starts[part.block] + part.offset : starts[n_blocks];
      columns(part.first, parts[p + 1].first - part.first, at);
    }
  });
  // The columns have been read: their memory goes before the bytes are copied.
  release_columns();
  length_ = 0;
  // Then the blocks, newest first, dealt out in turn to the threads: all of them free
  // memory at the same end of the same heap, as one thread would.
  const int runs = threads::part_count(threads, static_cast<R_xlen_t>(n_blocks), 1);
  std::vector<uint64_t> freed(static_cast<std::size_t>(runs), 0);
  threads::run_parts(runs, [&](int run) {
    const std::size_t step = static_cast<std::size_t>(runs);
    for (std::size_t turn = static_cast<std::size_t>(run); turn < n_blocks; turn += step) {
      const std::size_t k = n_blocks - 1 - turn;
      const SealedBlock b = block_at(k);
      f(b.bytes, b.used, starts[k]);
      charvec::components::SliceBlock* block = charvec::components::block_of(b.bytes);
      freed[static_cast<std::size_t>(run)] += store_memory::block_size(block);
      charvec::components::deallocate_block(block);
    }
  });
  uint64_t total_freed = 0;
  for (uint64_t bytes : freed) total_freed += bytes;
  if (counted_) store_memory::blocks_freed(total_freed);
  block_bytes_ = 0;
  head_ = nullptr;
  sealed_.clear();
  parts_.clear();
  sealed_total_ = 0;
  cursor_ = nullptr;
  limit_ = nullptr;
}

}  // namespace store
}  // namespace lexiloom

#endif
