// The ordering twins' engine (see order.h).
//
// Each element that is not NA becomes a record of 16 bytes: eight bytes of the string, from
// the depth its group has reached, read big-endian into an integer key (zeros past the
// end), beside its length and position. A pass then sorts integers in a buffer that is read
// and written in order, and a string's bytes are read again only when its group is still
// tied on all eight: those records are refilled with the next eight. Each group starts at
// the first byte in which its keys differ, so a prefix that a group shares costs one pass
// over its keys, not one per byte; the keys begin after the bytes that every string shares.
//
// The first split, on all threads (counts per part, then a stable scatter), is by the first
// one or two bytes in which the strings differ; it sets NA apart and, of more than 2^20
// strings, keeps of each string only its position, in the result's own memory (of fewer it
// makes the records as it places them). Each of its buckets then gets records only when
// it is sorted: a large one (a share of the threads' work) gets records and
// scratch of its size and is split further on all threads; the others are sorted each on
// one thread, handed out largest first, with records and scratch of their own size. So
// besides the result the sort holds records for a part of the input at a time. The views
// come from a table of them, except for a charpack, whose payload's offsets and codes
// serve as that table.
// Input already in order is found before anything is made (from the views of a class
// that hands them to threads).
// Every step is stable, so equal strings keep their input order, as in base's radix sort,
// also when decreasing.
#include "twins/order.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "charpack/payload.h"
#include "frame/pages.h"
#include "frame/threads.h"

namespace lexiloom {
namespace twins {

namespace {

struct Rec {
  uint64_t key;  // bytes [depth, depth + 8) of the string, big-endian, zero-padded
  int32_t len;   // -1 for NA
  int32_t pos;
};

// What every step of a sort reads besides the records: the strings' bytes and codes by
// position, from tables of the views or straight from a charpack's payload, whose offsets
// and codes are such tables already.
struct Strings {
  const char* const* ptr;    // by position, unless from_pack
  const int32_t* len;        // by position, unless from_pack
  const cetype_ext_t* code;  // by position, unless from_pack
  bool from_pack;
  charpack_detail::PayloadView pack;
  bool decreasing;

  // The bytes of the string at pos (not NA); the address that locates them, to prefetch;
  // its code.
  const char* bytes(int32_t pos) const {
    if (!from_pack) return ptr[pos];
    return reinterpret_cast<const char*>(pack.bytes) +
           charpack_detail::element_start(pack, static_cast<uint64_t>(pos));
  }
  const void* locator(int32_t pos) const {
    if (!from_pack) return &ptr[pos];
    return charpack_detail::start_field(pack, static_cast<uint64_t>(pos));
  }
  int32_t length(int32_t pos) const {
    if (!from_pack) return len[pos];
    const uint64_t k = static_cast<uint64_t>(pos);
    return static_cast<int32_t>(charpack_detail::element_end(pack, k) -
                                charpack_detail::element_start(pack, k));
  }
  cetype_ext_t code_of(int32_t pos) const {
    return !from_pack ? code[pos]
                      : charpack_detail::element_code(pack, static_cast<uint64_t>(pos));
  }
};

constexpr int kByteBuckets = 256;
// Ranges below this size are sorted by insertion; larger ones are split by a byte, which
// costs less per record than insertion already at a dozen distinct keys.
constexpr std::size_t kSmall = 8;
// A string that ends in its key is of tail class len - depth (0 to 8); one that goes on is 9.
constexpr int kTailClasses = 10;

// Bytes [depth, depth + 8) of a string of `len` bytes as a big-endian integer, zeros past the
// end: integers compare as the bytes do.
inline uint64_t key_at(const char* p, int32_t len, int32_t depth) {
  const int32_t rest = len - depth;
  if (rest >= 8) {
    uint64_t word;
    std::memcpy(&word, p + depth, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return word;
#else
    return __builtin_bswap64(word);
#endif
  }
  uint64_t key = 0;
  for (int32_t i = 0; i < rest; ++i)
    key |= static_cast<uint64_t>(static_cast<unsigned char>(p[depth + i])) << (56 - 8 * i);
  return key;
}

inline int tail_class(const Rec& r, int32_t depth) { return std::min(r.len - depth, 9); }

// The order of buckets: decreasing reverses the byte values (and the tail classes).
inline int bucket_rank(int b, int buckets, bool decreasing) {
  return decreasing ? buckets - 1 - b : b;
}

// The starts of `buckets` buckets of the given counts, laid out in rank order from 0.
void bucket_starts(const std::size_t* count, int buckets, bool decreasing, std::size_t* start) {
  std::size_t at = 0;
  for (int k = 0; k < buckets; ++k) {
    const std::size_t b = static_cast<std::size_t>(bucket_rank(k, buckets, decreasing));
    start[b] = at;
    at += count[b];
  }
}

// The shift that brings the first byte in which keys differ (diff, their XOR) to the bottom.
inline int split_shift(uint64_t diff) { return 56 - (__builtin_clzll(diff) & ~7); }

inline std::size_t byte_of(uint64_t key, int shift) {
  return static_cast<std::size_t>((key >> shift) & 0xff);
}

// Compares two strings equal before `depth` from there on, as memcmp.
inline int compare_from(const Rec& a, const Rec& b, int32_t depth, const Strings& s) {
  if (a.key != b.key) return a.key < b.key ? -1 : 1;
  const int32_t la = a.len - depth;
  const int32_t lb = b.len - depth;
  const int32_t m = std::min(la, lb);
  if (m > 8) {
    const int c = std::memcmp(s.bytes(a.pos) + depth + 8, s.bytes(b.pos) + depth + 8,
                              static_cast<std::size_t>(m - 8));
    if (c != 0) return c;
  }
  return (la > lb) - (la < lb);
}

// Stable insertion sort of a small range.
void insertion_sort(Rec* a, std::size_t n, int32_t depth, const Strings& s) {
  for (std::size_t i = 1; i < n; ++i) {
    const Rec r = a[i];
    std::size_t j = i;
    while (j > 0) {
      const int c = compare_from(a[j - 1], r, depth, s);
      if (s.decreasing ? c >= 0 : c <= 0) break;
      a[j] = a[j - 1];
      --j;
    }
    a[j] = r;
  }
}

// Runs of equal strings found by a sort: (first record, count), relative to its range.
using Runs = std::vector<std::pair<std::size_t, std::size_t>>;

// Adds the runs of equal strings of a small sorted range.
void add_small_runs(const Rec* a, std::size_t lo, std::size_t n, int32_t depth, const Strings& s,
                    Runs* runs) {
  std::size_t first = 0;
  for (std::size_t i = 1; i <= n; ++i) {
    if (i < n && compare_from(a[lo + first], a[lo + i], depth, s) == 0) continue;
    if (i - first > 1) runs->emplace_back(lo + first, i - first);
    first = i;
  }
}

// Records in sorted order point at strings all over memory: the loads of a record's
// pointer and then of its bytes are started this many records ahead.
constexpr std::size_t kPointerAhead = 32;
constexpr std::size_t kBytesAhead = 16;

void refill(Rec* v, std::size_t n, int32_t depth, const Strings& s) {
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kPointerAhead < n) __builtin_prefetch(s.locator(v[i + kPointerAhead].pos));
    if (i + kBytesAhead < n) __builtin_prefetch(s.bytes(v[i + kBytesAhead].pos) + depth);
    v[i].key = key_at(s.bytes(v[i].pos), v[i].len, depth);
  }
}

// Makes the records of the strings at positions pos[0, n) (none NA), keys from depth.
void fill_records(Rec* v, const int* pos, std::size_t n, int32_t depth, const Strings& s) {
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kPointerAhead < n) __builtin_prefetch(s.locator(pos[i + kPointerAhead]));
    if (i + kBytesAhead < n) __builtin_prefetch(s.bytes(pos[i + kBytesAhead]) + depth);
    const int32_t len = s.length(pos[i]);
    v[i] = Rec{key_at(s.bytes(pos[i]), len, depth), len, pos[i]};
  }
}

struct Range {
  std::size_t lo, n;
  int32_t depth;
};

// A range whose keys are all equal: the strings that end in them (shorter first) are equal
// within each length and form runs; the others are refilled from depth + 8 and pushed.
void split_tied(Rec* a, Rec* tmp, const Range& r, const Strings& s, std::vector<Range>* stack,
                Runs* runs) {
  Rec* v = a + r.lo;
  std::array<std::size_t, kTailClasses> count{};
  for (std::size_t i = 0; i < r.n; ++i) ++count[static_cast<std::size_t>(tail_class(v[i], r.depth))];
  std::size_t go_on = r.lo;
  if (count[kTailClasses - 1] != r.n) {
    std::array<std::size_t, kTailClasses> start;
    bucket_starts(count.data(), kTailClasses, s.decreasing, start.data());
    auto next = start;
    Rec* t = tmp + r.lo;
    for (std::size_t i = 0; i < r.n; ++i)
      t[next[static_cast<std::size_t>(tail_class(v[i], r.depth))]++] = v[i];
    std::memcpy(v, t, r.n * sizeof(Rec));
    for (int c = 0; c + 1 < kTailClasses; ++c) {
      if (count[static_cast<std::size_t>(c)] > 1)
        runs->emplace_back(r.lo + start[static_cast<std::size_t>(c)], count[static_cast<std::size_t>(c)]);
    }
    go_on = r.lo + start[kTailClasses - 1];
  }
  const std::size_t longer = count[kTailClasses - 1];
  if (longer < 2) return;
  refill(a + go_on, longer, r.depth + 8, s);
  stack->push_back({go_on, longer, r.depth + 8});
}

// Splits a range stably by the byte at `shift` of its keys and pushes the buckets of more
// than one record. Only the bytes between the lowest and the highest present are visited:
// a range of a hundred records seldom holds more than a few byte values.
void split_byte(Rec* a, Rec* tmp, const Range& r, int shift, const Strings& s,
                std::vector<Range>* stack) {
  Rec* v = a + r.lo;
  std::array<std::size_t, kByteBuckets> count{};
  std::size_t low = kByteBuckets, high = 0;
  for (std::size_t i = 0; i < r.n; ++i) {
    const std::size_t b = byte_of(v[i].key, shift);
    ++count[b];
    low = std::min(low, b);
    high = std::max(high, b);
  }
  std::array<std::size_t, kByteBuckets> next;
  std::size_t at = 0;
  for (std::size_t k = low; k <= high; ++k) {
    const std::size_t b = s.decreasing ? low + high - k : k;
    next[b] = at;
    at += count[b];
  }
  Rec* t = tmp + r.lo;
  for (std::size_t i = 0; i < r.n; ++i) t[next[byte_of(v[i].key, shift)]++] = v[i];
  std::memcpy(v, t, r.n * sizeof(Rec));
  for (std::size_t b = low; b <= high; ++b) {  // next[b] is now where bucket b ends
    if (count[b] > 1) stack->push_back({r.lo + next[b] - count[b], count[b], r.depth});
  }
}

// Sorts a[0, n) of strings equal before `depth`, keys filled from there, with tmp[0, n) as
// scratch, and adds the runs of equal strings to `runs`. An explicit stack instead of
// recursion: long shared prefixes must not deepen the C stack.
void sort_range(Rec* a, Rec* tmp, std::size_t n, int32_t depth, const Strings& s, Runs* runs) {
  std::vector<Range> stack{{0, n, depth}};
  while (!stack.empty()) {
    const Range r = stack.back();
    stack.pop_back();
    Rec* v = a + r.lo;
    if (r.n < kSmall) {
      insertion_sort(v, r.n, r.depth, s);
      add_small_runs(a, r.lo, r.n, r.depth, s, runs);
      continue;
    }
    uint64_t diff = 0;
    for (std::size_t i = 1; i < r.n; ++i) diff |= v[i].key ^ v[0].key;
    if (diff == 0) {
      split_tied(a, tmp, r, s, &stack, runs);
      continue;
    }
    split_byte(a, tmp, r, split_shift(diff), s, &stack);
  }
}

// Base's radix sort ranks distinct R strings, and strings with the same bytes but another
// encoding mark are distinct R strings: among equal bytes, the strings of each mark form a
// group, groups in the order they first appear (reversed when decreasing), each group in
// input order. Reorders a run of equal strings (in input order) so.
void group_by_mark(Rec* run, std::size_t n, const Strings& s) {
  if (is_ascii(s.bytes(run[0].pos), static_cast<std::size_t>(run[0].len))) return;
  std::vector<Enc> marks(n);
  std::vector<Enc> order;
  for (std::size_t i = 0; i < n; ++i) {
    marks[i] = encoding_of(s.bytes(run[i].pos), run[i].len, s.code_of(run[i].pos));
    if (std::find(order.begin(), order.end(), marks[i]) == order.end()) order.push_back(marks[i]);
  }
  if (order.size() < 2) return;
  if (s.decreasing) std::reverse(order.begin(), order.end());
  std::vector<Rec> grouped;
  grouped.reserve(n);
  for (Enc mark : order) {
    for (std::size_t i = 0; i < n; ++i) {
      if (marks[i] == mark) grouped.push_back(run[i]);
    }
  }
  std::copy(grouped.begin(), grouped.end(), run);
}


// The steps that use every thread: a range is split by one or two bytes of its keys with
// counts per part and a stable scatter; what remains is sorted by sort_range, one range
// per thread.

// The digit a parallel split sorts by: one byte, or two for a range of at least
// kWideSplit records, where one pass in place of two saves more than 65,536 buckets cost.
struct Digit {
  int shift;
  int buckets;  // 256 or 65,536; NA records go to the bucket after them
};
constexpr std::size_t kWideSplit = std::size_t{1} << 19;
// The most strings whose records the first split makes; of more it keeps their positions.
constexpr std::size_t kRecordsInFirstSplit = std::size_t{1} << 20;

// The digit at the first byte in which keys differ (diff, their XOR; zero when they do not).
Digit split_digit(uint64_t diff, std::size_t n) {
  if (diff == 0) return {0, kByteBuckets};
  const int shift = split_shift(diff);
  if (n >= kWideSplit && shift >= 8) return {shift - 8, kByteBuckets * kByteBuckets};
  return {shift, kByteBuckets};
}

inline std::size_t bucket_of(const Rec& r, const Digit& d) {
  return r.len < 0 ? static_cast<std::size_t>(d.buckets)
                   : static_cast<std::size_t>((r.key >> d.shift) & static_cast<uint64_t>(d.buckets - 1));
}

// Where each bucket of a split begins and how many records it holds; NA last.
struct Split {
  std::vector<std::size_t> start;
  std::vector<std::size_t> size;
};

// Splits records 0, ..., n - 1 stably by a digit of the keys into slots 0, ..., n - 1:
// buckets in rank order, NA records last; place(slot, record) puts a record there.
// records(start, m, buf) gives records [start, start + m) (m at most kChunkSize), made in
// buf or where they already are; it is asked twice for each record, once to count and
// once to place it, so that the first split can make its records from the views instead of
// reading them from a buffer of them.
template <class Records, class Place>
Split split_parallel(Records records, Place place, std::size_t n, const Digit& d,
                     bool decreasing, int threads) {
  const R_xlen_t count = static_cast<R_xlen_t>(n);
  const int parts = threads::part_count(threads, count, kMinPerWorker);
  const std::size_t slots = static_cast<std::size_t>(d.buckets) + 1;
  std::vector<std::vector<std::size_t>> counts(static_cast<std::size_t>(parts));
  threads::run(threads, count, kMinPerWorker, [&](int part, R_xlen_t start, R_xlen_t m) {
    std::vector<std::size_t>& c = counts[static_cast<std::size_t>(part)];
    c.assign(slots, 0);
    Rec buf[kChunkSize];
    for (R_xlen_t done = 0; done < m; done += kChunkSize) {
      const R_xlen_t k = std::min(kChunkSize, m - done);
      const Rec* r = records(start + done, k, buf);
      for (R_xlen_t i = 0; i < k; ++i) ++c[bucket_of(r[i], d)];
    }
  });
  Split split{std::vector<std::size_t>(slots), std::vector<std::size_t>(slots, 0)};
  for (const auto& c : counts) {
    for (std::size_t b = 0; b < slots; ++b) split.size[b] += c[b];
  }
  bucket_starts(split.size.data(), d.buckets, decreasing, split.start.data());
  split.start[slots - 1] = n - split.size[slots - 1];
  // Each part's records of a bucket go after those of the parts before it; counts[p]
  // becomes where they go.
  std::vector<std::size_t> at = split.start;
  for (auto& c : counts) {
    for (std::size_t b = 0; b < slots; ++b) {
      const std::size_t here = c[b];
      c[b] = at[b];
      at[b] += here;
    }
  }
  threads::run(threads, count, kMinPerWorker, [&](int part, R_xlen_t start, R_xlen_t m) {
    std::vector<std::size_t>& to_at = counts[static_cast<std::size_t>(part)];
    Rec buf[kChunkSize];
    for (R_xlen_t done = 0; done < m; done += kChunkSize) {
      const R_xlen_t k = std::min(kChunkSize, m - done);
      const Rec* r = records(start + done, k, buf);
      for (R_xlen_t i = 0; i < k; ++i) place(to_at[bucket_of(r[i], d)]++, r[i]);
    }
  });
  return split;
}

// How the keys of a range differ (the OR of their XORs with one of them), its shortest
// string and its NA records, which are otherwise left out.
struct Spread {
  uint64_t diff = 0;
  int32_t min_len = INT32_MAX;
  std::size_t na = 0;
  bool any = false;   // a record that is not NA
  uint64_t ref = 0;   // the key of the first such record
  void add(uint64_t key, int32_t len) {
    if (!any) ref = key, any = true;
    diff |= key ^ ref;
    min_len = std::min(min_len, len);
  }
  // Adds the spread of other records.
  void merge(const Spread& other) {
    na += other.na;
    if (!other.any) return;
    add(other.ref, other.min_len);
    diff |= other.diff;
  }
};

// The spread of a[0, n), on every thread, after fill(start, m) on each part of it: the
// keys can be read again in the same pass.
template <class Fill>
Spread spread_parallel(Rec* a, std::size_t n, int threads, Fill fill) {
  const R_xlen_t count = static_cast<R_xlen_t>(n);
  std::vector<Spread> parts(
      static_cast<std::size_t>(threads::part_count(threads, count, kMinPerWorker)));
  threads::run(threads, count, kMinPerWorker, [&](int part, R_xlen_t start, R_xlen_t m) {
    fill(start, m);
    Spread& sp = parts[static_cast<std::size_t>(part)];
    for (R_xlen_t i = start; i < start + m; ++i) {
      if (a[i].len < 0) {
        ++sp.na;
      } else {
        sp.add(a[i].key, a[i].len);
      }
    }
  });
  Spread all;
  for (const Spread& sp : parts) all.merge(sp);
  return all;
}

// The views of the column in input order: pointer, length (-1 for NA) and code.
struct Views {
  pages::large_vector<const char*> ptr;
  pages::large_vector<int32_t> len;
  pages::large_vector<cetype_ext_t> code;
};

// The first element (lowest position) that is not NA, per part of a scan.
struct FirstPresent {
  R_xlen_t pos = -1;
  bool native = false;
};

// One element's view.
struct View {
  const char* ptr;
  int len;
  cetype_ext_t code;
};

// Whether b may follow a in input already in order (neither NA): after a, or before it when
// decreasing; equal neighbours only in increasing order and with the same code. Base's sort
// also finds such input and gives the positions as they are.
inline bool may_follow(const View& a, const View& b, bool decreasing) {
  const int m = std::min(a.len, b.len);
  int c = m > 0 ? std::memcmp(a.ptr, b.ptr, static_cast<std::size_t>(m)) : 0;
  if (c == 0) c = (a.len > b.len) - (a.len < b.len);
  return decreasing ? c > 0 : (c < 0 || (c == 0 && a.code == b.code));
}

// Whether the views are in order: no NA, and each may follow the one before it.
bool in_order(const Views& v, bool decreasing, int threads) {
  auto view = [&v](std::size_t k) { return View{v.ptr[k], v.len[k], v.code[k]}; };
  std::atomic<bool> ordered{true};
  threads::run(threads, static_cast<R_xlen_t>(v.len.size()), kMinPerWorker,
               [&](int, R_xlen_t start, R_xlen_t m) {
    for (R_xlen_t i = start; i < start + m && ordered.load(std::memory_order_relaxed); ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      if (v.len[k] < 0) {
        ordered = false;
      } else if (k > 0 && v.len[k - 1] >= 0) {  // an NA before k is found at its own index
        if (!may_follow(view(k - 1), view(k), decreasing)) ordered = false;
      }
    }
  });
  return ordered;
}

// in_order() of a direct column straight from its views, keeping none of them: sorted
// input, the common case of a column read back in order, is then answered with no table
// of views, and other input is usually told apart within a chunk of each part.
// *first_native is set when ordered.
bool direct_in_order(const Column& x, bool decreasing, int threads, bool* first_native) {
  const R_xlen_t n = x.size();
  const int parts = threads::part_count(threads, n, kMinPerWorker);
  std::vector<View> first(static_cast<std::size_t>(parts)), last(static_cast<std::size_t>(parts));
  std::atomic<bool> ordered{true};
  threads::run(threads, n, kMinPerWorker, [&](int part, R_xlen_t start, R_xlen_t m) {
    const char* ptr[kChunkSize];
    int len[kChunkSize];
    cetype_ext_t code[kChunkSize];
    View prev{nullptr, 0, 0};
    for (R_xlen_t done = 0; done < m && ordered.load(std::memory_order_relaxed);
         done += kChunkSize) {
      const R_xlen_t k = std::min(kChunkSize, m - done);
      x.views(start + done, k, ptr, len, code);
      for (R_xlen_t i = 0; i < k; ++i) {
        const View v{ptr[i], len[i], code[i]};
        if (view_is_na(v.ptr, v.len, v.code)) {
          ordered = false;
          return;
        }
        if (done == 0 && i == 0) {
          first[static_cast<std::size_t>(part)] = v;
        } else if (!may_follow(prev, v, decreasing)) {
          ordered = false;
          return;
        }
        prev = v;
      }
    }
    last[static_cast<std::size_t>(part)] = prev;
  });
  if (!ordered) return false;
  for (int p = 1; p < parts; ++p) {
    const std::size_t k = static_cast<std::size_t>(p);
    if (!may_follow(last[k - 1], first[k], decreasing)) return false;
  }
  *first_native = n > 0 && encoding_of(first[0].ptr, first[0].len, first[0].code) == Enc::kNative;
  return true;
}

// Writes the 1-based positions of records v[0, n) into out and, unless lengths is null,
// their strings' byte lengths into lengths.
void emit_records(const Rec* v, std::size_t n, int* out, int* lengths) {
  for (std::size_t i = 0; i < n; ++i) out[i] = v[i].pos + 1;
  if (lengths != nullptr) {
    for (std::size_t i = 0; i < n; ++i) lengths[i] = v[i].len;
  }
}

// Sorts records v[0, n) of strings equal before depth on one thread, with scratch[0, n),
// equal strings grouped by mark as base's sort ranks them.
void sort_block(Rec* v, Rec* scratch, std::size_t n, int32_t depth, const Strings& s, Runs* runs) {
  runs->clear();
  sort_range(v, scratch, n, depth, s, runs);
  for (const auto& run : *runs) group_by_mark(v + run.first, run.second, s);
}

// Records [lo, lo + n) still to sort, in the records' buffer or (in_tmp) in its scratch.
struct Block {
  bool in_tmp;
  std::size_t lo, n;
  int32_t depth;
};

// What a thread keeps from one block it sorts alone to the next: records and scratch,
// grown to the largest block it has had (the first, as blocks go largest first).
struct SortWork {
  Runs runs;
  pages::large_vector<Rec> recs, scratch;
};

// Runs sort(block, work) for each block on up to `threads` threads, each taking the next
// block, largest first.
template <class Sort>
void sort_largest_first(std::vector<Block>* blocks, int threads, Sort sort) {
  if (blocks->empty()) return;
  std::sort(blocks->begin(), blocks->end(),
            [](const Block& x, const Block& y) { return x.n > y.n; });
  std::atomic<std::size_t> next{0};
  threads::run_parts(static_cast<int>(std::min<std::size_t>(threads, blocks->size())), [&](int) {
    SortWork work;
    for (std::size_t t = next++; t < blocks->size(); t = next++) sort((*blocks)[t], &work);
  });
}

// Sorts blocks of records into positions: a block holding more than a thread's share is
// split on every thread until its parts do not; the rest are sorted one per thread, each
// with scratch of its own size. A buffer of scratch as large as all the records is made
// only when a block is split on every thread.
class BlockSorter {
 public:
  // Writes the sorted records' 1-based positions into out and, unless lengths is null,
  // their strings' byte lengths into lengths.
  BlockSorter(const Strings& s, int threads, Rec* recs, std::size_t total, int* out,
              int* lengths)
      : s_(s), threads_(threads), recs_(recs), total_(total), out_(out),
        lengths_(lengths),
        big_(std::max<std::size_t>(total / (2 * static_cast<std::size_t>(threads)),
                                   4 * static_cast<std::size_t>(kMinPerWorker))) {}

  void add(const Block& b) {
    if (b.n == 1) {
      emit(buffer(b.in_tmp) + b.lo, b.lo, 1);
    } else if (threads_ > 1 && b.n >= big_) {
      pending_.push_back(b);
    } else if (b.n > 1) {
      tasks_.push_back(b);
    }
  }
  // Adds the byte buckets of a split whose records now lie in the buffer `in_tmp` names.
  void add_buckets(bool in_tmp, int32_t depth, std::size_t lo, const Split& split) {
    for (std::size_t k = 0; k + 1 < split.size.size(); ++k) {
      if (split.size[k] > 0) add({in_tmp, lo + split.start[k], split.size[k], depth});
    }
  }
  void run() {
    split_pending();
    sort_tasks();
  }

 private:
  Rec* buffer(bool in_tmp) {
    if (!in_tmp) return recs_;
    if (tmp_.empty()) tmp_.resize(total_);
    return tmp_.data();
  }
  void emit(const Rec* v, std::size_t lo, std::size_t n) const {
    emit_records(v, n, out_ + lo, lengths_ == nullptr ? nullptr : lengths_ + lo);
  }
  void split_pending() {
    while (!pending_.empty()) {
      Block b = pending_.back();
      pending_.pop_back();
      bool refill_keys = false;
      for (;;) {
        Rec* v = buffer(b.in_tmp) + b.lo;
        const Spread sp = spread_parallel(v, b.n, threads_, [&](R_xlen_t start, R_xlen_t m) {
          if (refill_keys) refill(v + start, static_cast<std::size_t>(m), b.depth, s_);
        });
        if (sp.diff != 0) {
          Rec* to = buffer(!b.in_tmp) + b.lo;
          const Split split = split_parallel(
              [v](R_xlen_t start, R_xlen_t, Rec*) -> const Rec* { return v + start; },
              [to](std::size_t at, const Rec& r) { to[at] = r; }, b.n,
              split_digit(sp.diff, b.n), s_.decreasing, threads_);
          add_buckets(!b.in_tmp, b.depth, b.lo, split);
        } else if (sp.min_len - b.depth > 8) {  // all tied and all go on
          b.depth += 8;
          refill_keys = true;
          continue;
        } else {
          tasks_.push_back(b);
        }
        break;
      }
    }
  }
  void sort_tasks() {
    // Workers read the buffers only; the scratch buffer, if any, exists by now.
    Rec* const in_recs = recs_;
    Rec* const in_tmp = tmp_.empty() ? nullptr : tmp_.data();
    sort_largest_first(&tasks_, threads_, [&](const Block& b, SortWork* work) {
      Rec* v = (b.in_tmp ? in_tmp : in_recs) + b.lo;
      if (work->scratch.size() < b.n) work->scratch.resize(b.n);
      sort_block(v, work->scratch.data(), b.n, b.depth, s_, &work->runs);
      emit(v, b.lo, b.n);
    });
  }

  const Strings& s_;
  const int threads_;
  Rec* const recs_;
  const std::size_t total_;
  int* const out_;
  int* const lengths_;
  const std::size_t big_;
  pages::large_vector<Rec> tmp_;
  std::vector<Block> pending_;
  std::vector<Block> tasks_;
};

// Sorts the buckets of the first split, whose strings' 0-based positions it left in
// out[0, present) (bucket k at split.start[k], of split.size[k]; the NA slot is not one of
// them), and writes their 1-based positions and lengths in order there. The records of a
// bucket are made only when it is sorted: a bucket of a sixteenth of the input or more (of
// 65,536 at least) gets records and scratch of its size and is sorted on every thread; the
// smaller ones are sorted one per thread, largest first, each thread with records and
// scratch of its largest. Besides the result the sort so holds records for a share of the
// input at a time, not for all of it.
void sort_buckets(const Strings& s, int threads, const Split& split, std::size_t present,
                  int32_t depth, int* out, int* lengths) {
  const std::size_t big =
      threads > 1 ? std::max<std::size_t>(present / (8 * static_cast<std::size_t>(threads)),
                                          4 * static_cast<std::size_t>(kMinPerWorker))
                  : SIZE_MAX;
  std::vector<Block> large, small;
  for (std::size_t k = 0; k + 1 < split.size.size(); ++k) {
    const Block b{false, split.start[k], split.size[k], depth};
    if (b.n == 1) {
      if (lengths != nullptr) lengths[b.lo] = s.length(out[b.lo]);
      out[b.lo] += 1;
    } else if (b.n >= big) {
      large.push_back(b);
    } else if (b.n > 1) {
      small.push_back(b);
    }
  }
  for (const Block& b : large) {
    pages::large_vector<Rec> recs(b.n);
    threads::run(threads, static_cast<R_xlen_t>(b.n), kMinPerWorker,
                 [&](int, R_xlen_t start, R_xlen_t m) {
      fill_records(recs.data() + start, out + b.lo + start, static_cast<std::size_t>(m), depth, s);
    });
    BlockSorter sorter(s, threads, recs.data(), b.n, out + b.lo,
                       lengths == nullptr ? nullptr : lengths + b.lo);
    sorter.add({false, 0, b.n, depth});
    sorter.run();
  }
  sort_largest_first(&small, threads, [&](const Block& b, SortWork* work) {
    if (work->recs.size() < b.n) {
      work->recs.resize(b.n);
      work->scratch.resize(b.n);
    }
    Rec* v = work->recs.data();
    fill_records(v, out + b.lo, b.n, depth, s);
    sort_block(v, work->scratch.data(), b.n, depth, s, &work->runs);
    emit_records(v, b.n, out + b.lo, lengths == nullptr ? nullptr : lengths + b.lo);
  });
}

}  // namespace

OrderOutcome order_column(Column& x, bool decreasing, NaPlacement na, bool refuse_native,
                          int threads, int* positions, int* lengths, const void* payload) {
  const R_xlen_t n = x.size();
  OrderOutcome outcome;
  auto in_input_order = [&] {
    for (R_xlen_t i = 0; i < n; ++i) positions[i] = static_cast<int>(i + 1);
  };
  if (x.direct() && direct_in_order(x, decreasing, threads, &outcome.first_is_native)) {
    if (!(refuse_native && outcome.first_is_native)) in_input_order();
    return outcome;
  }
  // A charpack's strings are found from its payload wherever the sort needs them; of
  // another column the views are kept in tables, read once.
  const bool tables = payload == nullptr;
  Views views;
  if (tables) {
    views.ptr.resize(static_cast<std::size_t>(n));
    views.len.resize(static_cast<std::size_t>(n));
    views.code.resize(static_cast<std::size_t>(n));
  }
  // The scan also finds how the first eight bytes of the strings differ (see below).
  std::vector<FirstPresent> first(static_cast<std::size_t>(threads));
  std::vector<Spread> spreads(static_cast<std::size_t>(threads));
  x.scan(threads, [&](int part, const Chunk& c) {
    FirstPresent& f = first[static_cast<std::size_t>(part)];
    Spread& sp = spreads[static_cast<std::size_t>(part)];
    for (R_xlen_t k = 0; k < c.n; ++k) {
      const bool is_na = view_is_na(c.ptr[k], c.len[k], c.code[k]);
      if (tables) {
        const std::size_t i = static_cast<std::size_t>(c.start + k);
        views.ptr[i] = c.ptr[k];
        views.len[i] = is_na ? -1 : c.len[k];
        views.code[i] = c.code[k];
      }
      if (is_na) {
        ++sp.na;
        continue;
      }
      sp.add(key_at(c.ptr[k], c.len[k], 0), c.len[k]);
      if (f.pos < 0 || c.start + k < f.pos) {
        f.pos = c.start + k;
        f.native = encoding_of(c.ptr[k], c.len[k], c.code[k]) == Enc::kNative;
      }
    }
  });
  FirstPresent head;
  for (const FirstPresent& f : first) {
    if (f.pos >= 0 && (head.pos < 0 || f.pos < head.pos)) head = f;
  }
  Spread spread;
  for (const Spread& sp : spreads) spread.merge(sp);
  outcome.first_is_native = head.native;
  outcome.na_count = static_cast<R_xlen_t>(spread.na);
  if (refuse_native && head.native) return outcome;
  if (!x.direct() && in_order(views, decreasing, threads)) {
    in_input_order();
    return outcome;
  }

  // The first bytes that every string shares (a column of codes or numbers with one
  // prefix): the keys start after them instead, so that the splits spend all eight bytes
  // of a key on bytes that differ and no group is refilled from the strings, out of order,
  // only because of that prefix. No string is shorter than a prefix they all share, so the
  // depth holds for every record. After the prefix the first byte differs (or a string
  // ends there), and the first split is by that byte (and the next).
  int32_t depth = 0;
  Digit digit = split_digit(0, static_cast<std::size_t>(n));
  if (spread.diff != 0) {
    depth = std::min<int32_t>(__builtin_clzll(spread.diff) / 8, spread.min_len);
    digit = split_digit(uint64_t{0xff} << 56, static_cast<std::size_t>(n));
  }
  // The first split makes the records from the views as it places them. It keeps the
  // records, or only the strings' positions (below), in their buckets; the positions of NA
  // (last, in input order) go where base places them.
  const std::size_t present = static_cast<std::size_t>(n - outcome.na_count);
  auto from_tables = [&views, depth](R_xlen_t start, R_xlen_t m, Rec* buf) -> const Rec* {
    for (R_xlen_t i = 0; i < m; ++i) {
      const std::size_t k = static_cast<std::size_t>(start + i);
      const int32_t len = views.len[k];
      buf[i] = Rec{len < 0 ? 0 : key_at(views.ptr[k], len, depth), len,
                   static_cast<int32_t>(start + i)};
    }
    return buf;
  };
  // A charpack's NA is the element whose code says so (it holds no bytes).
  const charpack_detail::PayloadView pack =
      tables ? charpack_detail::PayloadView{} : charpack_detail::payload_view(payload);
  auto from_pack = [&pack, depth](R_xlen_t start, R_xlen_t m, Rec* buf) -> const Rec* {
    const char* bytes = reinterpret_cast<const char*>(pack.bytes);
    uint64_t at = charpack_detail::element_start(pack, static_cast<uint64_t>(start));
    for (R_xlen_t i = 0; i < m; ++i) {
      const uint64_t k = static_cast<uint64_t>(start + i);
      const uint64_t end = charpack_detail::element_end(pack, k);
      const int32_t len = static_cast<int32_t>(end - at);
      const bool is_na = len == 0 && charpack_detail::element_code(pack, k) == kCodeNA;
      buf[i] = Rec{is_na ? 0 : key_at(bytes + at, len, depth), is_na ? -1 : len,
                   static_cast<int32_t>(k)};
      at = end;
    }
    return buf;
  };
  const bool na_first = na == NaPlacement::kFirst;
  int* const sorted_out = positions + (na_first ? outcome.na_count : 0);
  int* const sorted_lengths = lengths == nullptr ? nullptr : lengths + (sorted_out - positions);
  int* const na_out = na == NaPlacement::kRemove
                          ? nullptr
                          : positions + (na_first ? 0 : static_cast<R_xlen_t>(present));
  int* const na_lengths = lengths == nullptr || na_out == nullptr ? nullptr
                                                                  : lengths + (na_out - positions);
  // Records of the whole input (16 bytes a string) are made in the first split when they
  // take at most 16 MiB: making them as the split places them costs less than gathering
  // each group's strings again from all over the input, and there they hardly add to the
  // peak. Of larger inputs the split keeps positions only.
  const bool positions_first = present > kRecordsInFirstSplit;
  pages::large_vector<Rec> recs(positions_first ? 0 : present);
  Rec* const rec_out = positions_first ? nullptr : recs.data();
  auto place = [sorted_out, rec_out, na_out, na_lengths, present](std::size_t at, const Rec& r) {
    if (r.len >= 0) {
      if (rec_out != nullptr) {
        rec_out[at] = r;
      } else {
        sorted_out[at] = r.pos;
      }
    } else if (na_out != nullptr) {
      na_out[at - present] = r.pos + 1;
      if (na_lengths != nullptr) na_lengths[at - present] = 0;
    }
  };
  const Split split =
      tables ? split_parallel(from_tables, place, static_cast<std::size_t>(n), digit, decreasing,
                              threads)
             : split_parallel(from_pack, place, static_cast<std::size_t>(n), digit, decreasing,
                              threads);
  const Strings s{views.ptr.data(), views.len.data(), views.code.data(), !tables, pack, decreasing};
  if (positions_first) {
    sort_buckets(s, threads, split, present, depth, sorted_out, sorted_lengths);
  } else {
    BlockSorter sorter(s, threads, recs.data(), present, sorted_out, sorted_lengths);
    sorter.add_buckets(false, depth, 0, split);
    sorter.run();
  }
  return outcome;
}

}  // namespace twins
}  // namespace lexiloom
