// The ordering twins' engine (see order.h).
//
// Records (pointer, length, position) of the elements that are not NA are distributed by
// their first byte in parallel (counts per part, then a stable scatter), and each first-byte
// bucket is then sorted on its own by an MSD radix sort from the second byte on, buckets
// handed to threads from a shared counter. Every step is stable, so equal strings keep
// their input order, as in base's radix sort, also when decreasing.
#include "twins/order.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "frame/threads.h"

namespace lexiloom {
namespace twins {

namespace {

struct Rec {
  const char* p;
  int32_t len;  // -1 for NA
  int32_t pos;
};

constexpr int kBuckets = 257;  // strings that end here, then one per byte value
constexpr std::size_t kSmall = 24;

// The bucket of a record at `depth`: 0 when the string has no byte there.
inline int bucket_of(const Rec& r, int32_t depth) {
  return r.len > depth ? static_cast<unsigned char>(r.p[depth]) + 1 : 0;
}

// The order of buckets: ascending puts strings that end first; decreasing reverses it.
inline int bucket_rank(int b, bool decreasing) { return decreasing ? kBuckets - 1 - b : b; }

// Compares two strings from `depth` on: negative, zero or positive as memcmp.
inline int compare_from(const Rec& a, const Rec& b, int32_t depth) {
  const int32_t la = a.len - depth;
  const int32_t lb = b.len - depth;
  const int32_t m = la < lb ? la : lb;
  if (m > 0) {
    const int c = std::memcmp(a.p + depth, b.p + depth, static_cast<std::size_t>(m));
    if (c != 0) return c;
  }
  return (la > lb) - (la < lb);
}

// The number of bytes from `depth` on that all n strings share.
int32_t shared_prefix(const Rec* v, std::size_t n, int32_t depth) {
  int32_t shared = v[0].len - depth;
  for (std::size_t i = 1; i < n && shared > 0; ++i) {
    const int32_t m = std::min(shared, v[i].len - depth);
    int32_t k = 0;
    while (k < m && v[i].p[depth + k] == v[0].p[depth + k]) ++k;
    shared = k;
  }
  return shared < 0 ? 0 : shared;
}

// Stable insertion sort of a small range.
void insertion_sort(Rec* a, std::size_t n, int32_t depth, bool decreasing) {
  for (std::size_t i = 1; i < n; ++i) {
    const Rec r = a[i];
    std::size_t j = i;
    while (j > 0) {
      const int c = compare_from(a[j - 1], r, depth);
      if (decreasing ? c >= 0 : c <= 0) break;
      a[j] = a[j - 1];
      --j;
    }
    a[j] = r;
  }
}

// Runs of equal strings found by a sort: (first record, count), relative to its range.
using Runs = std::vector<std::pair<std::size_t, std::size_t>>;

// Adds the runs of equal strings of a small sorted range.
void add_small_runs(const Rec* a, std::size_t lo, std::size_t n, int32_t depth, Runs* runs) {
  std::size_t first = 0;
  for (std::size_t i = 1; i <= n; ++i) {
    if (i < n && compare_from(a[lo + first], a[lo + i], depth) == 0) continue;
    if (i - first > 1) runs->emplace_back(lo + first, i - first);
    first = i;
  }
}

// Sorts a[0, n) of strings equal before `depth`, with tmp[0, n) as scratch, and adds the
// runs of equal strings to `runs`. An explicit stack instead of recursion: long shared
// prefixes must not deepen the C stack.
void radix_sort(Rec* a, Rec* tmp, std::size_t n, int32_t depth, bool decreasing, Runs* runs) {
  struct Range {
    std::size_t lo, n;
    int32_t depth;
  };
  std::vector<Range> stack{{0, n, depth}};
  std::array<std::size_t, kBuckets> count;
  while (!stack.empty()) {
    const Range r = stack.back();
    stack.pop_back();
    Rec* v = a + r.lo;
    if (r.n < kSmall) {
      insertion_sort(v, r.n, r.depth, decreasing);
      add_small_runs(a, r.lo, r.n, r.depth, runs);
      continue;
    }
    count.fill(0);
    for (std::size_t i = 0; i < r.n; ++i)
      ++count[static_cast<std::size_t>(bucket_of(v[i], r.depth))];
    if (count[0] == r.n) {  // all equal
      runs->emplace_back(r.lo, r.n);
      continue;
    }
    int only = -1;
    for (int b = 1; b < kBuckets; ++b) {
      if (count[static_cast<std::size_t>(b)] == r.n) only = b;
    }
    if (only > 0) {  // a shared byte: skip the whole shared prefix without moving anything
      stack.push_back({r.lo, r.n, r.depth + 1 + shared_prefix(v, r.n, r.depth + 1)});
      continue;
    }
    std::array<std::size_t, kBuckets> start;
    std::size_t at = 0;
    for (int k = 0; k < kBuckets; ++k) {
      const int b = bucket_rank(k, decreasing);
      start[static_cast<std::size_t>(b)] = at;
      at += count[static_cast<std::size_t>(b)];
    }
    Rec* t = tmp + r.lo;
    std::array<std::size_t, kBuckets> next = start;
    for (std::size_t i = 0; i < r.n; ++i)
      t[next[static_cast<std::size_t>(bucket_of(v[i], r.depth))]++] = v[i];
    std::memcpy(v, t, r.n * sizeof(Rec));
    if (count[0] > 1) runs->emplace_back(r.lo + start[0], count[0]);
    for (int b = 1; b < kBuckets; ++b) {
      const std::size_t c = count[static_cast<std::size_t>(b)];
      if (c > 1) stack.push_back({r.lo + start[static_cast<std::size_t>(b)], c, r.depth + 1});
    }
  }
}

}  // namespace

namespace {

// The first element (lowest position) that is not NA, per part of a scan.
struct FirstPresent {
  R_xlen_t pos = -1;
  bool native = false;
};

// Base's radix sort ranks distinct R strings, and strings with the same bytes but another
// encoding mark are distinct R strings: among equal bytes, the strings of each mark form a
// group, groups in the order they first appear (reversed when decreasing), each group in
// input order. Reorders a run of equal strings (in input order) so.
void group_by_mark(Rec* run, std::size_t n, const pages::large_vector<cetype_ext_t>& codes,
                   bool decreasing) {
  if (is_ascii(run[0].p, static_cast<std::size_t>(run[0].len))) return;
  std::vector<Enc> marks(n);
  std::vector<Enc> order;
  for (std::size_t i = 0; i < n; ++i) {
    marks[i] = encoding_of(run[i].p, run[i].len, codes[static_cast<std::size_t>(run[i].pos)]);
    if (std::find(order.begin(), order.end(), marks[i]) == order.end()) order.push_back(marks[i]);
  }
  if (order.size() < 2) return;
  if (decreasing) std::reverse(order.begin(), order.end());
  std::vector<Rec> grouped;
  grouped.reserve(n);
  for (Enc mark : order) {
    for (std::size_t i = 0; i < n; ++i) {
      if (marks[i] == mark) grouped.push_back(run[i]);
    }
  }
  std::copy(grouped.begin(), grouped.end(), run);
}

}  // namespace

Ordering::Ordering(Column& x, bool decreasing, int threads) {
  const R_xlen_t n = x.size();
  pages::large_vector<Rec> recs(static_cast<std::size_t>(n));
  pages::large_vector<cetype_ext_t> codes(static_cast<std::size_t>(n));
  std::vector<FirstPresent> first(static_cast<std::size_t>(threads));
  x.scan(threads, [&](int part, const Chunk& c) {
    FirstPresent& f = first[static_cast<std::size_t>(part)];
    for (R_xlen_t k = 0; k < c.n; ++k) {
      const bool na = view_is_na(c.ptr[k], c.len[k], c.code[k]);
      const R_xlen_t i = c.start + k;
      recs[static_cast<std::size_t>(i)] =
          Rec{c.ptr[k], na ? -1 : c.len[k], static_cast<int32_t>(i)};
      codes[static_cast<std::size_t>(i)] = c.code[k];
      if (!na && (f.pos < 0 || i < f.pos)) {
        f.pos = i;
        f.native = encoding_of(c.ptr[k], c.len[k], c.code[k]) == Enc::kNative;
      }
    }
  });
  // Input already in order (no NA, each string after the previous one, or before it when
  // decreasing; equal neighbours only in increasing order and with the same code): the
  // positions as they are, as base's sort also finds.
  std::atomic<bool> in_order{true};
  threads::run(threads, n, kMinPerWorker, [&](int, R_xlen_t start, R_xlen_t m) {
    for (R_xlen_t i = start; i < start + m && in_order.load(std::memory_order_relaxed); ++i) {
      const Rec& r = recs[static_cast<std::size_t>(i)];
      if (r.len < 0) {
        in_order = false;
      } else if (i > 0) {
        const Rec& prev = recs[static_cast<std::size_t>(i - 1)];
        const int c = prev.len < 0 ? 1 : compare_from(prev, r, 0);
        const bool ok = decreasing ? c > 0
                                   : (c < 0 || (c == 0 && codes[static_cast<std::size_t>(i - 1)] ==
                                                              codes[static_cast<std::size_t>(i)]));
        if (!ok) in_order = false;
      }
    }
  });
  FirstPresent head;
  for (const FirstPresent& f : first) {
    if (f.pos >= 0 && (head.pos < 0 || f.pos < head.pos)) head = f;
  }
  first_is_native_ = head.native;
  if (in_order) {
    sorted_.resize(static_cast<std::size_t>(n));
    for (R_xlen_t i = 0; i < n; ++i) sorted_[static_cast<std::size_t>(i)] = static_cast<int32_t>(i);
    return;
  }

  // Counts of first bytes (and NA, in the last slot) per contiguous part of the records.
  const int parts = threads::part_count(threads, n, kMinPerWorker);
  std::vector<std::array<std::size_t, kBuckets + 1>> counts(static_cast<std::size_t>(parts));
  threads::run(threads, n, kMinPerWorker, [&](int part, R_xlen_t start, R_xlen_t m) {
    auto& c = counts[static_cast<std::size_t>(part)];
    c.fill(0);
    for (R_xlen_t i = start; i < start + m; ++i) {
      const Rec& r = recs[static_cast<std::size_t>(i)];
      ++c[static_cast<std::size_t>(r.len < 0 ? kBuckets : bucket_of(r, 0))];
    }
  });
  // Where each part's records of each bucket go: buckets in rank order, NA at the end,
  // parts in order within a bucket.
  std::array<std::size_t, kBuckets + 1> bucket_start;
  std::array<std::size_t, kBuckets + 1> bucket_size;
  bucket_size.fill(0);
  for (const auto& c : counts) {
    for (int b = 0; b <= kBuckets; ++b)
      bucket_size[static_cast<std::size_t>(b)] += c[static_cast<std::size_t>(b)];
  }
  std::size_t at = 0;
  for (int k = 0; k < kBuckets; ++k) {
    const std::size_t b = static_cast<std::size_t>(bucket_rank(k, decreasing));
    bucket_start[b] = at;
    at += bucket_size[b];
  }
  bucket_start[kBuckets] = at;
  std::vector<std::array<std::size_t, kBuckets + 1>> next(static_cast<std::size_t>(parts));
  for (int p = 0; p < parts; ++p) {
    for (int b = 0; b <= kBuckets; ++b) {
      std::size_t offset = bucket_start[static_cast<std::size_t>(b)];
      for (int q = 0; q < p; ++q)
        offset += counts[static_cast<std::size_t>(q)][static_cast<std::size_t>(b)];
      next[static_cast<std::size_t>(p)][static_cast<std::size_t>(b)] = offset;
    }
  }
  pages::large_vector<Rec> tmp(static_cast<std::size_t>(n));
  threads::run(threads, n, kMinPerWorker, [&](int part, R_xlen_t start, R_xlen_t m) {
    auto& to = next[static_cast<std::size_t>(part)];
    for (R_xlen_t i = start; i < start + m; ++i) {
      const Rec& r = recs[static_cast<std::size_t>(i)];
      tmp[to[static_cast<std::size_t>(r.len < 0 ? kBuckets : bucket_of(r, 0))]++] = r;
    }
  });

  // Each bucket of strings sharing a first byte is sorted on its own.
  std::atomic<int> next_bucket{1};
  const int workers = std::min(parts, kBuckets - 1);
  threads::run_parts(std::max(workers, 1), [&](int) {
    Runs runs;
    for (int b = next_bucket++; b < kBuckets; b = next_bucket++) {
      const std::size_t size = bucket_size[static_cast<std::size_t>(b)];
      const std::size_t lo = bucket_start[static_cast<std::size_t>(b)];
      if (size < 2) continue;
      runs.clear();
      radix_sort(tmp.data() + lo, recs.data() + lo, size, 1, decreasing, &runs);
      for (const auto& run : runs)
        group_by_mark(tmp.data() + lo + run.first, run.second, codes, decreasing);
    }
  });

  na_count_ = static_cast<R_xlen_t>(bucket_size[kBuckets]);
  sorted_.resize(static_cast<std::size_t>(n - na_count_));
  for (std::size_t i = 0; i < sorted_.size(); ++i) sorted_[i] = tmp[i].pos;
  na_.resize(static_cast<std::size_t>(na_count_));
  for (std::size_t i = 0; i < na_.size(); ++i) na_[i] = tmp[sorted_.size() + i].pos;
}

R_xlen_t Ordering::result_size(NaPlacement na) const {
  return static_cast<R_xlen_t>(sorted_.size()) + (na == NaPlacement::kRemove ? 0 : na_count_);
}

void Ordering::write_positions(NaPlacement na, int* out) const {
  auto put = [&out](const pages::large_vector<int32_t>& v) {
    for (int32_t pos : v) *out++ = pos + 1;
  };
  if (na == NaPlacement::kFirst) put(na_);
  put(sorted_);
  if (na == NaPlacement::kLast) put(na_);
}

}  // namespace twins
}  // namespace lexiloom
