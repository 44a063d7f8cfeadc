// The column of views and the text rules shared by the twins (see column.h).
#include "twins/column.h"

#include <Rversion.h>
#include <langinfo.h>
#include <strings.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <stdexcept>

#include "charpack/charpack.h"
#include "charvec/charvec.h"
#include "frame/compat.h"

namespace lexiloom {
namespace twins {

Locale current_locale() {
  Locale locale;
  locale.utf8 = compat::native_codeset_is_utf8();
  // MB_CUR_MAX follows the LC_CTYPE in force at the moment of the call, so a Locale describes the
  // session only until the locale changes.
  locale.mbcs = MB_CUR_MAX > 1;
  const char* cs = nl_langinfo(CODESET);
  // Only these two spellings count, in either case. A relative such as ISO-8859-15 leaves the flag
  // false, and utf8_text then escapes its non-ASCII bytes instead of mapping them.
  locale.latin1 =
      cs != nullptr && (strcasecmp(cs, "ISO-8859-1") == 0 || strcasecmp(cs, "ISO8859-1") == 0);
  return locale;
}

// ORs all bytes together and tests the high bits once at the end, with no early exit. An empty
// string takes the short path and counts as ASCII.
bool is_ascii(const char* p, std::size_t n) {
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  uint64_t word;
  if (n >= 8) {
    uint64_t any = 0;
    std::size_t i = 0;
    // With n = 13 this loop loads bytes 0 to 7 and the load after it takes bytes 5 to 12. Reading
    // bytes 5 to 7 twice does no harm, because OR gives the same result.
    for (; i + 8 <= n; i += 8) {
      std::memcpy(&word, p + i, 8);
      any |= word;
    }
    // The last eight bytes, overlapping what was read: no byte loop for the tail.
    std::memcpy(&word, p + n - 8, 8);
    return ((any | word) & kHigh) == 0;
  }
  // Below eight bytes a word load would read past the end of the string, so the bytes are taken
  // singly.
  uint32_t small = 0;
  for (std::size_t i = 0; i < n; ++i) small |= static_cast<unsigned char>(p[i]);
  return (small & 0x80) == 0;
}

namespace {

inline bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the sequence a lead byte starts and the smallest value that length may
// hold (anything lower is overlong), under the C library's rules: up to 6 bytes.
struct Lead {
  int length;
  uint32_t min;
  uint32_t bits;
};

inline Lead lead_of(unsigned char c) {
  if (c < 0x80) return {1, 0, c};
  // Length 0 marks a byte that cannot start a sequence: a continuation byte here, 0xFE and 0xFF at
  // the end.
  if (c < 0xC0) return {0, 0, 0};
  if (c < 0xE0) return {2, 0x80, c & 0x1Fu};
  if (c < 0xF0) return {3, 0x800, c & 0x0Fu};
  if (c < 0xF8) return {4, 0x10000, c & 0x07u};
  if (c < 0xFC) return {5, 0x200000, c & 0x03u};
  if (c < 0xFE) return {6, 0x4000000, c & 0x01u};
  return {0, 0, 0};
}

// Decodes one sequence at p (n bytes left) under the C library's rules; returns its
// length, or 0 when it is invalid. `max_length` 4 gives PCRE's rules.
inline int decode_one(const unsigned char* p, std::size_t n, int max_length) {
  // Reads p[0] unchecked, so callers must have at least one byte left.
  const Lead lead = lead_of(p[0]);
  if (lead.length == 0 || lead.length > max_length) return 0;
  if (lead.length == 1) return 1;
  // Must come before the loop: a sequence cut off by the end of the string is refused without
  // reading beyond it.
  if (static_cast<std::size_t>(lead.length) > n) return 0;
  // For E2 82 AC the lead gives 0x2, the next byte makes it 0x82 and the last 0x20AC. That is at
  // least 0x800, the minimum for three bytes, so the result is 3. C0 80 gives 0, below the
  // two-byte minimum 0x80, and is refused as overlong.
  uint32_t cp = lead.bits;
  for (int k = 1; k < lead.length; ++k) {
    if (!is_continuation(p[k])) return 0;
    cp = (cp << 6) | (p[k] & 0x3Fu);
  }
  if (cp < lead.min) return 0;
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  // F4 90 80 80 decodes to 0x110000: refused here under the strict rules, accepted as a four-byte
  // sequence when max_length is 6.
  if (max_length == 4 && cp > 0x10FFFF) return 0;
  return lead.length;
}

}  // namespace

bool utf8_valid(const char* p, std::size_t n) {
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  std::size_t i = 0;
  while (i < n) {
    if (s[i] < 0x80) {
      // Runs of ASCII eight bytes at a time.
      uint64_t word;
      // The bound is tested before the load in the same condition, so the word never reaches past
      // n.
      while (i + 8 <= n && (std::memcpy(&word, s + i, 8), (word & 0x8080808080808080ULL) == 0)) {
        i += 8;
      }
      // Either the word loop moved on or s[i] is still the ASCII byte that led here, so each pass
      // of the outer loop advances by at least one byte.
      if (i < n && s[i] < 0x80) ++i;
      continue;
    }
    const int step = decode_one(s + i, n - i, 4);
    if (step == 0) return false;
    i += static_cast<std::size_t>(step);
  }
  return true;
}

std::size_t utf8_chars(const char* p, std::size_t n) {
  std::size_t count = 0;
  // Nothing is validated: C3 A9 counts as one character, but on malformed input the sum is just
  // the number of bytes that are not continuation bytes.
  for (std::size_t i = 0; i < n; ++i) count += !is_continuation(static_cast<unsigned char>(p[i]));
  return count;
}

long long libc_utf8_chars(const char* p, std::size_t n) {
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  long long count = 0;
  std::size_t i = 0;
  while (i < n) {
    if (s[i] < 0x80) {
      ++i;
    } else {
      const int step = decode_one(s + i, n - i, 6);
      // One bad sequence voids the whole count. An empty string gives 0, so callers must test for
      // a negative result, not for zero.
      if (step == 0) return -1;
      i += static_cast<std::size_t>(step);
    }
    ++count;
  }
  return count;
}

long long native_chars(const char* p, std::size_t n, const Locale& locale) {
  if (!locale.mbcs) return static_cast<long long>(n);
  if (locale.utf8) return libc_utf8_chars(p, n);
  // A conversion state local to the call starts every string afresh and shares nothing with other
  // calls.
  std::mbstate_t state{};
  long long count = 0;
  std::size_t i = 0;
  while (i < n) {
    wchar_t wc;
    const std::size_t step = std::mbrtowc(&wc, p + i, n - i, &state);
    // mbrtowc returns an unsigned size, hence the casts. -2 means an incomplete character, and
    // since all remaining bytes were offered, the string ends in the middle of one.
    if (step == static_cast<std::size_t>(-1) || step == static_cast<std::size_t>(-2)) return -1;
    // mbrtowc returns 0 for a NUL character. Stepping one byte keeps the loop from standing still.
    i += step == 0 ? 1 : step;
    ++count;
  }
  return count;
}

namespace {

// Windows-1252's characters for 0x80 to 0x9F; 0 where the code page has none.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void append_escape(unsigned char c, std::string* out) {
  // Four characters and the terminator that snprintf writes; only the four are appended. Byte 0x81
  // becomes "<81>".
  char buf[5];
  std::snprintf(buf, sizeof buf, "<%02x>", c);
  out->append(buf, 4);
}

// Writes at most three bytes, so cp must stay below 0x10000. The callers pass single bytes or
// entries of the 16-bit table above.
void append_utf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

bool has_cp1252_undefined(const char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    // The range test must come first, as it keeps the table index within 0 to 31. The zero entries
    // are bytes 81, 8D, 8F, 90 and 9D.
    if (c >= 0x80 && c < 0xA0 && kCp1252High[c - 0x80] == 0) return true;
  }
  return false;
}

void latin1_to_utf8(const char* p, std::size_t n, std::string* out) {
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c >= 0x80 && c < 0xA0) {
      const uint16_t cp = kCp1252High[c - 0x80];
      if (cp == 0) {
        append_escape(c, out);
      } else {
        append_utf8(cp, out);
      }
    } else {
      // Outside 0x80 to 0x9F the byte value is the code point itself: E9 is written as C3 A9.
      append_utf8(c, out);
    }
  }
}

void escape_non_ascii(const char* p, std::size_t n, std::string* out) {
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c < 0x80) {
      out->push_back(static_cast<char>(c));
    } else {
      append_escape(c, out);
    }
  }
}

void escape_invalid_utf8(const char* p, std::size_t n, std::string* out) {
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  std::size_t i = 0;
  while (i < n) {
    const int step = s[i] < 0x80 ? 1 : decode_one(s + i, n - i, 6);
    if (step == 0) {
      // Only the first byte of a bad sequence is escaped, and decoding resumes at the next one. E2
      // 82 41 gives "<e2><82>A": the 82 is then a stray continuation byte, and the A survives.
      append_escape(s[i], out);
      ++i;
    } else {
      out->append(p + i, static_cast<std::size_t>(step));
      i += static_cast<std::size_t>(step);
    }
  }
}

// When *out points into scratch, it holds only until scratch is next changed, so a caller
// comparing two texts needs two scratch strings.
bool utf8_text(const char* p, int len, cetype_ext_t code, const Locale& locale,
               std::string* scratch, const char** out, std::size_t* out_len) {
  const auto n = static_cast<std::size_t>(len);
  *out = p;
  *out_len = n;
  switch (encoding_of(p, len, code)) {
    case Enc::kBytes:
      return false;
    case Enc::kLatin1:
      scratch->clear();
      latin1_to_utf8(p, n, scratch);
      break;
    case Enc::kNative:
      if (locale.utf8) {
#if R_VERSION < R_Version(4, 3, 0)
        // Counting first lets a valid string be returned in place; only one with an invalid
        // sequence pays for the copy.
        if (libc_utf8_chars(p, n) >= 0) return true;
        scratch->clear();
        escape_invalid_utf8(p, n, scratch);
        break;
#else
        return true;
#endif
      }
      scratch->clear();
      // Native bytes in a Latin-1 locale go through the same Windows-1252 table as elements marked
      // Latin-1, so both give the same text.
      if (locale.latin1) {
        latin1_to_utf8(p, n, scratch);
      } else {
        escape_non_ascii(p, n, scratch);
      }
      break;
    default:
      return true;
  }
  *out = scratch->data();
  *out_len = scratch->size();
  return true;
}

// ---- Column ---------------------------------------------------------------------------

Column::Column(const lexiloom_reader_t& reader)
    : reader_(reader),
      direct_(reader.flags.concurrent_access != 0 && reader.flags.persistent_views != 0),
      persistent_(reader.flags.persistent_views != 0) {
  // Our own readers are known by their operations.
  if (reader.length > 0) {
    // Comparing the operation's address identifies the class behind the reader, and only then may
    // its state be handed to that class's own function.
    if (reader.range.encodings == charpack_altrep::reader_encodings_range) {
      code_array_ = charpack_altrep::reader_code_array(reader.state);
    } else if (reader.range.encodings == charvec_altrep::reader_encodings_range) {
      code_array_ = charvec_altrep::reader_code_array(reader.state);
    }
  }
  if (!direct_ && reader.length > 0) {
    // A column of 100 elements gets a table of 100; one of 100000 gets 65536 entries, filled a
    // second time for the remaining 34464.
    const std::size_t table =
        static_cast<std::size_t>(reader.length < kTableBlock ? reader.length : kTableBlock);
    ptr_.resize(table);
    len_.resize(table);
    code_.resize(table);
  }
}

namespace {

// Turns a reader's status into a C++ exception, so code after a call to this may use the output
// arrays.
void check_status(lexiloom_status_t status) {
  if (status == 0) return;
  char message[96];
  std::snprintf(message, sizeof message, "the vector's reader failed with status %d",
                static_cast<int>(status));
  throw std::runtime_error(message);
}

}  // namespace

// Bytes a block of copies holds unless one string needs more.
constexpr std::size_t kKeptBlock = std::size_t{1} << 20;

const char* Column::keep(const char* p, std::size_t n) const {
  // kept_used_ never exceeds kept_size_, so the subtraction cannot wrap. Both start at 0, so the
  // first copy of one or more bytes allocates a block; n = 0 must not come first, as there would
  // be no block to point into.
  if (n > kept_size_ - kept_used_) {
    // A string above 1 MiB gets a block of exactly its size. What was left of the previous block
    // is not used again.
    kept_size_ = n > kKeptBlock ? n : kKeptBlock;
    kept_.emplace_back(new char[kept_size_]);
    kept_used_ = 0;
  }
  char* at = kept_.back().get() + kept_used_;
  std::memcpy(at, p, n);
  kept_used_ += n;
  return at;
}

void Column::views(R_xlen_t start, R_xlen_t n, const char** ptr, int* len,
                   cetype_ext_t* code) const {
  if (n == 0) return;
  check_status(reader_.range.strviews(reader_.state, start, n, ptr, len, code));
  // Views that persist are passed on as they are. Otherwise each call makes new copies, even for a
  // range read before, and they stay allocated until the Column goes.
  if (persistent_) return;
  for (R_xlen_t k = 0; k < n; ++k) {
    if (view_is_na(ptr[k], len[k], code[k])) continue;
    // An empty string gets a literal's address: it must not be NULL, which would read as NA, and
    // it needs no room in keep().
    ptr[k] = len[k] == 0 ? "" : keep(ptr[k], static_cast<std::size_t>(len[k]));
  }
}

void Column::lengths(R_xlen_t start, R_xlen_t n, int* len) const {
  if (n == 0) return;
  check_status(reader_.range.lengths(reader_.state, start, n, len));
}

void Column::codes(R_xlen_t start, R_xlen_t n, cetype_ext_t* code) const {
  if (n == 0) return;
  check_status(reader_.range.encodings(reader_.state, start, n, code));
}

// Overwrites the table of the previous block, so a chunk's arrays are good only while its block is
// scanned, although the string pointers in them stay valid. n must not exceed the size the
// constructor gave the table.
void Column::fill_table(R_xlen_t start, R_xlen_t n) {
  views(start, n, ptr_.data(), len_.data(), code_.data());
}

bool latin1_unmapped(Column& column, int threads) {
  // One flag per part, so threads never write the same element. With vector<bool> the flags would
  // share bytes, and parallel writes would race.
  std::vector<char> found(static_cast<std::size_t>(threads < 1 ? 1 : threads), 0);
  column.scan(threads, [&](int part, const Chunk& c) {
    char& hit = found[static_cast<std::size_t>(part)];
    // After a hit, the part's later chunks still arrive but end at once.
    for (R_xlen_t k = 0; k < c.n && !hit; ++k) {
      if (c.code[k] == kCodeLatin1 && c.ptr[k] != nullptr && c.len[k] > 0) {
        hit = has_cp1252_undefined(c.ptr[k], static_cast<std::size_t>(c.len[k]));
      }
    }
  });
  for (char hit : found) {
    if (hit) return true;
  }
  return false;
}

namespace {

// Whether an element of this code can add nothing to s: an element adds at most
// "non-ASCII" and the flags of its code, so once those are set its bytes need not be read.
// With `marks_only` (native and latin1_unmapped not wanted), a native element can add
// "non-ASCII" only, and a Latin-1 one "latin1" only.
bool adds_nothing(const EncodingSummary& s, cetype_ext_t code, bool marks_only) {
  // Until a non-ASCII element has been seen, any element may still set that flag, so none can be
  // skipped.
  if (!s.non_ascii) return false;
  if (code == kCodeUtf8 || code == kCodeUtf8Alt) return s.utf8;
  // In the full summary, having seen Latin-1 is not enough: such elements are read until one holds
  // an undefined byte.
  if (code == kCodeLatin1) return marks_only ? s.latin1 : s.latin1_unmapped;
  if (code == kCodeBytes) return s.bytes;
  // Native, ASCII and NA codes end here. Non-ASCII bytes under the ASCII code are classed as
  // native by encoding_of, so that code is treated the same.
  return marks_only || s.native;
}

}  // namespace

EncodingSummary summarize_encodings(Column& column, int threads, bool marks_only) {
  std::vector<EncodingSummary> parts(static_cast<std::size_t>(threads < 1 ? 1 : threads));
  column.scan(threads, [&](int part, const Chunk& c) {
    EncodingSummary& s = parts[static_cast<std::size_t>(part)];
    // With marks_only, a part that has met a bytes element skips its remaining elements, so utf8
    // and latin1 may be incomplete once bytes is true.
    for (R_xlen_t k = 0; k < c.n && !(marks_only && s.bytes); ++k) {
      const cetype_ext_t code = c.code[k];
      if (adds_nothing(s, code, marks_only)) continue;
      s.add(c.ptr[k], c.len[k], code, marks_only);
    }
  });
  // The parts are joined by OR, so a full summary does not depend on how many threads ran or which
  // elements each one read.
  EncodingSummary all;
  for (const EncodingSummary& s : parts) {
    all.non_ascii = all.non_ascii || s.non_ascii;
    all.utf8 = all.utf8 || s.utf8;
    all.latin1 = all.latin1 || s.latin1;
    all.bytes = all.bytes || s.bytes;
    all.native = all.native || s.native;
    all.latin1_unmapped = all.latin1_unmapped || s.latin1_unmapped;
  }
  return all;
}

}  // namespace twins
}  // namespace lexiloom
