// What every twin engine reads: a Column of views over any character vector, and the
// text rules base R applies to each element (which encoding R would mark it with, UTF-8
// validity, translation of Latin-1 to UTF-8).
//
// A Column is made on R's main thread from a resolved reader. When the reader declares
// concurrent access and persistent views, workers call its range operation directly.
// Otherwise (a plain vector, whose reader calls R's accessors, or another class that
// does not allow threads) the Column takes the views of one block of elements at a time
// on the main thread, in one operation per block, and the workers read that table: they
// never touch R. The vector must stay protected and unchanged while the Column is used.
// Every view a Column hands out stays valid as long as the Column: the engines keep views
// past the next operation (the order's table, the hash tables), so the bytes of a reader
// whose views do not persist are copied as they are read.
//
// Nothing here calls the R API except the Column's own main-thread work (through the
// reader) and current_locale().
#ifndef LEXILOOM_TWINS_COLUMN_H
#define LEXILOOM_TWINS_COLUMN_H

#include <Rinternals.h>
#include <lexiloom.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frame/threads.h"
#include "store/element.h"

namespace lexiloom {
namespace twins {

// ---- The session's locale, as R sees it ---------------------------------------------

struct Locale {
  bool utf8;    // the native encoding is UTF-8
  bool mbcs;    // characters may take more than one byte (MB_CUR_MAX > 1)
  bool latin1;  // the native encoding is Latin-1
};

// Main thread: the current LC_CTYPE's facts.
Locale current_locale();

// ---- Encodings ------------------------------------------------------------------------

// The encoding R gives the string made from a view: NA; ASCII when every byte is below
// 0x80 whatever the code says (R never marks an ASCII string); otherwise the code's.
enum class Enc : uint8_t { kNA, kAscii, kNative, kUtf8, kLatin1, kBytes };

bool is_ascii(const char* p, std::size_t n);

// Whether the first and the last sizeof(Word) bytes of n (at least that many) at a and b
// are the same: all n bytes when n is at most twice the word.
template <class Word>
inline bool same_ends(const char* a, const char* b, std::size_t n) {
  Word x0, y0, x1, y1;
  std::memcpy(&x0, a, sizeof(Word));
  std::memcpy(&y0, b, sizeof(Word));
  std::memcpy(&x1, a + n - sizeof(Word), sizeof(Word));
  std::memcpy(&y1, b + n - sizeof(Word), sizeof(Word));
  return ((x0 ^ y0) | (x1 ^ y1)) == 0;
}

// Whether n bytes at a and b are the same. Short runs, the common keys and affixes, are
// compared in at most two overlapping loads a side, with no library call.
inline bool same_bytes(const char* a, const char* b, std::size_t n) {
  if (n > 16) return std::memcmp(a, b, n) == 0;
  if (n >= 8) return same_ends<uint64_t>(a, b, n);
  if (n >= 4) return same_ends<uint32_t>(a, b, n);
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

inline Enc encoding_of(const char* p, int len, cetype_ext_t code) {
  if (view_is_na(p, len, code)) return Enc::kNA;
  if (is_ascii(p, static_cast<std::size_t>(len))) return Enc::kAscii;
  switch (code) {
    case kCodeUtf8:
    case kCodeUtf8Alt:
      return Enc::kUtf8;
    case kCodeLatin1:
      return Enc::kLatin1;
    case kCodeBytes:
      return Enc::kBytes;
    default:
      return Enc::kNative;
  }
}

// ---- UTF-8 ----------------------------------------------------------------------------

// Valid UTF-8 by PCRE's strict rules, which R's utf8Valid uses: no stray continuation
// bytes, overlong forms, surrogates, code points above 10FFFF or 5- and 6-byte forms.
bool utf8_valid(const char* p, std::size_t n);

// The number of characters of valid UTF-8 (its bytes that are not continuation bytes).
std::size_t utf8_chars(const char* p, std::size_t n);

// The characters of a native string in a UTF-8 locale as the GNU C library counts them
// (mbstowcs), or -1 when it calls the string invalid. Its rules are looser than PCRE's:
// code points above 10FFFF and 5- and 6-byte forms are accepted; overlong forms and
// surrogates are not.
long long libc_utf8_chars(const char* p, std::size_t n);

// The characters of a native string as the C library counts them in the current locale
// (mbstowcs), or -1 when it calls the string invalid; its bytes in a single-byte locale.
long long native_chars(const char* p, std::size_t n, const Locale& locale);

// Appends the UTF-8 form of a Latin-1 string as R makes it: the bytes are read as
// Windows-1252 (0x80 is the euro sign), and the five bytes that code page leaves
// undefined are written as "<xx>".
void latin1_to_utf8(const char* p, std::size_t n, std::string* out);

// Whether a Latin-1 string holds one of those five bytes.
bool has_cp1252_undefined(const char* p, std::size_t n);

// Appends the UTF-8 form of a native string in a locale that is not UTF-8 as R 4.2+
// makes it with iconv: ASCII bytes as they are; in the C locale each other byte as "<xx>".
void escape_non_ascii(const char* p, std::size_t n, std::string* out);

// The UTF-8 text R's translateCharUTF8 gives for an element that is not NA: *out points
// at the view itself where R leaves the bytes as they are, else into `scratch`. Returns
// false for a bytes-marked element, which R refuses to translate ("translating strings
// with \"bytes\" encoding is not allowed"). Native strings in a UTF-8 locale are left as
// they are (R >= 4.3) or have the bytes the C library calls invalid written as "<xx>"
// (R 4.2); in another locale their non-ASCII bytes are written as "<xx>".
bool utf8_text(const char* p, int len, cetype_ext_t code, const Locale& locale,
               std::string* scratch, const char** out, std::size_t* out_len);

// Appends a native string of a UTF-8 locale with each byte the C library's decoder
// rejects written as "<xx>", as iconv-based translation did before R 4.3.
void escape_invalid_utf8(const char* p, std::size_t n, std::string* out);

// ---- The column -----------------------------------------------------------------------

// Views [start, start + n) of a column; ptr[k], len[k], code[k] are element start + k.
struct Chunk {
  R_xlen_t start;
  R_xlen_t n;
  const char* const* ptr;
  const int* len;
  const cetype_ext_t* code;
};

// Elements a worker is worth starting for, and elements per chunk.
constexpr R_xlen_t kMinPerWorker = 16384;
// The same for a pass that does next to nothing per element (compares a length or a few
// bytes): it runs at the speed of memory, and a second core that has to pull that memory
// over to its own caches finishes its half later than one thread finishes the whole (3x
// slower with 2 threads at 1e7 elements, measured). Only columns far larger split.
constexpr R_xlen_t kMinPerStreamingWorker = R_xlen_t{1} << 24;
constexpr R_xlen_t kChunkSize = 1024;
// Elements whose views a column without concurrent access takes at a time.
constexpr R_xlen_t kTableBlock = 65536;

// What a scan reads of each element of a direct column.
enum class ScanReading { kViews, kLengths, kCodes };

class Column {
 public:
  // Main thread, on a reader from lexiloom_resolve().
  explicit Column(const lexiloom_reader_t& reader);

  R_xlen_t size() const { return reader_.length; }
  bool direct() const { return direct_; }

  // The views of [start, start + n) into the caller's arrays. On any thread for a direct
  // column, on the main thread only otherwise. Throws when the reader reports a failure.
  void views(R_xlen_t start, R_xlen_t n, const char** ptr, int* len, cetype_ext_t* code) const;

  // Calls f(part, chunk) for every chunk of the column, on up to `threads` threads (part
  // numbers are below `threads`); chunks of one part come in order. Several parts may
  // run at once, so f must only write what belongs to its part or its chunk's elements.
  // `min_per_worker`: the elements a part must have for another thread to be started.
  template <class F>
  void scan(int threads, F&& f, R_xlen_t min_per_worker = kMinPerWorker);

  // The same with lengths only: chunk.ptr and chunk.code may be null, and an element is NA
  // exactly when its length is NA_INTEGER (readers give NA as (NULL, NA_INTEGER, 255)).
  template <class F>
  void scan_lengths(int threads, F&& f, R_xlen_t min_per_worker = kMinPerWorker);

  // The same with encoding codes only: chunk.ptr and chunk.len may be null, and an element
  // is NA exactly when its code is LEXILOOM_ENC_NA (readers give NA that code). Reads a
  // byte per element where the class keeps its codes apart.
  template <class F>
  void scan_codes(int threads, F&& f, R_xlen_t min_per_worker = kMinPerWorker);

  // The lengths of [start, start + n); on the threads views() may run on.
  void lengths(R_xlen_t start, R_xlen_t n, int* len) const;
  // The codes of [start, start + n); the same.
  void codes(R_xlen_t start, R_xlen_t n, cetype_ext_t* code) const;
  // The codes of all elements as one array where the vector's class keeps them so (a filled
  // charpack's payload, a charvec's record table), read in place; null otherwise. On any
  // thread, while the column lives.
  const cetype_ext_t* code_array() const { return code_array_; }

 private:
  template <ScanReading kReading, class F>
  void scan_reading(int threads, F& f, R_xlen_t min_per_worker);
  void fill_table(R_xlen_t start, R_xlen_t n);

  // A copy of n bytes that lives as long as the Column (main thread).
  const char* keep(const char* p, std::size_t n) const;

  lexiloom_reader_t reader_;
  bool direct_;
  bool persistent_;
  const cetype_ext_t* code_array_ = nullptr;
  // The copies keep() made, in blocks that never move; the last holds kept_size_ bytes, of
  // which kept_used_ are taken.
  mutable std::vector<std::unique_ptr<char[]>> kept_;
  mutable std::size_t kept_size_ = 0;
  mutable std::size_t kept_used_ = 0;
  std::vector<const char*> ptr_;
  std::vector<int> len_;
  std::vector<cetype_ext_t> code_;
};

// Which encodings a column holds, among its elements that are not NA (encoding_of).
struct EncodingSummary {
  bool non_ascii = false;
  bool utf8 = false;
  bool latin1 = false;
  bool bytes = false;
  bool native = false;           // a non-ASCII element in the native encoding
  bool latin1_unmapped = false;  // a Latin-1 element with a byte that CP1252 leaves undefined

  // Adds one element (NA and ASCII elements add nothing); with `marks_only`, a Latin-1
  // element's bytes are not looked at for latin1_unmapped.
  void add(const char* p, int len, cetype_ext_t code, bool marks_only = false);
};

inline void EncodingSummary::add(const char* p, int len, cetype_ext_t code, bool marks_only) {
  switch (encoding_of(p, len, code)) {
    case Enc::kNA:
    case Enc::kAscii:
      return;
    case Enc::kUtf8:
      utf8 = true;
      break;
    case Enc::kLatin1:
      latin1 = true;
      if (!marks_only && !latin1_unmapped) {
        latin1_unmapped = has_cp1252_undefined(p, static_cast<std::size_t>(len));
      }
      break;
    case Enc::kBytes:
      bytes = true;
      break;
    case Enc::kNative:
      native = true;
      break;
  }
  non_ascii = true;
}

// Main thread: reads every element once, on up to `threads` threads. With `marks_only`,
// only non_ascii, utf8, latin1 and bytes are to be relied on (what decides a pattern
// twin's mode): an element's bytes are then read only while it could still add one of
// them, and a part stops at its first bytes element.
EncodingSummary summarize_encodings(Column& column, int threads, bool marks_only = false);
// Main thread: whether a Latin-1 element holds a byte CP1252 leaves undefined; only the
// bytes of Latin-1 elements are read.
bool latin1_unmapped(Column& column, int threads);

template <class F>
void Column::scan(int threads, F&& f, R_xlen_t min_per_worker) {
  scan_reading<ScanReading::kViews>(threads, f, min_per_worker);
}

template <class F>
void Column::scan_lengths(int threads, F&& f, R_xlen_t min_per_worker) {
  scan_reading<ScanReading::kLengths>(threads, f, min_per_worker);
}

template <class F>
void Column::scan_codes(int threads, F&& f, R_xlen_t min_per_worker) {
  scan_reading<ScanReading::kCodes>(threads, f, min_per_worker);
}

template <ScanReading kReading, class F>
void Column::scan_reading(int threads, F& f, R_xlen_t min_per_worker) {
  if (direct_) {
    threads::run(threads, size(), min_per_worker, [&](int part, R_xlen_t start, R_xlen_t n) {
      const char* ptr[kReading == ScanReading::kViews ? kChunkSize : 1];
      int len[kReading != ScanReading::kCodes ? kChunkSize : 1];
      cetype_ext_t code[kReading != ScanReading::kLengths ? kChunkSize : 1];
      for (R_xlen_t done = 0; done < n; done += kChunkSize) {
        const R_xlen_t m = n - done < kChunkSize ? n - done : kChunkSize;
        if (kReading == ScanReading::kViews) {
          views(start + done, m, ptr, len, code);
          f(part, Chunk{start + done, m, ptr, len, code});
        } else if (kReading == ScanReading::kLengths) {
          lengths(start + done, m, len);
          f(part, Chunk{start + done, m, nullptr, len, nullptr});
        } else {
          codes(start + done, m, code);
          f(part, Chunk{start + done, m, nullptr, nullptr, code});
        }
      }
    });
    return;
  }
  for (R_xlen_t block = 0; block < size(); block += kTableBlock) {
    const R_xlen_t in_block = size() - block < kTableBlock ? size() - block : kTableBlock;
    fill_table(block, in_block);
    threads::run(threads, in_block, min_per_worker, [&](int part, R_xlen_t start, R_xlen_t n) {
      for (R_xlen_t done = 0; done < n; done += kChunkSize) {
        const R_xlen_t m = n - done < kChunkSize ? n - done : kChunkSize;
        const R_xlen_t at = start + done;
        f(part, Chunk{block + at, m, ptr_.data() + at, len_.data() + at, code_.data() + at});
      }
    });
  }
}

}  // namespace twins
}  // namespace lexiloom

#endif
