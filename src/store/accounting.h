// The account of native memory held by stores: slice blocks and record tables, whoever
// allocated them (a store handed over by another package is added when it is taken over).
//
// R's collector counts only R's own heap, so it never collects because of store memory.
// This account lets the charvec class ask for a collection when stores have grown enough
// since the last one (collection_due), and gives memory freed by stores back to the system
// when R is back at its top level and a large share of it lies free (at_top_level).
//
// Blocks are counted at the size the allocator gave them (block_size), which is known
// again when they are freed although a block does not record its size; record tables at
// 13 bytes per entry of capacity. Everything here runs on R's main thread: a builder filled
// on a worker thread keeps its own tally and enters the account when it is joined there.
//
// The account changes only through the named events below, all of them raised inside
// store/: a block made or freed, a record table or a builder's columns resized, a worker
// builder's blocks adopted, a store built elsewhere taken over.
#ifndef LEXILOOM_STORE_ACCOUNTING_H
#define LEXILOOM_STORE_ACCOUNTING_H

#include <cstdint>

namespace lexiloom {
namespace charvec {
struct Store;
}  // namespace charvec

namespace store_memory {

// Bytes the allocator holds for a block: its usable size, or 0 on a platform that cannot
// tell (then blocks are left out of the account at both ends, which keeps it balanced).
uint64_t block_size(const void* block);
// Bytes of a record table's three arrays for `capacity` entries.
constexpr uint64_t record_table_size(uint64_t capacity) {
  return capacity * (sizeof(const char*) + sizeof(int32_t) + 1);
}
// Bytes held by a store: its record table and every block of its chain.
uint64_t store_size(const charvec::Store& store);

// The events that change the account.
void block_allocated(const void* block);
void block_freed(const void* block);
// Blocks freed on worker threads, `bytes` as block_size counted them before they were freed.
void blocks_freed(uint64_t bytes);
// A record table or a builder's columns went from old_bytes to new_bytes.
void records_resized(uint64_t old_bytes, uint64_t new_bytes);
// Blocks filled by a worker's builder (`bytes` as block_size counts them) joined a builder
// of the main thread.
void blocks_adopted(uint64_t bytes);
// A store built by another package was taken over by a charvec.
void foreign_store_adopted(const charvec::Store& store);
// One of our stores leaves the account to be handed to the published wrap, which counts it
// again as it takes it over (or comes back when the wrap failed before taking it).
void store_handed_over(const charvec::Store& store);
void store_handed_back(const charvec::Store& store);

// A charvec took ownership of a store / freed it (the count of live store-backed charvecs).
void store_opened();
void store_closed();

// True when stores have grown by the collection threshold since the last collection.
bool collection_due();
// Brackets a collection asked for because of collection_due().
void collection_started();
void collection_finished();

// Called when R is back at its top level: gives free memory back to the system when the
// bytes held have fallen far enough below their peak since the last time, and the last
// time was long enough ago (store/accounting.cpp says how far and how long).
void at_top_level();
// Gives free memory back to the system now.
void release_now();

struct Snapshot {
  uint64_t bytes;        // held by stores now
  uint64_t stores;       // live store-backed charvecs
  uint64_t collect_at;   // bytes held at which the next collection is due
  uint64_t collections;  // collections asked for so far
  uint64_t trims;        // times free memory was given back
};
Snapshot snapshot();

}  // namespace store_memory
}  // namespace lexiloom

#endif
