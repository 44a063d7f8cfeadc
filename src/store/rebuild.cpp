// Compaction: a copy of a record table whose live bytes sit back to back in exactly sized
// slices, leaving behind every byte that no record refers to any more.
//
// Live strings are taken in element order in groups whose bytes total at most
// 4294967295; each group gets one slice of exactly its size. Dead records (and records
// with a negative length, which only a foreign store can hold) become the canonical NA.
#include <cstring>

#include "store/store.h"

namespace lexiloom {
namespace charvec_detail {
namespace {

using charvec::components::RecordTable;

constexpr uint64_t kMaxSliceBytes = 4294967295u;

// One group of consecutive positions [begin, end) whose live bytes total `bytes`.
struct Group {
  uint64_t begin;
  uint64_t end;
  uint64_t bytes;
};

// Extends a group from `begin` over dead records and over live records whose bytes still
// fit. A negative length, read as unsigned, never fits.
Group scan_group(const RecordTable& table, uint64_t begin) {
  Group group{begin, begin, 0};
  for (; group.end < table.length; ++group.end) {
    if (table.is_na(group.end)) continue;
    const uint64_t len = static_cast<uint32_t>(table.lengths[group.end]);
    const bool negative = table.lengths[group.end] < 0;
    if (negative || group.bytes + len > kMaxSliceBytes) break;
    group.bytes += len;
  }
  return group;
}

// Copies the group's live records into `dest` (a slice of exactly group.bytes bytes, or
// NULL when the group has no bytes), back to back in position order.
void copy_group(const RecordTable& table, const Group& group, char* dest, RecordTable& out) {
  for (uint64_t p = group.begin; p < group.end; ++p) {
    if (table.is_na(p)) continue;
    const int32_t len = table.lengths[p];
    if (len == 0) {
      out.set(p, charvec::components::empty_data(), 0, table.encodings[p]);
      continue;
    }
    std::memcpy(dest, table.ptrs[p], static_cast<std::size_t>(len));
    out.set(p, dest, len, table.encodings[p]);
    dest += len;
  }
}

}  // namespace

RebuiltStore rebuild_store(const RecordTable& table) {
  RebuiltStore result;
  result.records.fill_na(table.length);
  uint64_t begin = 0;
  while (begin < table.length) {
    const Group group = scan_group(table, begin);
    if (group.end == begin) {
      // The first record is live with a negative length: it stays NA.
      begin = group.end + 1;
      continue;
    }
    char* dest = nullptr;
    if (group.bytes > 0) {
      result.slices.head = charvec::components::new_block(group.bytes, result.slices.head);
      dest = charvec::components::block_payload(result.slices.head);
    }
    copy_group(table, group, dest, result.records);
    begin = group.end;
  }
  return result;
}

}  // namespace charvec_detail
}  // namespace lexiloom
