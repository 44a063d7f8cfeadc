// The hashing twins' engine (see hash.h).
#include "twins/hash.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/pages.h"
#include "frame/threads.h"

namespace lexiloom {
namespace twins {

namespace {

// ---- Classes and translation ------------------------------------------------------------

// The class a marked string has when it is not ASCII; kPlain for unmarked text.
inline Kind marked_kind(cetype_ext_t code) {
  switch (code) {
    case kCodeUtf8:
    case kCodeUtf8Alt:
      return Kind::kUtf8;
    case kCodeLatin1:
      return Kind::kLatin1;
    case kCodeBytes:
      return Kind::kBytes;
    default:
      return Kind::kPlain;
  }
}

inline Kind kind_of(const char* p, int len, cetype_ext_t code) {
  if (view_is_na(p, len, code)) return Kind::kNA;
  // Unmarked text is plain whatever its bytes; a marked string is plain when it is ASCII.
  const Kind marked = marked_kind(code);
  if (marked == Kind::kPlain) return marked;
  return is_ascii(p, static_cast<std::size_t>(len)) ? Kind::kPlain : marked;
}

// The length of the valid sequence at p (n bytes left) under the C library's iconv rules
// for UTF-8 input, or 0: no overlong forms or surrogates; four-byte forms up to lead 0xF7.
int iconv_utf8_sequence(const unsigned char* p, std::size_t n) {
  const unsigned char c = p[0];
  int length;
  uint32_t cp;
  uint32_t min;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c < 0xE0) {
    length = 2, cp = c & 0x1Fu, min = 0x80;
  } else if (c >= 0xE0 && c < 0xF0) {
    length = 3, cp = c & 0x0Fu, min = 0x800;
  } else if (c >= 0xF0 && c < 0xF8) {
    length = 4, cp = c & 0x07u, min = 0x10000;
  } else {
    return 0;
  }
  if (static_cast<std::size_t>(length) > n) return 0;
  for (int k = 1; k < length; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[k] & 0x3Fu);
  }
  if (cp < min || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

// R 4.2's translation of unmarked text in a UTF-8 locale: iconv from UTF-8 to UTF-8,
// with each byte it rejects written as "<xx>".
void escape_invalid_utf8(const char* p, std::size_t n, std::string* out) {
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  std::size_t i = 0;
  while (i < n) {
    const int step = iconv_utf8_sequence(s + i, n - i);
    if (step > 0) {
      out->append(p + i, static_cast<std::size_t>(step));
      i += static_cast<std::size_t>(step);
    } else {
      escape_non_ascii(p + i, 1, out);
      ++i;
    }
  }
}

// Writes the UTF-8 translation of a non-NA, non-bytes element into `out` and returns true
// when it differs from the element's own bytes; returns false (out untouched) otherwise.
bool translate_to_utf8(Kind kind, const char* p, int len, NativeText native, std::string* out) {
  const std::size_t n = static_cast<std::size_t>(len);
  if (kind == Kind::kLatin1) {
    out->clear();
    latin1_to_utf8(p, n, out);
    return true;
  }
  if (kind != Kind::kPlain || native == NativeText::kAsIs || is_ascii(p, n)) return false;
  out->clear();
  if (native == NativeText::kEscapeAll) {
    escape_non_ascii(p, n, out);
    return true;
  }
  escape_invalid_utf8(p, n, out);
  return out->size() != n || std::memcmp(out->data(), p, n) != 0;
}

// ---- Hashing ------------------------------------------------------------------------------

inline uint64_t mix(uint64_t a, uint64_t b) {
  const __uint128_t r = static_cast<__uint128_t>(a) * b;
  return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}

constexpr uint64_t kSeed0 = 0x9E3779B97F4A7C15ULL;
constexpr uint64_t kSeed1 = 0xD6E8FEB86659FD93ULL;
constexpr uint64_t kSeed2 = 0xA0761D6478BD642FULL;

// The bytes of a run of 1 to 7 in one word, from at most two loads (no call for a short
// copy): all of them, or for fewer than four the first, middle and last.
inline uint64_t short_word(const char* p, std::size_t r) {
  if (r >= 4) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + r - 4, 4);
    return (static_cast<uint64_t>(hi) << 32) | lo;
  }
  return static_cast<uint64_t>(static_cast<unsigned char>(p[0])) |
         (static_cast<uint64_t>(static_cast<unsigned char>(p[r / 2])) << 8) |
         (static_cast<uint64_t>(static_cast<unsigned char>(p[r - 1])) << 16);
}

inline uint64_t load_word(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// The hash of n bytes; with kCheckAscii, also whether they are all ASCII (in *ascii), from
// the same loads. Every byte is read by loads of whole words that may overlap (the first
// and the last 8 or 16 bytes of a short run), and a long run is read in 32-byte steps by
// two independent lanes: the keys' lengths vary from one element to the next, and a hash
// whose number of steps follows the length mispredicts its branches on most elements.
template <bool kCheckAscii>
inline uint64_t hash_bytes(const char* p, std::size_t n, uint64_t seed, bool* ascii) {
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  uint64_t h = seed ^ mix(n + kSeed0, kSeed1);
  uint64_t any;
  if (n <= 16) {
    uint64_t a = 0, b = 0;
    if (n >= 8) {
      a = load_word(p);
      b = load_word(p + n - 8);
    } else if (n >= 4) {
      uint32_t lo, hi;
      std::memcpy(&lo, p, 4);
      std::memcpy(&hi, p + n - 4, 4);
      a = lo;
      b = hi;
    } else if (n > 0) {
      a = static_cast<uint64_t>(static_cast<unsigned char>(p[0])) |
          (static_cast<uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8) |
          (static_cast<uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16);
    }
    any = a | b;
    h = mix(a ^ h, b ^ kSeed0);
  } else {
    uint64_t other = h ^ kSeed2;
    any = 0;
    // Steps of 32 bytes while more than 32 are left, then the last 32 bytes (the first 16
    // and the last 16 of a run of 17 to 32), which may overlap bytes already read.
    const char* last = n > 32 ? p + n - 32 : p;
    for (const char* at = p; at < last; at += 32) {
      const uint64_t a0 = load_word(at), b0 = load_word(at + 8);
      const uint64_t a1 = load_word(at + 16), b1 = load_word(at + 24);
      if (kCheckAscii) any |= a0 | b0 | a1 | b1;
      h = mix(a0 ^ h, b0 ^ kSeed0);
      other = mix(a1 ^ other, b1 ^ kSeed1);
    }
    const uint64_t a0 = load_word(last), b0 = load_word(last + 8);
    const uint64_t a1 = load_word(p + n - 16), b1 = load_word(p + n - 8);
    if (kCheckAscii) any |= a0 | b0 | a1 | b1;
    h = mix(a0 ^ h, b0 ^ kSeed0) ^ mix(a1 ^ other, b1 ^ kSeed1);
  }
  if (kCheckAscii) *ascii = (any & kHigh) == 0;
  return mix(h, kSeed0);
}

uint64_t hash_bytes(const char* p, std::size_t n, uint64_t seed) {
  return hash_bytes<false>(p, n, seed, nullptr);
}

constexpr uint64_t kNAHash = 0x5A17E0C0FFEE0001ULL;

// ---- Keys ------------------------------------------------------------------------------

// What a table compares for one element: the bytes it is keyed by (its own, or its UTF-8
// translation in `scratch`) and, for translated keys, the element's own bytes.
struct Key {
  const char* p;
  int len;
  Kind kind;
  bool translated;
  uint64_t hash;
  const char* orig_p;
  int orig_len;
};

// Whether an equality keys this element by its UTF-8 translation.
inline bool keyed_by_translation(Equality eq, Kind kind) {
  return eq != Equality::kSameString && kind != Kind::kBytes && kind != Kind::kNA;
}

// make_key() for every element its common case leaves: NA, translations, bytes strings,
// and keys without a hash or keyed by string.
__attribute__((noinline)) Key make_other_key(const char* p, int len, cetype_ext_t code,
                                             Equality eq, NativeText native,
                                             std::string* scratch, bool with_hash) {
  Key key{p, len, kind_of(p, len, code), false, 0, p, len};
  if (key.kind == Kind::kNA) {
    key.p = nullptr;
    key.len = 0;
    key.hash = kNAHash;
    return key;
  }
  const bool by_text = keyed_by_translation(eq, key.kind);
  if (by_text && translate_to_utf8(key.kind, p, len, native, scratch)) {
    key.p = scratch->data();
    key.len = static_cast<int>(scratch->size());
    key.translated = true;
  }
  if (with_hash) {
    const uint64_t seed = by_text ? kSeed1 : kSeed2 + static_cast<uint64_t>(key.kind);
    key.hash = hash_bytes(key.p, static_cast<std::size_t>(key.len), seed);
  }
  return key;
}

// The key of an element: its text (translated to UTF-8 where the equality asks for it), its
// class and, `with_hash`, its hash. Inlined in the loops for the common case, an ASCII or
// UTF-8 string keyed by text: one pass hashes the bytes and finds whether they are ASCII,
// and the hash stands unless the key turns out to be a translation or a bytes string.
inline Key make_key(const char* p, int len, cetype_ext_t code, Equality eq, NativeText native,
                    std::string* scratch, bool with_hash) {
  if (with_hash && eq != Equality::kSameString && !view_is_na(p, len, code)) {
    bool ascii;
    const uint64_t hash = hash_bytes<true>(p, static_cast<std::size_t>(len), kSeed1, &ascii);
    const Kind kind = ascii ? Kind::kPlain : marked_kind(code);
    if (kind == Kind::kUtf8 ||
        (kind == Kind::kPlain && (ascii || native == NativeText::kAsIs))) {
      return Key{p, len, kind, false, hash, p, len};
    }
  }
  return make_other_key(p, len, code, eq, native, scratch, with_hash);
}

inline bool same_bytes(const char* a, int alen, const char* b, int blen) {
  return alen == blen && twins::same_bytes(a, b, static_cast<std::size_t>(alen));
}

// Whether two keys of the same equality are equal under it.
bool keys_equal(const Key& a, const Key& b, Equality eq) {
  if (a.kind == Kind::kNA || b.kind == Kind::kNA) return a.kind == b.kind;
  switch (eq) {
    case Equality::kSameString:
      return a.kind == b.kind && same_bytes(a.p, a.len, b.p, b.len);
    case Equality::kUtf8Text:
      return same_bytes(a.p, a.len, b.p, b.len);
    case Equality::kSeql:
      break;
  }
  // Seql: a bytes string equals only the same bytes string; others by translation, where
  // two strings of one class are equal only when they are the same string.
  if (a.kind == Kind::kBytes || b.kind == Kind::kBytes) {
    return a.kind == b.kind && same_bytes(a.p, a.len, b.p, b.len);
  }
  if (!same_bytes(a.p, a.len, b.p, b.len)) return false;
  if (a.kind != b.kind) return true;
  if (!a.translated && !b.translated) return true;
  return same_bytes(a.orig_p, a.orig_len, b.orig_p, b.orig_len);
}

// ---- Tables --------------------------------------------------------------------------

// Bytes of translated keys kept for a table's lifetime, in blocks that never move. Each
// translation is kept after a header holding the element's own view (Seql compares it).
class Arena {
 public:
  static constexpr std::size_t kHeader = sizeof(const char*) + sizeof(int);

  const char* keep(const Key& key) {
    const std::size_t n = kHeader + static_cast<std::size_t>(key.len);
    if (used_ + n > size_) {
      size_ = std::max<std::size_t>(n, 1 << 16);
      blocks_.emplace_back(new char[size_]);
      used_ = 0;
    }
    char* dst = blocks_.back().get() + used_;
    std::memcpy(dst, &key.orig_p, sizeof(const char*));
    std::memcpy(dst + sizeof(const char*), &key.orig_len, sizeof(int));
    std::memcpy(dst + kHeader, key.p, static_cast<std::size_t>(key.len));
    used_ += n;
    return dst + kHeader;
  }

  // The element's own view of a translation kept here.
  static void original(const char* kept, const char** p, int* len) {
    std::memcpy(p, kept - kHeader, sizeof(const char*));
    std::memcpy(len, kept - kHeader + sizeof(const char*), sizeof(int));
  }

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t size_ = 0;
  std::size_t used_ = 0;
};

// One distinct key of a table, where it was first met and whether it was taken out.
struct Entry {
  uint64_t hash;
  const char* p;
  R_xlen_t pos;
  int len;
  Kind kind;
  bool translated;
  bool removed;

  Key key() const {
    Key k{p, len, kind, translated, hash, p, len};
    if (translated) Arena::original(p, &k.orig_p, &k.orig_len);
    return k;
  }
};

// Slots of a table: zero-filled memory from calloc. A used slot holds its entry's number
// (from 1) in the low half and the upper half of the entry's hash in the high half, so that
// a probe passes a different key without loading its entry.
class Slots {
 public:
  explicit Slots(std::size_t size)
      : data_(static_cast<uint64_t*>(std::calloc(size, sizeof(uint64_t)))), size_(size) {
    if (data_ == nullptr) throw std::bad_alloc();
    pages::prefer_huge(data_, size * sizeof(uint64_t));
  }
  ~Slots() { std::free(data_); }
  Slots(const Slots&) = delete;
  Slots& operator=(const Slots&) = delete;
  Slots(Slots&& other) noexcept : data_(other.data_), size_(other.size_) { other.data_ = nullptr; }
  Slots& operator=(Slots&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
  }
  uint64_t& operator[](std::size_t i) { return data_[i]; }
  const uint64_t* at(std::size_t i) const { return data_ + i; }
  uint64_t operator[](std::size_t i) const { return data_[i]; }
  std::size_t size() const { return size_; }

  static uint64_t tag(uint64_t hash) { return hash & 0xFFFFFFFF00000000ULL; }
  static uint64_t used(uint64_t hash, std::size_t entry) { return tag(hash) | (entry + 1); }
  // The entry of a used slot.
  static std::size_t entry(uint64_t slot) { return static_cast<uint32_t>(slot) - 1; }
  static bool holds_tag(uint64_t slot, uint64_t hash) { return tag(slot) == tag(hash); }

 private:
  uint64_t* data_;
  std::size_t size_;
};

// An open-addressing table (linear probing) of keys of one equality. Keys with the same
// hash are met in the order they were inserted, as in base's tables. Room for `expected`
// entries is reserved (the system maps its pages only as entries are added); the slots
// double as keys come.
class Table {
 public:
  // `distinct`, a guess of how many entries will come, sizes the slots at the start.
  Table(Equality eq, std::size_t expected, std::size_t distinct = 0)
      : eq_(eq), slots_(slot_count(distinct)) {
    mask_ = slots_.size() - 1;
    entries_.reserve(expected);
    pages::prefer_huge(entries_.data(), expected * sizeof(Entry));
  }

  // Hints that `hash` will be looked up soon: its first slot, then (once that is in cache)
  // the entry it holds when that may be equal.
  void prefetch_slot(uint64_t hash) const { __builtin_prefetch(slots_.at(hash & mask_)); }
  void prefetch_entry(uint64_t hash) const {
    const uint64_t slot = slots_[hash & mask_];
    if (slot != 0 && Slots::holds_tag(slot, hash)) {
      __builtin_prefetch(&entries_[Slots::entry(slot)]);
    }
  }

  // The entry equal to `key`, or null.
  Entry* find(const Key& key) {
    for (std::size_t s = key.hash & mask_;; s = (s + 1) & mask_) {
      const uint64_t slot = slots_[s];
      if (slot == 0) return nullptr;
      if (!Slots::holds_tag(slot, key.hash)) continue;
      Entry& e = entries_[Slots::entry(slot)];
      if (e.hash == key.hash && keys_equal(e.key(), key, eq_)) return &e;
    }
  }

  const Entry* find(const Key& key) const { return const_cast<Table*>(this)->find(key); }

  // Inserts `key` at `pos` unless an equal key is present; returns the entry found or null.
  const Entry* find_or_insert(const Key& key, R_xlen_t pos) {
    std::size_t s = key.hash & mask_;
    for (;; s = (s + 1) & mask_) {
      const uint64_t slot = slots_[s];
      if (slot == 0) break;
      if (!Slots::holds_tag(slot, key.hash)) continue;
      const Entry& e = entries_[Slots::entry(slot)];
      if (e.hash == key.hash && keys_equal(e.key(), key, eq_)) return &e;
    }
    add(key, pos, s);
    return nullptr;
  }

  // The distinct keys, in the order they were first met.
  const std::vector<Entry>& entries() const { return entries_; }

  // Spreads the entries over at least `count` slots, so that most lookups of a key that is
  // absent end at an empty first slot: the branch on it is then predictable.
  void spread(std::size_t count) {
    std::size_t size = slots_.size();
    while (size < count) size *= 2;
    if (size != slots_.size()) rehash(size);
  }

  // Inserts `key` even when an equal key is present.
  void insert(const Key& key, R_xlen_t pos) {
    std::size_t s = key.hash & mask_;
    while (slots_[s] != 0) s = (s + 1) & mask_;
    add(key, pos, s);
  }

 private:
  // Slots for `distinct` entries at most three quarters full: a power of two, at least 64.
  static std::size_t slot_count(std::size_t distinct) {
    std::size_t size = 64;
    while (size < distinct * 4 / 3 && size < (std::size_t{1} << 40)) size *= 2;
    return size;
  }

  void add(const Key& key, R_xlen_t pos, std::size_t slot) {
    if (entries_.size() >= 0xFFFFFFFEu) throw std::length_error("too many distinct strings");
    const char* p = key.translated ? arena_.keep(key) : key.p;
    entries_.push_back(Entry{key.hash, p, pos, key.len, key.kind, key.translated, false});
    slots_[slot] = Slots::used(key.hash, entries_.size() - 1);
    if (entries_.size() * 4 > slots_.size() * 3) grow();
  }

  void grow() { rehash(slots_.size() * 2); }

  // Moves the entries, in the order they were first met, to `size` slots (a power of two).
  void rehash(std::size_t size) {
    Slots bigger(size);
    const std::size_t mask = bigger.size() - 1;
    for (std::size_t k = 0; k < entries_.size(); ++k) {
      const uint64_t hash = entries_[k].hash;
      std::size_t s = hash & mask;
      while (bigger[s] != 0) s = (s + 1) & mask;
      bigger[s] = Slots::used(hash, k);
    }
    slots_ = std::move(bigger);
    mask_ = mask;
  }

  Equality eq_;
  Slots slots_;
  std::size_t mask_ = 0;
  std::vector<Entry> entries_;
  Arena arena_;
};

// The table (of `parts`) that owns a hash: its top bits, so that slots use the low ones.
inline int partition_of(uint64_t hash, int parts) {
  return static_cast<int>(((hash >> 32) * static_cast<uint64_t>(parts)) >> 32);
}

// Elements looked up together, their slots prefetched first.
constexpr R_xlen_t kBatch = 256;

// Tables of fewer entries than this are looked up without batches: they stay in cache.
constexpr std::size_t kCachedEntries = 4096;
// The slots per entry of such a table when it is only looked up (match's table): with one
// slot in sixteen used, most absent keys end at their first slot, and the slots of the
// largest such table (512 KiB) still fit a core's cache.
constexpr std::size_t kSpread = 16;

// ---- Visiting a column in order on every thread ---------------------------------------

// Calls f(part, start, n, ptr, len, code) for batches of elements that together cover the
// column, in order (from the end with `reverse`; f walks each batch backwards then), on
// each of `parts` threads. Views of a column without concurrent access are
// taken here, on the calling thread, one block at a time.
template <class F>
void visit_in_order(Column& x, int parts, bool reverse, F f) {
  const R_xlen_t n = x.size();
  if (n == 0) return;
  // Batches of at most kBatch elements, in order (from the end with `reverse`).
  auto walk = [&](int part, R_xlen_t base, R_xlen_t m, const char* const* ptr, const int* len,
                  const cetype_ext_t* code) {
    const R_xlen_t batches = (m + kBatch - 1) / kBatch;
    for (R_xlen_t b = 0; b < batches; ++b) {
      const R_xlen_t at = (reverse ? batches - 1 - b : b) * kBatch;
      const R_xlen_t k = std::min(kBatch, m - at);
      f(part, base + at, k, ptr + at, len + at, code + at);
    }
  };
  if (x.direct()) {
    threads::run_parts(parts, [&](int part) {
      const char* ptr[kChunkSize];
      int len[kChunkSize];
      cetype_ext_t code[kChunkSize];
      const R_xlen_t chunks = (n + kChunkSize - 1) / kChunkSize;
      for (R_xlen_t c = 0; c < chunks; ++c) {
        const R_xlen_t start = (reverse ? chunks - 1 - c : c) * kChunkSize;
        const R_xlen_t m = std::min(kChunkSize, n - start);
        x.views(start, m, ptr, len, code);
        walk(part, start, m, ptr, len, code);
      }
    });
    return;
  }
  const R_xlen_t block = std::min(n, kTableBlock);
  std::vector<const char*> ptr(static_cast<std::size_t>(block));
  std::vector<int> len(static_cast<std::size_t>(block));
  std::vector<cetype_ext_t> code(static_cast<std::size_t>(block));
  const R_xlen_t blocks = (n + block - 1) / block;
  for (R_xlen_t b = 0; b < blocks; ++b) {
    const R_xlen_t start = (reverse ? blocks - 1 - b : b) * block;
    const R_xlen_t m = std::min(block, n - start);
    x.views(start, m, ptr.data(), len.data(), code.data());
    threads::run_parts(
        parts, [&](int part) { walk(part, start, m, ptr.data(), len.data(), code.data()); });
  }
}

// How many partitions a column of n elements is worth.
int partition_count(int threads, R_xlen_t n) {
  return threads::part_count(threads, n, kMinPerWorker);
}

// What routing keeps of every element's key, found in one parallel pass: its hash, and its
// class when the key is the element's own bytes, so that the partition that owns the
// element makes its key without reading those bytes again (a translated key is made
// again). The arrays are left uninitialized for the pass to write, so that their pages are
// first touched on the threads that fill them.
class RoutedKeys {
 public:
  RoutedKeys(Column& x, Equality eq, NativeText native, int threads)
      : hashes_(new uint64_t[static_cast<std::size_t>(x.size())]),
        kinds_(new uint8_t[static_cast<std::size_t>(x.size())]) {
    const std::size_t n = static_cast<std::size_t>(x.size());
    pages::prefer_huge(hashes_.get(), n * sizeof(uint64_t));
    pages::prefer_huge(kinds_.get(), n);
    std::vector<std::string> scratch(static_cast<std::size_t>(threads));
    x.scan(threads, [&](int part, const Chunk& c) {
      std::string* s = &scratch[static_cast<std::size_t>(part)];
      for (R_xlen_t k = 0; k < c.n; ++k) {
        const Key key = make_key(c.ptr[k], c.len[k], c.code[k], eq, native, s, true);
        const std::size_t at = static_cast<std::size_t>(c.start + k);
        hashes_[at] = key.hash;
        kinds_[at] = key.translated ? kTranslated : static_cast<uint8_t>(key.kind);
      }
    });
  }

  uint64_t hash(std::size_t i) const { return hashes_[i]; }

  // The key of element i, whose view is (p, len, code): make_key() with the hash found.
  Key key(std::size_t i, const char* p, int len, cetype_ext_t code, Equality eq,
          NativeText native, std::string* scratch) const {
    const uint8_t kind = kinds_[i];
    Key key;
    if (kind == kTranslated) {
      key = make_key(p, len, code, eq, native, scratch, false);
    } else if (kind == static_cast<uint8_t>(Kind::kNA)) {
      key = Key{nullptr, 0, Kind::kNA, false, 0, p, len};
    } else {
      key = Key{p, len, static_cast<Kind>(kind), false, 0, p, len};
    }
    key.hash = hashes_[i];
    return key;
  }

 private:
  static constexpr uint8_t kTranslated = 0xFF;

  std::unique_ptr<uint64_t[]> hashes_;
  std::unique_ptr<uint8_t[]> kinds_;
};

// An element waiting in a batch for its table.
struct Pending {
  Key key;
  R_xlen_t i;
  const char* p;
  int len;
  cetype_ext_t code;
};

// Per-thread room for a batch: its elements, written in place, and a buffer for each one's
// translation. Rooms of different threads lie side by side, each on its own cache lines.
struct alignas(64) BatchRoom {
  std::vector<Pending> pending = std::vector<Pending>(static_cast<std::size_t>(kBatch));
  std::size_t count = 0;
  std::vector<std::string> text = std::vector<std::string>(static_cast<std::size_t>(kBatch));

  void clear() { count = 0; }
  std::string* next_text() { return &text[count]; }
  void add(const Key& key, R_xlen_t i, const char* p, int len, cetype_ext_t code) {
    Pending& e = pending[count++];
    e.key = key;
    e.i = i;
    e.p = p;
    e.len = len;
    e.code = code;
  }
  const Pending* begin() const { return pending.data(); }
  const Pending* end() const { return pending.data() + count; }
};

// The first elements of a column, keyed: how many of them there are, and how many distinct.
constexpr R_xlen_t kSample = 4096;

struct Sample {
  R_xlen_t size;
  std::size_t distinct;
};

Sample sample_distinct(Column& x, const HashOptions& o) {
  const R_xlen_t m = std::min(kSample, x.size());
  std::vector<const char*> ptr(static_cast<std::size_t>(m));
  std::vector<int> len(static_cast<std::size_t>(m));
  std::vector<cetype_ext_t> code(static_cast<std::size_t>(m));
  x.views(0, m, ptr.data(), len.data(), code.data());
  Table table(o.equality, static_cast<std::size_t>(m));
  std::string scratch;
  for (R_xlen_t i = 0; i < m; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    table.find_or_insert(make_key(ptr[k], len[k], code[k], o.equality, o.native, &scratch, true), i);
  }
  return Sample{m, table.entries().size()};
}

// Whether a column looks to hold few distinct values: at most one in eight of its first
// kSample elements is new.
bool few_distinct(const Sample& sample) {
  return static_cast<R_xlen_t>(sample.distinct) * 8 <= sample.size;
}

// Builds one table per partition from the column (first occurrences, in order), calling
// on_element(part, i, ptr, len, code, found) for each element with the equal entry met
// before, or null. A batch's slots are prefetched before it is looked up, so that the
// memory latency of a large table is paid by many elements at once. `sample`, when the
// caller has taken it, is the column's sample_distinct().
template <class F>
std::vector<std::unique_ptr<Table>> build_tables(Column& x, const HashOptions& o, bool reverse,
                                                 F on_element, const Sample* sample = nullptr) {
  const int parts = partition_count(o.threads, x.size());
  std::unique_ptr<RoutedKeys> routing;
  if (parts > 1) routing.reset(new RoutedKeys(x, o.equality, o.native, o.threads));
  std::vector<std::unique_ptr<Table>> tables;
  // Each partition may hold every element it owns: sized so, its pages untouched until used.
  const std::size_t expected =
      static_cast<std::size_t>(x.size() / parts + (x.size() % parts != 0 ? 1 : 0));
  // A column longer than its sample gets slots for the share of distinct values its sample
  // shows, so that a column of mostly distinct values does not rehash its way up.
  std::size_t distinct = 0;
  if (x.size() > kSample) {
    const Sample taken = sample != nullptr ? *sample : sample_distinct(x, o);
    distinct = static_cast<std::size_t>(static_cast<double>(expected) *
                                        static_cast<double>(taken.distinct) /
                                        static_cast<double>(taken.size));
  }
  for (int p = 0; p < parts; ++p) tables.emplace_back(new Table(o.equality, expected, distinct));
  std::vector<BatchRoom> rooms(static_cast<std::size_t>(parts));
  const bool routed = parts > 1;
  visit_in_order(x, parts, reverse,
                 [&](int part, R_xlen_t start, R_xlen_t n, const char* const* ptr, const int* len,
                     const cetype_ext_t* code) {
                   BatchRoom& room = rooms[static_cast<std::size_t>(part)];
                   Table& table = *tables[static_cast<std::size_t>(part)];
                   if (!routed && table.entries().size() < kCachedEntries) {
                     // A table this small stays in cache: looked up at once, unbatched.
                     for (R_xlen_t k = 0; k < n; ++k) {
                       const R_xlen_t j = reverse ? n - 1 - k : k;
                       const Key key = make_key(ptr[j], len[j], code[j], o.equality, o.native,
                                                &room.text[0], true);
                       on_element(part, start + j, ptr[j], len[j], code[j],
                                  table.find_or_insert(key, start + j));
                     }
                     return;
                   }
                   room.clear();
                   for (R_xlen_t k = 0; k < n; ++k) {
                     const R_xlen_t j = reverse ? n - 1 - k : k;
                     const R_xlen_t i = start + j;
                     const std::size_t at = static_cast<std::size_t>(i);
                     if (routed && partition_of(routing->hash(at), parts) != part) continue;
                     const Key key =
                         routed ? routing->key(at, ptr[j], len[j], code[j], o.equality, o.native,
                                               room.next_text())
                                : make_key(ptr[j], len[j], code[j], o.equality, o.native,
                                           room.next_text(), true);
                     table.prefetch_slot(key.hash);
                     room.add(key, i, ptr[j], len[j], code[j]);
                   }
                   for (const Pending& e : room) table.prefetch_entry(e.key.hash);
                   for (const Pending& e : room) {
                     on_element(part, e.i, e.p, e.len, e.code, table.find_or_insert(e.key, e.i));
                   }
                 });
  return tables;
}

// The entry equal to `key` in the first of the ranges met before range `part` (the ranges
// after it with `reverse`) whose table holds one, nearest the column's start (its end), with
// that range in *range; null when none does.
const Entry* met_before(const std::vector<std::unique_ptr<Table>>& tables, int part, const Key& key,
                        bool reverse, int* range) {
  const int parts = static_cast<int>(tables.size());
  for (int q = reverse ? parts - 1 : 0; reverse ? q > part : q < part; q += reverse ? -1 : 1) {
    const Entry* found = tables[static_cast<std::size_t>(q)]->find(key);
    if (found != nullptr) {
      *range = q;
      return found;
    }
  }
  return nullptr;
}

// build_tables() for a column of few distinct values read concurrently: each thread keys
// one contiguous range into a table of its own, in order (from the end with `reverse`);
// then each value first met in a range is looked up in the ranges met before it, and
// on_element is called again for that first element with the entry found there.
template <class F>
void build_range_tables(Column& x, const HashOptions& o, bool reverse, int parts, F& on_element) {
  const R_xlen_t n = x.size();
  const R_xlen_t step = threads::part_step(n, parts);
  std::vector<std::unique_ptr<Table>> tables;
  for (int p = 0; p < parts; ++p) tables.emplace_back(new Table(o.equality, kCachedEntries));
  threads::run_parts(parts, [&](int part) {
    const R_xlen_t start = part * step;
    const R_xlen_t m = std::min(step, n - start);
    Table& table = *tables[static_cast<std::size_t>(part)];
    std::string scratch;
    const char* ptr[kChunkSize];
    int len[kChunkSize];
    cetype_ext_t code[kChunkSize];
    const R_xlen_t chunks = m <= 0 ? 0 : (m + kChunkSize - 1) / kChunkSize;
    for (R_xlen_t c = 0; c < chunks; ++c) {
      const R_xlen_t at = start + (reverse ? chunks - 1 - c : c) * kChunkSize;
      const R_xlen_t k = std::min(kChunkSize, start + m - at);
      x.views(at, k, ptr, len, code);
      for (R_xlen_t q = 0; q < k; ++q) {
        const R_xlen_t j = reverse ? k - 1 - q : q;
        const Key key = make_key(ptr[j], len[j], code[j], o.equality, o.native, &scratch, true);
        on_element(part, at + j, ptr[j], len[j], code[j], table.find_or_insert(key, at + j));
      }
    }
  });
  threads::run_parts(parts, [&](int part) {
    for (const Entry& e : tables[static_cast<std::size_t>(part)]->entries()) {
      int range;
      const Entry* found = met_before(tables, part, e.key(), reverse, &range);
      if (found == nullptr) continue;
      const char* p;
      int len;
      cetype_ext_t code;
      x.views(e.pos, 1, &p, &len, &code);
      on_element(part, e.pos, p, len, code, found);
    }
  });
}

// Calls on_element(part, i, ptr, len, code, found) for every element, with the equal entry
// met before it (after it with `reverse`) or null, possibly twice for one element: first
// with null, then with the entry, for an element that the threads met in another order.
template <class F>
void visit_firsts(Column& x, const HashOptions& o, bool reverse, F on_element) {
  const int parts = partition_count(o.threads, x.size());
  if (parts > 1 && x.direct()) {
    const Sample sample = sample_distinct(x, o);
    if (few_distinct(sample)) {
      build_range_tables(x, o, reverse, parts, on_element);
    } else {
      build_tables(x, o, reverse, on_element, &sample);
    }
    return;
  }
  build_tables(x, o, reverse, on_element);
}

// ---- Groups of a column of few values ----------------------------------------------------

// Whether n bytes at a and b are the same; runs of 17 to 32 bytes, the common values of a
// column of categories, in two overlapping loads a side rather than a library call.
inline bool same_value_bytes(const char* a, const char* b, std::size_t n) {
  if (n > 16 && n <= 32) return same_ends<__uint128_t>(a, b, n);
  return twins::same_bytes(a, b, n);
}

// A cheap hash of a string's length and its first and last eight bytes (all of a shorter
// one).
inline uint64_t ends_hash(const char* p, std::size_t n) {
  uint64_t a = 0;
  uint64_t b = 0;
  if (n >= 8) {
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + n - 8, 8);
  } else if (n > 0) {
    a = short_word(p, n);
  }
  return mix(a ^ (n + kSeed2), b ^ kSeed1);
}

// The elements a range met last, one per slot of a cheap hash of their bytes, each with the
// number (from 1) of its entry in the range's table. In a column of few values nearly every
// element has the bytes and the code of one kept here, and takes its entry without hashing
// all its bytes and probing the table: the same bytes and code make the same key under every
// equality, so the table would give that entry. Two values that share a slot only cost
// lookups in the table.
class RecentValues {
 public:
  // The entry of an element with the bytes and code of one kept, or 0; *slot is where the
  // element is kept.
  int find(const char* p, int len, cetype_ext_t code, std::size_t* slot) const {
    if (view_is_na(p, len, code)) {
      *slot = kNASlot;
      return na_entry_;
    }
    *slot = ends_hash(p, static_cast<std::size_t>(len)) & (kSlots - 1);
    const Kept& k = kept_[*slot];
    if (k.len == len && k.code == code && same_value_bytes(k.p, p, static_cast<std::size_t>(len))) {
      return k.entry;
    }
    return 0;
  }

  void keep(std::size_t slot, const char* p, int len, cetype_ext_t code, int entry) {
    if (slot == kNASlot) {
      na_entry_ = entry;
    } else {
      kept_[slot] = Kept{p, len, entry, code};
    }
  }

 private:
  // Enough slots that the values of a column of categories seldom share one, few enough
  // to stay in the core's first cache.
  static constexpr std::size_t kSlots = 1024;
  static constexpr std::size_t kNASlot = kSlots;

  struct Kept {
    const char* p;
    int len;  // -1 in a slot never used, which no element's length equals
    int entry;
    cetype_ext_t code;
  };

  std::vector<Kept> kept_ = std::vector<Kept>(kSlots, Kept{nullptr, -1, 0, 0});
  int na_entry_ = 0;
};

// The groups of the elements of [start, start + m), found in the range's own table: out[i]
// is the number (from 1) of element i's entry there, entries numbered in order of first
// appearance.
void group_range(Column& x, const HashOptions& o, R_xlen_t start, R_xlen_t m, Table& table,
                 int* out) {
  RecentValues recent;
  std::string scratch;
  const char* ptr[kChunkSize];
  int len[kChunkSize];
  cetype_ext_t code[kChunkSize];
  for (R_xlen_t at = start; at < start + m; at += kChunkSize) {
    const R_xlen_t k = std::min(kChunkSize, start + m - at);
    x.views(at, k, ptr, len, code);
    for (R_xlen_t j = 0; j < k; ++j) {
      std::size_t slot;
      int entry = recent.find(ptr[j], len[j], code[j], &slot);
      if (entry == 0) {
        const Key key = make_key(ptr[j], len[j], code[j], o.equality, o.native, &scratch, true);
        const Entry* found = table.find_or_insert(key, at + j);
        const std::size_t e = found != nullptr
                                  ? static_cast<std::size_t>(found - table.entries().data())
                                  : table.entries().size() - 1;
        entry = static_cast<int>(e + 1);
        recent.keep(slot, ptr[j], len[j], code[j], entry);
      }
      out[at + j] = entry;
    }
  }
}

// For each entry of every range's table, the group of its value: a value met in an earlier
// range has the group it took there, and each other takes the next group, in range order
// and then in order of first appearance, which is the order of first appearance in the
// column. The lookups in earlier ranges run in parallel; firsts gets the position of each
// group's first element.
std::vector<std::vector<int>> entry_groups(const std::vector<std::unique_ptr<Table>>& tables,
                                           std::vector<R_xlen_t>* firsts) {
  const std::size_t parts = tables.size();
  // Where each entry's value was met before: a range before its own and the entry there.
  struct Earlier {
    std::size_t range;
    std::size_t entry;
  };
  const Earlier none{parts, 0};
  std::vector<std::vector<Earlier>> earlier(parts);
  threads::run_parts(static_cast<int>(parts), [&](int part) {
    const std::size_t p = static_cast<std::size_t>(part);
    const std::vector<Entry>& entries = tables[p]->entries();
    earlier[p].assign(entries.size(), none);
    for (std::size_t e = 0; e < entries.size(); ++e) {
      int q;
      const Entry* found = met_before(tables, part, entries[e].key(), false, &q);
      if (found == nullptr) continue;
      const std::size_t range = static_cast<std::size_t>(q);
      earlier[p][e] = Earlier{range, static_cast<std::size_t>(found - tables[range]->entries().data())};
    }
  });
  std::vector<std::vector<int>> groups(parts);
  for (std::size_t p = 0; p < parts; ++p) {
    groups[p].resize(earlier[p].size());
    for (std::size_t e = 0; e < earlier[p].size(); ++e) {
      const Earlier& in = earlier[p][e];
      if (in.range != parts) {
        groups[p][e] = groups[in.range][in.entry];
        continue;
      }
      firsts->push_back(tables[p]->entries()[e].pos);
      groups[p][e] = static_cast<int>(firsts->size());
    }
  }
  return groups;
}

// groups() of a column of few distinct values read concurrently: each thread numbers the
// values of one contiguous range in a table of its own; then each range's numbers become
// the column's groups. Returns the position of each group's first element.
std::vector<R_xlen_t> groups_in_ranges(Column& x, const HashOptions& o, int* out) {
  const int parts = partition_count(o.threads, x.size());
  const R_xlen_t n = x.size();
  const R_xlen_t step = threads::part_step(n, parts);
  std::vector<std::unique_ptr<Table>> tables;
  for (int p = 0; p < parts; ++p) tables.emplace_back(new Table(o.equality, kCachedEntries));
  threads::run_parts(parts, [&](int part) {
    const R_xlen_t start = part * step;
    group_range(x, o, start, std::min(step, n - start), *tables[static_cast<std::size_t>(part)],
                out);
  });
  std::vector<R_xlen_t> firsts;
  const std::vector<std::vector<int>> groups = entry_groups(tables, &firsts);
  // The first range's numbers are already its groups; the others are renumbered where
  // they differ, each by the thread that wrote them.
  threads::run_parts(parts, [&](int part) {
    const std::vector<int>& g = groups[static_cast<std::size_t>(part)];
    bool same = true;
    for (std::size_t e = 0; e < g.size() && same; ++e) same = g[e] == static_cast<int>(e + 1);
    if (same) return;
    const R_xlen_t start = part * step;
    const R_xlen_t end = std::min(n, start + step);
    for (R_xlen_t i = start; i < end; ++i) out[i] = g[static_cast<std::size_t>(out[i] - 1)];
  });
  return firsts;
}

// Groups of the same string, numbered in order of first appearance (firsts: the position
// of each one's first element), joined where their strings are equal under o's equality:
// base's Seql takes some strings of different classes as equal. Returns the number of
// groups.
int join_groups(Column& x, const HashOptions& o, const std::vector<R_xlen_t>& firsts, int* out) {
  Table table(o.equality, firsts.size());
  std::vector<int> joined(firsts.size());
  std::string scratch;
  int made = 0;
  bool renumbered = false;
  for (std::size_t g = 0; g < firsts.size(); ++g) {
    const char* p;
    int len;
    cetype_ext_t code;
    x.views(firsts[g], 1, &p, &len, &code);
    const Key key = make_key(p, len, code, o.equality, o.native, &scratch, true);
    const Entry* found = table.find_or_insert(key, static_cast<R_xlen_t>(g));
    joined[g] = found != nullptr ? joined[static_cast<std::size_t>(found->pos)] : ++made;
    renumbered = renumbered || joined[g] != static_cast<int>(g + 1);
  }
  if (renumbered) {
    threads::run(o.threads, x.size(), kMinPerWorker, [&](int, R_xlen_t start, R_xlen_t n) {
      for (R_xlen_t i = start; i < start + n; ++i) {
        out[i] = joined[static_cast<std::size_t>(out[i] - 1)];
      }
    });
  }
  return made;
}

// The encodings that decide how factor() compares a column's strings, read from one
// element of each group of the same string (its members have the same class and bytes).
EncodingSummary group_encodings(Column& x, const std::vector<R_xlen_t>& firsts) {
  EncodingSummary s;
  for (const R_xlen_t at : firsts) {
    const char* p;
    int len;
    cetype_ext_t code;
    x.views(at, 1, &p, &len, &code);
    s.add(p, len, code);
  }
  return s;
}

// Whether a direct column looks to hold few distinct strings (few_distinct() of its first
// kSample elements), counted as group_range() counts them, with out as its room. A column
// no longer than that has few enough for any table to stay small.
bool few_strings(Column& x, const HashOptions& same, int* out) {
  if (x.size() <= kSample) return true;
  Table table(same.equality, static_cast<std::size_t>(kSample));
  group_range(x, same, 0, kSample, table, out);
  return few_distinct(Sample{kSample, table.entries().size()});
}

// The groups under one equality (factor_groups() without its choice of equality).
int groups(Column& x, const HashOptions& o, int* out) {
  Sample taken{0, 0};
  const Sample* sample = nullptr;
  if (x.direct()) {
    taken = sample_distinct(x, o);
    sample = &taken;
    if (few_distinct(taken)) return static_cast<int>(groups_in_ranges(x, o, out).size());
  }
  // Each element first records where its value first appeared; then, in order, a first
  // appearance takes the next group and any later element its first appearance's group,
  // which the same pass has already written.
  build_tables(
      x, o, false,
      [&](int, R_xlen_t i, const char*, int, cetype_ext_t, const Entry* found) {
        out[i] = static_cast<int>(found != nullptr ? found->pos : i);
      },
      sample);
  const R_xlen_t n = x.size();
  int count = 0;
  for (R_xlen_t i = 0; i < n; ++i) {
    const int first = out[i];
    out[i] = first == i ? ++count : out[first];
  }
  return count;
}

}  // namespace

// ---- Incomparables ----------------------------------------------------------------------

class Incomparables {
 public:
  Incomparables(Column& values, NativeText native)
      : native_(native), seql_(Equality::kSeql, static_cast<std::size_t>(values.size())) {
    const R_xlen_t m = values.size();
    ptr_.resize(static_cast<std::size_t>(m));
    len_.resize(static_cast<std::size_t>(m));
    code_.resize(static_cast<std::size_t>(m));
    values.views(0, m, ptr_.data(), len_.data(), code_.data());
    std::string scratch;
    for (R_xlen_t j = 0; j < m; ++j) {
      const std::size_t k = static_cast<std::size_t>(j);
      seql_.insert(make_key(ptr_[k], len_[k], code_[k], Equality::kSeql, native, &scratch, true),
                   j);
    }
  }

  // Whether an element equals (Seql) some incomparable value.
  bool contains(const char* p, int len, cetype_ext_t code, std::string* scratch) const {
    const Key key = make_key(p, len, code, Equality::kSeql, native_, scratch, true);
    return seql_.find(key) != nullptr;
  }

  std::size_t size() const { return ptr_.size(); }
  Key key(std::size_t j, Equality eq, std::string* scratch) const {
    return make_key(ptr_[j], len_[j], code_[j], eq, native_, scratch, true);
  }

 private:
  NativeText native_;
  std::vector<const char*> ptr_;
  std::vector<int> len_;
  std::vector<cetype_ext_t> code_;
  Table seql_;
};

Incomparables* incomparables_new(Column& values, NativeText native) {
  return new Incomparables(values, native);
}

void incomparables_free(Incomparables* inc) { delete inc; }

bool incomparables_have_bytes(const Incomparables* inc) {
  if (inc == nullptr) return false;
  std::string scratch;
  for (std::size_t j = 0; j < inc->size(); ++j) {
    if (inc->key(j, Equality::kSameString, &scratch).kind == Kind::kBytes) return true;
  }
  return false;
}

// ---- Encodings present ---------------------------------------------------------------

MarkSummary summarize_marks(Column& x, int threads) {
  std::vector<MarkSummary> found(static_cast<std::size_t>(threads));
  x.scan(threads, [&](int part, const Chunk& c) {
    MarkSummary& f = found[static_cast<std::size_t>(part)];
    for (R_xlen_t k = 0; k < c.n; ++k) {
      const cetype_ext_t code = c.code[k];
      const bool marked = code == kCodeUtf8 || code == kCodeUtf8Alt || code == kCodeLatin1;
      if (marked ? f.known : (code != kCodeBytes || f.bytes)) continue;
      const Kind kind = kind_of(c.ptr[k], c.len[k], code);
      f.known = f.known || kind == Kind::kLatin1 || kind == Kind::kUtf8;
      f.bytes = f.bytes || kind == Kind::kBytes;
    }
  });
  MarkSummary all;
  for (const MarkSummary& f : found) {
    all.known = all.known || f.known;
    all.bytes = all.bytes || f.bytes;
  }
  return all;
}

// ---- duplicated, anyDuplicated --------------------------------------------------------

void duplicated(Column& x, const HashOptions& o, bool from_last, const Incomparables* inc,
                int* out) {
  std::vector<std::string> scratch(static_cast<std::size_t>(o.threads));
  visit_firsts(
      x, o, from_last,
      [&](int part, R_xlen_t i, const char* p, int len, cetype_ext_t code, const Entry* found) {
        bool dup = found != nullptr;
        if (dup && inc != nullptr) {
          dup = !inc->contains(p, len, code, &scratch[static_cast<std::size_t>(part)]);
        }
        out[i] = dup ? 1 : 0;
      });
}

R_xlen_t any_duplicated(Column& x, const HashOptions& o, bool from_last, const Incomparables* inc) {
  const R_xlen_t none = -1;
  std::vector<R_xlen_t> first(static_cast<std::size_t>(o.threads), none);
  std::vector<std::string> scratch(static_cast<std::size_t>(o.threads));
  visit_firsts(
      x, o, from_last,
      [&](int part, R_xlen_t i, const char* p, int len, cetype_ext_t code, const Entry* found) {
        R_xlen_t& mine = first[static_cast<std::size_t>(part)];
        if (found == nullptr) return;
        if (mine != none && (from_last ? i <= mine : i >= mine)) return;
        if (inc != nullptr && inc->contains(p, len, code, &scratch[static_cast<std::size_t>(part)]))
          return;
        mine = i;
      });
  R_xlen_t best = none;
  for (R_xlen_t f : first) {
    if (f == none) continue;
    if (best == none || (from_last ? f > best : f < best)) best = f;
  }
  return best == none ? 0 : best + 1;
}

int factor_groups(Column& x, NativeText native, int threads, int* out) {
  // Where unmarked non-ASCII text is translated with escapes, its UTF-8 form beside marked
  // text is not what match() would compare.
  const bool escaped = native != NativeText::kAsIs;
  const HashOptions same{Equality::kSameString, native, threads};
  if (x.direct() && few_strings(x, same, out)) {
    // One pass over the column: the groups of the same string, the finest equality, and
    // the encodings read from one element of each, which decide the equality that joins them.
    const std::vector<R_xlen_t> firsts = groups_in_ranges(x, same, out);
    const EncodingSummary e = group_encodings(x, firsts);
    const bool known = e.utf8 || e.latin1;
    if (e.bytes || (known && escaped && e.native)) return -1;
    if (!known) return static_cast<int>(firsts.size());
    return join_groups(x, HashOptions{Equality::kSeql, native, threads}, firsts, out);
  }
  const MarkSummary s = summarize_marks(x, threads);
  if (s.bytes) return -1;
  if (s.known && escaped && summarize_encodings(x, threads).native) return -1;
  return groups(x, HashOptions{s.known ? Equality::kSeql : Equality::kSameString, native, threads},
                out);
}

void count_codes(const int* codes, R_xlen_t n, int nbins, int threads, int* counts) {
  const std::size_t bins = static_cast<std::size_t>(nbins);
  // A thread's own counts are worth their room only when it has more codes than bins.
  int parts = threads::part_count(threads, n, kMinPerWorker);
  if (static_cast<R_xlen_t>(bins) * parts > n) parts = 1;
  std::vector<std::vector<int>> own(static_cast<std::size_t>(parts), std::vector<int>(bins, 0));
  const R_xlen_t step = threads::part_step(n, parts);
  threads::run_parts(parts, [&](int part) {
    int* mine = own[static_cast<std::size_t>(part)].data();
    const R_xlen_t start = part * step;
    const R_xlen_t end = std::min(n, start + step);
    for (R_xlen_t i = start; i < end; ++i) {
      const int k = codes[i];
      if (k != NA_INTEGER && k > 0 && k <= nbins) ++mine[k - 1];
    }
  });
  for (std::size_t b = 0; b < bins; ++b) {
    int total = 0;
    for (const std::vector<int>& mine : own) total += mine[b];
    counts[b] = total;
  }
}

// ---- match ---------------------------------------------------------------------------

void match(Column& x, Column& table, const HashOptions& o, const Incomparables* inc, int nomatch,
           int* out) {
  auto tables = build_tables(table, o, false,
                             [](int, R_xlen_t, const char*, int, cetype_ext_t, const Entry*) {});
  const int parts = static_cast<int>(tables.size());
  if (inc != nullptr) {
    std::string scratch;
    for (std::size_t j = 0; j < inc->size(); ++j) {
      const Key key = inc->key(j, o.equality, &scratch);
      Entry* e = tables[static_cast<std::size_t>(partition_of(key.hash, parts))]->find(key);
      // Base compares the table's UTF-8 string with the value itself (Seql): an unmarked
      // value whose translation is ASCII is a different string from that ASCII one.
      if (e == nullptr) continue;
      const bool seql = o.equality != Equality::kUtf8Text || key.kind != Kind::kPlain ||
                        !key.translated || !is_ascii(key.p, static_cast<std::size_t>(key.len));
      if (seql) e->removed = true;
    }
  }
  std::vector<BatchRoom> rooms(static_cast<std::size_t>(o.threads));
  const bool cached = parts == 1 && tables[0]->entries().size() < kCachedEntries;
  if (cached) tables[0]->spread(tables[0]->entries().size() * kSpread);
  x.scan(o.threads, [&](int part, const Chunk& c) {
    BatchRoom& room = rooms[static_cast<std::size_t>(part)];
    if (cached) {
      // A table this small stays in cache: looked up at once, unbatched.
      const Table& table = *tables[0];
      for (R_xlen_t k = 0; k < c.n; ++k) {
        const Key key =
            make_key(c.ptr[k], c.len[k], c.code[k], o.equality, o.native, &room.text[0], true);
        const Entry* found = table.find(key);
        out[c.start + k] =
            (found == nullptr || found->removed) ? nomatch : static_cast<int>(found->pos + 1);
      }
      return;
    }
    for (R_xlen_t at = 0; at < c.n; at += kBatch) {
      const R_xlen_t n = std::min(kBatch, c.n - at);
      room.clear();
      for (R_xlen_t k = at; k < at + n; ++k) {
        const Key key = make_key(c.ptr[k], c.len[k], c.code[k], o.equality, o.native,
                                 room.next_text(), true);
        tables[static_cast<std::size_t>(partition_of(key.hash, parts))]->prefetch_slot(key.hash);
        room.add(key, c.start + k, c.ptr[k], c.len[k], c.code[k]);
      }
      for (const Pending& e : room) {
        tables[static_cast<std::size_t>(partition_of(e.key.hash, parts))]->prefetch_entry(
            e.key.hash);
      }
      for (const Pending& e : room) {
        const Entry* found =
            tables[static_cast<std::size_t>(partition_of(e.key.hash, parts))]->find(e.key);
        out[e.i] =
            (found == nullptr || found->removed) ? nomatch : static_cast<int>(found->pos + 1);
      }
    }
  });
}

R_xlen_t match_one(Column& x, Column& table, NativeText native, int threads) {
  const char* ptr;
  int len;
  cetype_ext_t code;
  x.views(0, 1, &ptr, &len, &code);
  std::string x_scratch;
  const Key target = make_key(ptr, len, code, Equality::kSeql, native, &x_scratch, false);
  const R_xlen_t none = -1;
  std::vector<R_xlen_t> first(static_cast<std::size_t>(threads), none);
  std::vector<std::string> scratch(static_cast<std::size_t>(threads));
  table.scan(threads, [&](int part, const Chunk& c) {
    R_xlen_t& mine = first[static_cast<std::size_t>(part)];
    if (mine != none) return;
    for (R_xlen_t k = 0; k < c.n; ++k) {
      const Key key = make_key(c.ptr[k], c.len[k], c.code[k], Equality::kSeql, native,
                               &scratch[static_cast<std::size_t>(part)], false);
      if (keys_equal(key, target, Equality::kSeql)) {
        mine = c.start + k;
        return;
      }
    }
  });
  R_xlen_t best = none;
  for (R_xlen_t f : first) {
    if (f != none && (best == none || f < best)) best = f;
  }
  return best == none ? 0 : best + 1;
}

}  // namespace twins
}  // namespace lexiloom
