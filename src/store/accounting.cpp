// The store memory account, the collection rule and giving freed memory back.
//
// Collection rule: a collection is due when the bytes held by stores have grown by the
// threshold max(32 MiB, what survived the last collection) over their lowest point since
// that collection. Between two collections the stores may thus grow to about twice what
// survived the last one, as a heap that doubles before it collects: the cost of a
// collection is paid by at least as many bytes of new stores, and a workload whose stores
// never reach 32 MiB never causes one. The survivors are not lowered when stores are freed
// later (by collections R runs for itself, or materialization): a workload that frees its
// data and builds as much again, with no garbage in between, would otherwise pay for a
// useless collection every time.
//
// Giving memory back: glibc keeps freed blocks in the process (only free memory at the very
// top of its heap is released on its own), so after stores are freed the resident set
// stays where it was. malloc_trim(0) releases the free pages of every arena, R's as well
// as ours, but the next vector of that size then takes every page fresh from the kernel
// (about 2.7 ms per MiB on the machines measured): trimming after every drop made reading
// a column back 5-18 times slower than with trimming off. So memory is given back only
// when R is back at its top level (the end of a command at the prompt or of a line of a
// script, where the work that freed it is over), when the bytes held by stores stand both
// the trim amount and a quarter of their peak below that peak, and at most once per ten
// times the time faulting the last trim's pages back in would take. Nothing is given back
// inside a call: a loop that drops and makes vectors reuses what it freed. The trim amount
// is 64 MiB (what glibc itself may keep free at the top of its heap), or the trim threshold
// the process gave glibc (GLIBC_TUNABLES glibc.malloc.trim_threshold,
// MALLOC_TRIM_THRESHOLD_) when larger: a process that told its allocator to keep freed
// memory keeps it. release_now() gives everything back when the user asks.
#include "store/accounting.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

#if defined(__APPLE__)
#include <malloc/malloc.h>
#elif defined(_WIN32)
#include <malloc.h>
#elif defined(__linux__)
#include <malloc.h>
#define LEXILOOM_HAVE_USABLE_SIZE 1
#endif

#include "store/store.h"

namespace lexiloom {
namespace store_memory {
namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kCollectionFloor = 32 * kMiB;
constexpr uint64_t kDefaultTrimAmount = 64 * kMiB;
// Trims only when the bytes held have fallen by at least 1/kTrimShare of their peak.
constexpr uint64_t kTrimShare = 4;
// What faulting freed pages back in costs, and how many times that cost must pass before
// the next trim: trimming then takes at most about a tenth of the time.
constexpr double kRefaultSecondsPerMiB = 0.003;
constexpr double kTrimSpacing = 10;

struct Account {
  uint64_t bytes = 0;
  uint64_t stores = 0;
  uint64_t survivors = 0;  // bytes held after the last collection this account asked for
  uint64_t low = 0;        // fewest bytes held since then
  uint64_t peak = 0;       // most bytes held since the last trim
  uint64_t collections = 0;
  uint64_t trims = 0;
  double next_trim = 0;    // seconds on the steady clock before which no trim at the top level
  bool collecting = false;
};

Account account;

uint64_t threshold_of(uint64_t survivors) {
  return survivors > kCollectionFloor ? survivors : kCollectionFloor;
}

// The trim threshold given to glibc through the environment, or 0 when none was given.
uint64_t configured_trim_threshold() {
  const char* plain = std::getenv("MALLOC_TRIM_THRESHOLD_");
  if (plain != nullptr && *plain != '\0') return std::strtoull(plain, nullptr, 0);
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if (tunables == nullptr) return 0;
  static const char key[] = "glibc.malloc.trim_threshold=";
  const char* at = std::strstr(tunables, key);
  return at == nullptr ? 0 : std::strtoull(at + sizeof(key) - 1, nullptr, 0);
}

uint64_t trim_amount() {
  static const uint64_t amount = [] {
    const uint64_t configured = configured_trim_threshold();
    return configured > kDefaultTrimAmount ? configured : kDefaultTrimAmount;
  }();
  return amount;
}

double seconds_now() {
  using clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

// Gives every free page back; returns the bytes held by stores that had been freed since
// the last time (what the trim may have given back of ours).
uint64_t trim() {
  const uint64_t freed = account.peak - account.bytes;
#if defined(__GLIBC__)
  malloc_trim(0);
  ++account.trims;
#endif
  account.peak = account.bytes;
  return freed;
}

}  // namespace

uint64_t block_size(const void* block) {
#if defined(LEXILOOM_HAVE_USABLE_SIZE)
  return malloc_usable_size(const_cast<void*>(block));
#elif defined(__APPLE__)
  return malloc_size(block);
#elif defined(_WIN32)
  return _msize(const_cast<void*>(block));
#else
  (void)block;
  return 0;
#endif
}

uint64_t store_size(const charvec::Store& store) {
  uint64_t bytes = record_table_size(store.records.capacity);
  for (const charvec::components::SliceBlock* b = store.slices.head; b != nullptr; b = b->next) {
    bytes += block_size(b);
  }
  return bytes;
}

namespace {

void add(uint64_t bytes) {
  account.bytes += bytes;
  if (account.bytes > account.peak) account.peak = account.bytes;
}

void remove(uint64_t bytes) {
  // A foreign store changed behind the account's back could make it go below zero.
  account.bytes = bytes < account.bytes ? account.bytes - bytes : 0;
  if (account.bytes < account.low) account.low = account.bytes;
}

}  // namespace

void block_allocated(const void* block) { add(block_size(block)); }

void block_freed(const void* block) { remove(block_size(block)); }

void blocks_freed(uint64_t bytes) { remove(bytes); }

void records_resized(uint64_t old_bytes, uint64_t new_bytes) {
  if (new_bytes >= old_bytes) {
    add(new_bytes - old_bytes);
  } else {
    remove(old_bytes - new_bytes);
  }
}

void blocks_adopted(uint64_t bytes) { add(bytes); }

void foreign_store_adopted(const charvec::Store& store) { add(store_size(store)); }

void store_handed_over(const charvec::Store& store) { remove(store_size(store)); }

void store_handed_back(const charvec::Store& store) { add(store_size(store)); }

void store_opened() { ++account.stores; }

void store_closed() {
  if (account.stores > 0) --account.stores;
}

bool collection_due() {
  if (account.collecting) return false;  // a finalizer making a store during one
  return account.bytes - account.low >= threshold_of(account.survivors);
}

void collection_started() { account.collecting = true; }

void collection_finished() {
  account.collecting = false;
  account.survivors = account.bytes;
  account.low = account.bytes;
  ++account.collections;
}

bool trim_due() {
  const uint64_t freed = account.peak - account.bytes;
  return freed >= trim_amount() && freed >= account.peak / kTrimShare &&
         seconds_now() >= account.next_trim;
}

void at_top_level() {
  if (!trim_due()) return;
  const double refault_seconds = kRefaultSecondsPerMiB * static_cast<double>(trim()) / kMiB;
  account.next_trim = seconds_now() + kTrimSpacing * refault_seconds;
}

void release_now() { (void)trim(); }

Snapshot snapshot() {
  return Snapshot{account.bytes, account.stores, account.low + threshold_of(account.survivors),
                  account.collections, account.trims};
}

}  // namespace store_memory
}  // namespace lexiloom
