// The kernels of the twins that make strings: one result string per row, appended to the
// part's builder (see results.h). Plain C++; each kernel answers exactly as base R would,
// and reports as a Fault every element for which base raises an error or does what is not
// reproduced here, so that the caller hands the call to base R.
#ifndef LEXILOOM_TWINS_MAKE_H
#define LEXILOOM_TWINS_MAKE_H

#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "twins/results.h"

namespace lexiloom {
namespace twins {

using store::StringBuilder;

// ---- UTF-8 code points (of valid text) -----------------------------------------------------

// The length of the UTF-8 sequence a lead byte starts (valid text only; 1 for any byte
// that does not lead a longer one, as R's utf8clen).
inline int utf8_length(unsigned char c) {
  if (c < 0xC0) return 1;
  if (c < 0xE0) return 2;
  if (c < 0xF0) return 3;
  return 4;
}

inline uint32_t utf8_decode(const unsigned char* p, int n) {
  static const unsigned char kLeadMask[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  uint32_t cp = p[0] & kLeadMask[n];
  for (int k = 1; k < n; ++k) cp = (cp << 6) | (p[k] & 0x3Fu);
  return cp;
}

inline void utf8_encode(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// ---- toupper / tolower ------------------------------------------------------------------

struct CaseOptions {
  bool upper;
  // Base's use_UTF8: some element is marked UTF-8, or Latin-1 outside a Latin-1 locale;
  // such elements are mapped as UTF-8 text and marked UTF-8.
  bool use_utf8;
  Locale locale;
  // The mapping of the 128 ASCII code points, taken on the main thread; `ascii_closed`
  // when every one maps into ASCII (then ASCII strings are mapped byte by byte).
  unsigned char ascii[128];
  bool ascii_closed;
};

// Main thread: the options for one call.
CaseOptions case_options(bool upper, bool use_utf8);

class CaseKernel {
 public:
  explicit CaseKernel(const CaseOptions& options) : options_(options) {}
  Fault operator()(const Rows& rows, StringBuilder& out);

 private:
  bool map_utf8(const char* p, std::size_t n);
  bool map_native(const char* p, std::size_t n);
  wint_t map(wint_t c) const;

  const CaseOptions& options_;
  std::string text_;
  std::string scratch_;
};

// ---- substr -------------------------------------------------------------------------

struct SubstrOptions {
  const int* start;  // recycled over the rows
  R_xlen_t n_start;
  const int* stop;
  R_xlen_t n_stop;
  Locale locale;
};

class SubstrKernel {
 public:
  explicit SubstrKernel(const SubstrOptions& options) : options_(options) {}
  Fault operator()(const Rows& rows, StringBuilder& out);

 private:
  const SubstrOptions& options_;
};

// ---- strtrim --------------------------------------------------------------------------

// Base's strtrim translates each element to the native encoding and keeps its characters
// while their widths (widths.h) add up to at most the element's width. The kernel knows
// two native encodings: UTF-8, and ASCII (the C locale), where text marked UTF-8 becomes
// "<U+XXXX>" escapes and Latin-1 text "<xx>" escapes before the count.
struct StrtrimOptions {
  const int* width;  // recycled over the rows; none NA or negative
  R_xlen_t n_width;
  bool utf8_locale;  // else an ASCII locale
  // The widths of the 128 ASCII code points, taken on the main thread.
  int ascii[128];
};

// Main thread: the options for one call.
StrtrimOptions strtrim_options(const int* width, R_xlen_t n_width, bool utf8_locale);

class StrtrimKernel {
 public:
  explicit StrtrimKernel(const StrtrimOptions& options) : options_(options) {}
  Fault operator()(const Rows& rows, StringBuilder& out);

 private:
  bool keep(const char* p, std::size_t n, long long width, const char** kept,
            std::size_t* size);

  const StrtrimOptions& options_;
  std::string native_;
  std::string kept_;
};

// Appends the text R's translation to an ASCII native encoding makes of valid UTF-8: each
// code point past ASCII as "<U+XXXX>", with eight hex digits past U+FFFF.
void utf8_to_ascii_escapes(const char* p, std::size_t n, std::string* out);

// ---- trimws ---------------------------------------------------------------------------

// How base's sub(perl = TRUE) reads the elements (chosen over the whole input).
enum class SubMode { kBytes, kUtf8, kNative };

struct TrimOptions {
  bool left;
  bool right;
  SubMode mode;
  cetype_ext_t bytes_mark;  // the mark of a changed element in byte mode
  Locale locale;
};

class TrimKernel {
 public:
  explicit TrimKernel(const TrimOptions& options) : options_(options) {}
  Fault operator()(const Rows& rows, StringBuilder& out);

 private:
  const TrimOptions& options_;
  std::string scratch_;
};

// The mode base's regular expression functions choose for an input (useBytes FALSE,
// an ASCII pattern, perl = TRUE unless `fixed`).
SubMode sub_mode(const EncodingSummary& summary, const Locale& locale, bool fixed,
                 bool use_bytes);

// ---- paste / paste0 ---------------------------------------------------------------------

// A string given once (a separator): a view of a CHARSXP the caller keeps, taken on the
// main thread.
struct Piece {
  const char* bytes;
  int len;
  cetype_ext_t code;
};

struct PasteOptions {
  Piece sep;
  bool sep_counts;  // two or more arguments: the separator is part of every row
  Locale locale;
};

// How base's paste joins the parts of one string: the mode its parts choose, then each part
// translated for that mode into `out`; returns the mark, or kCodeNA when a part cannot be
// joined this way (base then answers).
class Joiner {
 public:
  explicit Joiner(const Locale& locale) : locale_(locale) {}
  // Starts a string whose parts hold bytes-marked (any_bytes) or UTF-8-marked (any_utf8)
  // elements.
  void start(bool any_bytes, bool any_utf8);
  // Appends one part (an NA view is the text "NA"); false when it cannot be translated.
  bool add(const char* p, int len, cetype_ext_t code);
  cetype_ext_t mark() const;
  const std::string& text() const { return text_; }

 private:
  const Locale& locale_;
  bool bytes_ = false;
  bool utf8_ = false;
  bool known_ = false;    // a Latin-1 part (native mode)
  bool unknown_ = false;  // a native non-ASCII part, or from R 4.6 an NA part (native mode)
  std::string text_;
  std::string scratch_;
};

class PasteKernel {
 public:
  explicit PasteKernel(const PasteOptions& options) : options_(options), join_(options.locale) {}
  Fault operator()(const Rows& rows, StringBuilder& out);

 private:
  const PasteOptions& options_;
  Joiner join_;
};

// The one string of paste's `collapse`: the rows joined by `collapse` by the same rules;
// false (nothing appended) when base must answer.
bool collapse_rows(const StringBuilder& rows, const Piece& collapse, const Locale& locale,
                   StringBuilder& out);

}  // namespace twins
}  // namespace lexiloom

extern "C" {
SEXP C_ll_case(SEXP x, SEXP upper, SEXP pack, SEXP threads);
SEXP C_ll_substr(SEXP x, SEXP start, SEXP stop, SEXP pack, SEXP threads);
SEXP C_ll_trimws(SEXP x, SEXP left, SEXP right, SEXP pack, SEXP threads);
SEXP C_ll_paste(SEXP args, SEXP sep, SEXP collapse, SEXP pack, SEXP threads);
SEXP C_ll_strtrim(SEXP x, SEXP width, SEXP utf8_locale, SEXP pack, SEXP threads);
// The width table as an integer matrix: first and last code point, width (ranges of no
// character left out).
SEXP C_ll_strtrim_widths(void);
}

#endif
