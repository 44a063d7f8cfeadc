// The kernels of the twins that make strings (see make.h).
#include "twins/make.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cwctype>

#include "twins/widths.h"

namespace lexiloom {
namespace twins {

namespace {

// Rewrites strings a block of rows at a time: each kernel walks its rows in order and appends one
// string per row to a StringBuilder. An element's encoding is settled first, because it decides
// both how the bytes are stepped through and how the result is marked. At the first row it cannot
// handle, a kernel returns a Fault with that row's absolute number; a default Fault means that the
// block is finished. Member buffers are reused from row to row, so a row's text must be appended
// before the next row starts. Pasting and collapsing share Joiner, which needs start(), then add()
// for each part, then text() and mark().
inline void append_na(StringBuilder& out) { out.append(nullptr, 0, kCodeNA); }

inline void append_text(StringBuilder& out, const char* p, std::size_t n, cetype_ext_t code) {
  out.append(p, static_cast<uint64_t>(n), code);
}

}  // namespace

// ---- toupper / tolower ------------------------------------------------------------------

CaseOptions case_options(bool upper, bool use_utf8) {
  // The case mapping of the 128 ASCII characters is computed once here, so that most ASCII text
  // needs only a table lookup later.
  CaseOptions options;
  options.upper = upper;
  options.use_utf8 = use_utf8;
  options.locale = current_locale();
  options.ascii_closed = true;
  for (int c = 0; c < 128; ++c) {
    const wint_t m = upper ? towupper(static_cast<wint_t>(c)) : towlower(static_cast<wint_t>(c));
    // A locale may map an ASCII letter outside ASCII: in a Turkish one, upper-case i can be
    // U+0130. The flag then turns false and the table is no longer consulted, so the unmapped
    // character stored below is only a filler.
    if (m >= 128) options.ascii_closed = false;
    options.ascii[c] = static_cast<unsigned char>(m < 128 ? m : c);
  }
  return options;
}

wint_t CaseKernel::map(wint_t c) const {
  // The table may answer only while the flag holds; otherwise even ASCII characters have to go to
  // the C library.
  if (c < 128 && options_.ascii_closed) return options_.ascii[c];
  return options_.upper ? towupper(c) : towlower(c);
}

// Valid UTF-8 mapped one code point at a time into text_ (base: utf8towcs, towctrans,
// wcstoutf8).
bool CaseKernel::map_utf8(const char* p, std::size_t n) {
  // The input must be valid UTF-8, since the length read from each lead byte is trusted for both
  // decoding and stepping. The caller checks this or passes text just converted from Latin-1.
  text_.clear();
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < n;) {
    const int len = utf8_length(s[i]);
    const wint_t mapped = map(static_cast<wint_t>(utf8_decode(s + i, len)));
    // Surrogates and values above U+10FFFF have no UTF-8 form, so a mapping that yields one fails
    // the whole string.
    if (mapped > 0x10FFFF || (mapped >= 0xD800 && mapped <= 0xDFFF)) return false;
    utf8_encode(static_cast<uint32_t>(mapped), &text_);
    i += static_cast<std::size_t>(len);
  }
  return true;
}

// A native string through the C library's multibyte conversion both ways (base:
// mbstowcs, towctrans, wcstombs); false where the library rejects it.
bool CaseKernel::map_native(const char* p, std::size_t n) {
  text_.clear();
  // Reading and writing each keep their own conversion state, because in a stateful encoding the
  // two sides need not be in the same shift state.
  std::mbstate_t in{};
  std::mbstate_t back{};
  char buf[MB_LEN_MAX];
  for (std::size_t i = 0; i < n;) {
    wchar_t wc;
    const std::size_t used = std::mbrtowc(&wc, p + i, n - i, &in);
    // The two negative codes are an invalid and an incomplete character. Zero means a NUL was
    // decoded; it would leave i where it is and the loop would never end.
    if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2) ||
        used == 0) {
      return false;
    }
    const std::size_t made = std::wcrtomb(buf, static_cast<wchar_t>(map(static_cast<wint_t>(wc))),
                                          &back);
    // The mapped character may not exist in the locale's encoding even though the original did.
    if (made == static_cast<std::size_t>(-1)) return false;
    text_.append(buf, made);
    i += used;
  }
  return true;
}

Fault CaseKernel::operator()(const Rows& rows, StringBuilder& out) {
  const Views& x = rows.input[0];
  // True when characters may span several bytes, so that mapping has to go through wide
  // characters; false leaves the byte-by-byte toupper and tolower.
  const bool wide = options_.locale.mbcs || options_.use_utf8;
  for (R_xlen_t k = 0; k < rows.n; ++k) {
    const char* p = x.ptr[k];
    const auto n = static_cast<std::size_t>(x.len[k]);
    const Enc enc = encoding_of(p, x.len[k], x.code[k]);
    if (enc == Enc::kNA) {
      append_na(out);
      continue;
    }
    // Text marked "bytes" has no characters to map, so it ends the block with a fault.
    if (enc == Enc::kBytes) return Fault{rows.start + k, 0};
    // One byte maps to one byte here, so the length stays n. ASCII text in a wide session whose
    // table is not closed falls through to map_native() below.
    if (enc == Enc::kAscii && (options_.ascii_closed || !wide)) {
      text_.assign(p, n);
      for (char& c : text_) {
        const auto b = static_cast<unsigned char>(c);
        c = static_cast<char>(wide ? options_.ascii[b]
                                   : (options_.upper ? std::toupper(b) : std::tolower(b)));
      }
      append_text(out, text_.data(), n, kCodeNative);
      continue;
    }
    if (!wide) {
      // A single-byte locale with nothing marked UTF-8: the C library's byte mapping.
      text_.assign(p, n);
      for (char& c : text_) {
        const auto b = static_cast<unsigned char>(c);
        c = static_cast<char>(options_.upper ? std::toupper(b) : std::tolower(b));
      }
      append_text(out, text_.data(), n, enc == Enc::kLatin1 ? kCodeLatin1 : kCodeNative);
      continue;
    }
    // Only marked text takes this path; unmarked text is in the locale's encoding and goes to
    // map_native().
    if (options_.use_utf8 && (enc == Enc::kUtf8 || enc == Enc::kLatin1)) {
      const char* text = p;
      std::size_t size = n;
      if (enc == Enc::kLatin1) {
        // The translation goes to scratch_ and not text_, because map_utf8() clears text_ before
        // it reads its input.
        scratch_.clear();
        latin1_to_utf8(p, n, &scratch_);
        text = scratch_.data();
        size = scratch_.size();
      } else if (!utf8_valid(p, n)) {
        return Fault{rows.start + k, 0};
      }
      if (!map_utf8(text, size)) return Fault{rows.start + k, 0};
      append_text(out, text_.data(), text_.size(), kCodeUtf8);
      continue;
    }
    // What remains must be readable in the locale's encoding, so marked text that was not taken by
    // the UTF-8 branch is refused.
    if (enc != Enc::kNative && enc != Enc::kAscii) return Fault{rows.start + k, 0};
    if (!map_native(p, n)) return Fault{rows.start + k, 0};
    append_text(out, text_.data(), text_.size(), kCodeNative);
  }
  return Fault{};
}

// ---- substr -------------------------------------------------------------------------

Fault SubstrKernel::operator()(const Rows& rows, StringBuilder& out) {
  const Views& x = rows.input[0];
  const int step_max = static_cast<int>(MB_CUR_MAX);
  for (R_xlen_t k = 0; k < rows.n; ++k) {
    const R_xlen_t i = rows.start + k;
    // Start and stop are recycled by absolute row, not by position in the block, so results do not
    // depend on how rows are split into blocks. With two starts, row 5 uses start[1].
    int first = options_.start[i % options_.n_start];
    const int last = options_.stop[i % options_.n_stop];
    const char* p = x.ptr[k];
    const Enc enc = encoding_of(p, x.len[k], x.code[k]);
    if (enc == Enc::kNA || first == NA_INTEGER || last == NA_INTEGER) {
      append_na(out);
      continue;
    }
    // Only the start is raised to 1. A stop below 1 is left alone and makes the range empty: start
    // -1 and stop 0 become 1 and 0.
    if (first < 1) first = 1;
    const auto n = static_cast<std::size_t>(x.len[k]);
    // A string never has more characters than bytes, so a start beyond the byte count is past the
    // end in every encoding. This returns before any validity check, and the empty result is
    // unmarked.
    if (first > last || static_cast<std::size_t>(first) > n) {
      append_text(out, p, 0, kCodeNative);
      continue;
    }
    std::size_t from = 0;
    std::size_t to = 0;
    if (enc == Enc::kUtf8) {
      if (!utf8_valid(p, n)) return Fault{i, 0};
      const auto* s = reinterpret_cast<const unsigned char*>(p);
      // Here c is the 1-based number of the next character and runs on from the first loop into
      // the second. For "éab" with start 2 and stop 3, the first loop moves from to byte 2, and
      // the second moves to to byte 4, which gives "ab".
      int c = 1;
      for (; c < first && from < n; ++c) from += static_cast<std::size_t>(utf8_length(s[from]));
      to = from;
      for (; c <= last && to < n; ++c) to += static_cast<std::size_t>(utf8_length(s[to]));
    } else if (enc == Enc::kNative && options_.locale.mbcs) {
      std::mbstate_t state{};
      std::size_t at = 0;
      // Starting at the end makes the result empty when the text has fewer than first characters,
      // since from is then never set in the loop.
      from = n;
      for (int c = 1; c <= last && at < n; ++c) {
        if (c == first) from = at;
        const std::size_t used =
            std::mbrtowc(nullptr, p + at, static_cast<std::size_t>(step_max), &state);
        if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2) ||
            used == 0) {
          return Fault{i, 0};
        }
        at += used;
      }
      to = at;
    } else {
      // One byte is one character here. Start 2 and stop 3 give the byte range 1 up to 3, and a
      // stop past the end is cut to n.
      from = static_cast<std::size_t>(first - 1);
      to = static_cast<std::size_t>(last) < n ? static_cast<std::size_t>(last) : n;
    }
    // The result is a slice of the input bytes, so it keeps the element's own mark.
    append_text(out, p + from, to > from ? to - from : 0, x.code[k]);
  }
  return Fault{};
}

// ---- strtrim --------------------------------------------------------------------------

StrtrimOptions strtrim_options(const int* width, R_xlen_t n_width, bool utf8_locale) {
  StrtrimOptions options;
  // Only the pointer is kept, so the widths must outlive the options.
  options.width = width;
  options.n_width = n_width;
  options.utf8_locale = utf8_locale;
  for (uint32_t c = 0; c < 128; ++c) options.ascii[c] = code_point_width(c);
  return options;
}

// Expects valid UTF-8 and appends to out without clearing it. U+00E9 becomes <U+00E9>, and U+1F600
// becomes <U+0001F600>; that longer form has 12 characters, which fits buf with its terminator.
void utf8_to_ascii_escapes(const char* p, std::size_t n, std::string* out) {
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  char buf[16];
  for (std::size_t i = 0; i < n;) {
    if (s[i] < 0x80) {
      out->push_back(p[i++]);
      continue;
    }
    const int len = utf8_length(s[i]);
    const uint32_t cp = utf8_decode(s + i, len);
    const int made = std::snprintf(buf, sizeof buf, cp > 0xFFFF ? "<U+%08X>" : "<U+%04X>",
                                   static_cast<unsigned>(cp));
    out->append(buf, static_cast<std::size_t>(made));
    i += static_cast<std::size_t>(len);
  }
}

// The characters of valid UTF-8 text (ASCII included) that strtrim keeps within `width`:
// a prefix of the text unless a character of negative width was left out, when they are
// copied into kept_. False for a code point of no known width.
bool StrtrimKernel::keep(const char* p, std::size_t n, long long width, const char** kept,
                         std::size_t* size) {
  // The result points into the input or into kept_, so it holds only until the next call or until
  // the input buffer changes.
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  long long used = 0;
  bool dropped = false;
  std::size_t i = 0;
  while (i < n) {
    int len = 1;
    int w;
    if (s[i] < 0x80) {
      w = options_.ascii[s[i]];
    } else {
      len = utf8_length(s[i]);
      w = code_point_width(utf8_decode(s + i, len));
    }
    // Tested before the sign, so that the marker for an unknown width is never counted or dropped
    // as if it were a width.
    if (w == kNoWidth) return false;
    if (w < 0) {
      // The first dropped character ends the plain prefix, so what was kept so far is copied once
      // and later characters are appended to it.
      if (!dropped) kept_.assign(p, i);
      dropped = true;
    } else {
      used += w;
      // A character that would pass the limit is left out whole: with width 3 and two characters
      // of width 2, the total goes 2, then 4, and only the first stays. Characters of width 0 that
      // follow a full line are still kept, because the total does not grow.
      if (used > width) break;
      if (dropped) kept_.append(p + i, static_cast<std::size_t>(len));
    }
    i += static_cast<std::size_t>(len);
  }
  *kept = dropped ? kept_.data() : p;
  *size = dropped ? kept_.size() : i;
  return true;
}

Fault StrtrimKernel::operator()(const Rows& rows, StringBuilder& out) {
  const Views& x = rows.input[0];
  const bool utf8_locale = options_.utf8_locale;
  for (R_xlen_t k = 0; k < rows.n; ++k) {
    const R_xlen_t i = rows.start + k;
    const char* p = x.ptr[k];
    const Enc enc = encoding_of(p, x.len[k], x.code[k]);
    if (enc == Enc::kNA) {
      append_na(out);
      continue;
    }
    // The element in the native encoding (escapes written into native_ in an ASCII
    // locale), and the mark base gives what is kept of it: UTF-8 in a UTF-8 locale for
    // text marked UTF-8 or Latin-1.
    bool translated = false;
    cetype_ext_t mark = kCodeNative;
    const auto n = static_cast<std::size_t>(x.len[k]);
    switch (enc) {
      case Enc::kAscii:
        break;
      case Enc::kUtf8:
        if (!utf8_valid(p, n)) return Fault{i, 0};
        if (utf8_locale) {
          mark = kCodeUtf8;
        } else {
          native_.clear();
          // The escapes are trimmed like ordinary text, so a width can cut through one: <U+00E9>
          // at width 3 leaves <U+. The result is ASCII and stays unmarked.
          utf8_to_ascii_escapes(p, n, &native_);
          translated = true;
        }
        break;
      case Enc::kLatin1:
        native_.clear();
        if (utf8_locale) {
          latin1_to_utf8(p, n, &native_);
          mark = kCodeUtf8;
        } else {
          escape_non_ascii(p, n, &native_);
        }
        translated = true;
        break;
      case Enc::kNative:
        // Valid UTF-8 in a UTF-8 locale: the rest is what the C library's decoder rejects
        // (base's error) or reads past U+10FFFF.
        if (!utf8_locale || !utf8_valid(p, n)) return Fault{i, 0};
        break;
      default:
        return Fault{i, 0};
    }
    const char* text = translated ? native_.data() : p;
    const std::size_t size = translated ? native_.size() : n;
    const char* kept;
    std::size_t n_kept;
    // The width is recycled by absolute row, as in substr.
    if (!keep(text, size, options_.width[i % options_.n_width], &kept, &n_kept)) {
      return Fault{i, 0};
    }
    append_text(out, kept, n_kept, mark);
  }
  return Fault{};
}

// ---- trimws ---------------------------------------------------------------------------

SubMode sub_mode(const EncodingSummary& summary, const Locale& locale, bool fixed,
                 bool use_bytes) {
  // The order of these tests matters: one "bytes" element forces byte mode for the whole column,
  // whatever other marks it holds, and pure ASCII needs no decoding at all.
  if (use_bytes || !summary.non_ascii || summary.bytes) return SubMode::kBytes;
  if (!fixed && locale.mbcs) return SubMode::kUtf8;
  // A Latin-1 column stays native in a single-byte Latin-1 locale, but one UTF-8 element in it
  // moves the whole column to UTF-8.
  if (summary.utf8 || (summary.latin1 && !locale.latin1)) return SubMode::kUtf8;
  return SubMode::kNative;
}

namespace {

// Just these four characters count; a form feed or a no-break space is not trimmed.
inline bool is_trim_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

Fault TrimKernel::operator()(const Rows& rows, StringBuilder& out) {
  const Views& x = rows.input[0];
  for (R_xlen_t k = 0; k < rows.n; ++k) {
    const char* p = x.ptr[k];
    const Enc enc = encoding_of(p, x.len[k], x.code[k]);
    if (enc == Enc::kNA) {
      append_na(out);
      continue;
    }
    const char* text = p;
    std::size_t size = static_cast<std::size_t>(x.len[k]);
    cetype_ext_t mark = kCodeNative;
    // ASCII reads the same in every mode and is valid in all of them.
    if (options_.mode == SubMode::kBytes) {
      mark = options_.bytes_mark;
    } else if (options_.mode == SubMode::kUtf8) {
      if (enc != Enc::kAscii &&
          (!utf8_text(p, x.len[k], x.code[k], options_.locale, &scratch_, &text, &size) ||
           !utf8_valid(text, size))) {
        return Fault{rows.start + k, 0};
      }
      mark = kCodeUtf8;
    } else if (enc != Enc::kAscii && options_.locale.mbcs &&
               native_chars(p, size, options_.locale) < 0) {
      return Fault{rows.start + k, 0};
    }
    // Scanning single bytes works in UTF-8 too, because the trimmed characters are ASCII and no
    // byte of a multibyte character is. The right scan stops at from, so two spaces trimmed on
    // both sides give from = to = 2, an empty string.
    std::size_t from = 0;
    std::size_t to = size;
    if (options_.left) {
      while (from < to && is_trim_space(text[from])) ++from;
    }
    if (options_.right) {
      while (to > from && is_trim_space(text[to - 1])) --to;
    }
    if (from == 0 && to == size) {
      // No match: base returns the element itself, bytes and mark.
      out.append(p, static_cast<uint64_t>(x.len[k]), x.code[k]);
    } else {
      append_text(out, text + from, to - from, mark);
    }
  }
  return Fault{};
}


// ---- paste / paste0 ---------------------------------------------------------------------

void Joiner::start(bool any_bytes, bool any_utf8) {
  // Bytes mode wins over UTF-8 mode, so at most one flag is set. With neither set, parts are
  // joined in the native encoding, and known_ and unknown_ collect what mark() needs.
  bytes_ = any_bytes;
  utf8_ = !any_bytes && any_utf8;
  known_ = false;
  unknown_ = false;
  text_.clear();
}

bool Joiner::add(const char* p, int len, cetype_ext_t code) {
  if (view_is_na(p, len, code)) {
    // R 4.6 counts an NA part as text of unknown encoding, so that a Latin-1 part beside
    // it no longer marks the string; R 4.2 passed over it.
    if (R_VERSION >= R_Version(4, 6, 0)) unknown_ = true;
    text_.append("NA", 2);
    return true;
  }
  const auto n = static_cast<std::size_t>(len);
  // Past R's largest string already: stop before copying more (base raises its error).
  if (!string_size_fits(text_.size() + n)) return false;
  if (bytes_) {
    text_.append(p, n);
    return true;
  }
  if (utf8_) {
    const char* text;
    std::size_t size;
    // Every part is translated, unmarked ones included, so that the joined text is in one
    // encoding.
    if (!utf8_text(p, len, code, locale_, &scratch_, &text, &size)) return false;
    text_.append(text, size);
    return true;
  }
  switch (encoding_of(p, len, code)) {
    case Enc::kLatin1:
      known_ = true;
      // A Latin-1 part is brought to the native encoding: converted in a UTF-8 locale, copied in a
      // Latin-1 one, and written as ASCII escapes elsewhere.
      if (locale_.utf8) {
        latin1_to_utf8(p, n, &text_);
      } else if (locale_.latin1) {
        text_.append(p, n);
      } else {
        escape_non_ascii(p, n, &text_);
      }
      return true;
    case Enc::kNative:
      unknown_ = true;
      text_.append(p, n);
      return true;
    case Enc::kAscii: text_.append(p, n); return true;
    // Parts marked UTF-8 or "bytes" belong to the other two modes, so one that start() was not
    // told about is refused.
    default: return false;
  }
}

cetype_ext_t Joiner::mark() const {
  if (bytes_) return kCodeBytes;
  if (utf8_) return kCodeUtf8;
  // Valid only after the last add(). In a UTF-8 locale, Latin-1 "é" joined to "a" is marked UTF-8,
  // but joined to an unmarked "é" it stays native, since one part of unknown encoding is enough to
  // withhold the mark.
  if (known_ && !unknown_) {
    if (locale_.utf8) return kCodeUtf8;
    if (locale_.latin1) return kCodeLatin1;
  }
  return kCodeNative;
}

namespace {

// What the parts of one string hold: bytes-marked and UTF-8-marked elements.
struct PartMarks {
  bool bytes = false;
  bool utf8 = false;
  // Flags are only ever switched on, so the order of the parts does not matter. NA, ASCII, Latin-1
  // and unmarked parts set neither.
  void note(const char* p, int len, cetype_ext_t code) {
    const Enc enc = encoding_of(p, len, code);
    bytes = bytes || enc == Enc::kBytes;
    utf8 = utf8 || enc == Enc::kUtf8;
  }
};

}  // namespace

Fault PasteKernel::operator()(const Rows& rows, StringBuilder& out) {
  const Piece& sep = options_.sep;
  for (R_xlen_t k = 0; k < rows.n; ++k) {
    PartMarks marks;
    // When it counts, the separator's mark affects the row even if there is a single input and the
    // separator is never inserted.
    if (options_.sep_counts) marks.note(sep.bytes, sep.len, sep.code);
    for (std::size_t j = 0; j < rows.inputs; ++j) {
      const Views& v = rows.input[j];
      marks.note(v.ptr[k], v.len[k], v.code[k]);
    }
    // The marks need a full pass before any text is added, because a UTF-8 part at the end changes
    // how the earlier parts are translated.
    join_.start(marks.bytes, marks.utf8);
    for (std::size_t j = 0; j < rows.inputs; ++j) {
      const Views& v = rows.input[j];
      // The separator goes before every part but the first, so three inputs get two. An NA input
      // is joined as the text NA and does not make the row NA.
      if ((j > 0 && !join_.add(sep.bytes, sep.len, sep.code)) ||
          !join_.add(v.ptr[k], v.len[k], v.code[k])) {
        return Fault{rows.start + k, 0};
      }
    }
    // add() checks the size before translating, and translation can lengthen a part, so the
    // finished string is measured again.
    if (!string_size_fits(join_.text().size())) return Fault{rows.start + k, 0};
    append_text(out, join_.text().data(), join_.text().size(), join_.mark());
  }
  return Fault{};
}

namespace {

// Calls f(p, len, code) for every element of a builder, in order (the used parts of its
// blocks, oldest first, are the elements' bytes one after another, none split).
template <class F>
void for_each_string(const StringBuilder& b, F&& f) {
  const int32_t* lens = b.lengths();
  const cetype_ext_t* codes = b.codes();
  uint64_t i = 0;
  b.for_each_block([&](const char* bytes, uint64_t used) {
    uint64_t at = 0;
    // NA is tested first because its length is negative and would turn into a huge unsigned
    // number. NA takes no bytes: for lengths 3, NA, 2 in blocks of 3 and 2 bytes, the NA is
    // reported at the start of the second block.
    while (i < b.length() && (lens[i] == NA_INTEGER || at + static_cast<uint64_t>(lens[i]) <= used)) {
      if (lens[i] == NA_INTEGER) {
        f(nullptr, NA_INTEGER, kCodeNA);
      } else {
        f(bytes + at, lens[i], codes[i]);
        at += static_cast<uint64_t>(lens[i]);
      }
      ++i;
      if (at == used) {
        // An empty string may begin the next block as well as end this one; both read alike.
        while (i < b.length() && lens[i] == 0) {
          f(bytes + at, 0, codes[i]);
          ++i;
        }
        break;
      }
    }
  });
  static const char kEmpty[1] = {0};
  // Strings still left after the last block have no bytes, such as an NA after a final full block,
  // so they share a pointer to an empty array.
  for (; i < b.length(); ++i) f(kEmpty, lens[i], codes[i]);
}

}  // namespace

bool collapse_rows(const StringBuilder& rows, const Piece& collapse, const Locale& locale,
                   StringBuilder& out) {
  PartMarks marks;
  // The collapse string's mark counts even when there are too few rows to insert it. As in
  // PasteKernel, all marks are gathered before joining starts.
  marks.note(collapse.bytes, collapse.len, collapse.code);
  for_each_string(rows, [&](const char* p, int len, cetype_ext_t code) { marks.note(p, len, code); });
  Joiner join(locale);
  join.start(marks.bytes, marks.utf8);
  bool ok = true;
  bool first = true;
  for_each_string(rows, [&](const char* p, int len, cetype_ext_t code) {
    // The walk cannot be stopped early, so once a part is refused, ok keeps all later parts from
    // being added.
    if (!first) ok = ok && join.add(collapse.bytes, collapse.len, collapse.code);
    first = false;
    ok = ok && join.add(p, len, code);
  });
  // On failure nothing has been appended to out, which leaves the caller free to report the error.
  if (!ok || !string_size_fits(join.text().size())) return false;
  // No rows give one empty, unmarked string, whatever the mark of the collapse string.
  append_text(out, join.text().data(), join.text().size(), rows.length() == 0 ? kCodeNative : join.mark());
  return true;
}

}  // namespace twins
}  // namespace lexiloom
