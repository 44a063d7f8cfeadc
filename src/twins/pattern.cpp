// grepl over a Column (see pattern.h). The choices below follow base R's grep.c:
//  - the mode: bytes when asked for, or when the pattern and every element are ASCII, or
//    when any is bytes-marked; else UTF-8 for perl in a multibyte locale or when any is
//    UTF-8 (or Latin-1 outside a Latin-1 locale); else native;
//  - in UTF-8 mode each element is read as UTF-8 (utf8_text) and must be valid UTF-8; in
//    native mode in a multibyte locale it must be valid in the locale; an invalid element
//    gives FALSE and, for the first five, a warning;
//  - PCRE2 options: PCRE2_UTF | PCRE2_NO_UTF_CHECK in UTF-8 mode, PCRE2_CASELESS for
//    ignore.case, no PCRE2_UCP; outside UTF-8 mode, character tables of the current
//    locale; JIT as getOption("PCRE_use_JIT") says, on a stack of 32 KiB growing to the
//    given maximum.
#include "twins/pattern.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "twins/pcre.h"

namespace lexiloom {
namespace twins {

void pcre_error_text(int code, char* buf, std::size_t size) {
  if (pcre2_get_error_message(code, reinterpret_cast<PCRE2_UCHAR*>(buf), size) < 0) {
    std::snprintf(buf, size, "error %d", code);
  }
}

namespace {

GrepMode choose_mode(Column& column, int threads, Enc pattern, const GrepSpec& request) {
  if (request.use_bytes) return GrepMode::kBytes;
  const EncodingSummary s = summarize_encodings(column, threads, true);
  if (pattern == Enc::kAscii && !s.non_ascii) return GrepMode::kBytes;
  if (pattern == Enc::kBytes || s.bytes) return GrepMode::kBytes;
  bool utf8 = (!request.fixed && request.locale.mbcs) || pattern == Enc::kUtf8 || s.utf8;
  if (!utf8 && !request.locale.latin1 && (pattern == Enc::kLatin1 || s.latin1)) utf8 = true;
  return utf8 ? GrepMode::kUtf8 : GrepMode::kNative;
}

// The text an element is matched as in `mode`; false when it is invalid there.
bool element_text(const char* p, int len, cetype_ext_t code, GrepMode mode, const Locale& locale,
                  std::string* scratch, const char** text, std::size_t* n) {
  *text = p;
  *n = static_cast<std::size_t>(len);
  switch (mode) {
    case GrepMode::kBytes:
      return true;
    case GrepMode::kUtf8:
      // UTF-8 text is matched as it is: ASCII is valid UTF-8, so it needs no test of its own.
      if (code == kCodeUtf8 || code == kCodeUtf8Alt) return utf8_valid(p, *n);
      if (is_ascii(p, *n)) return true;
      return utf8_text(p, len, code, locale, scratch, text, n) && utf8_valid(*text, *n);
    case GrepMode::kNative:
      return !locale.mbcs || native_chars(p, *n, locale) >= 0;
  }
  return true;
}

// Whether `pattern` (not empty) occurs in text: memchr for its first byte, then a compare;
// quicker than memmem on short strings.
bool contains(const char* text, std::size_t n, const std::string& pattern) {
  const std::size_t m = pattern.size();
  if (m > n) return false;
  const char first = pattern[0];
  const char* rest = pattern.data() + 1;
  const char* p = text;
  const char* last = text + (n - m);
  while (p <= last) {
    p = static_cast<const char*>(std::memchr(p, first, static_cast<std::size_t>(last - p) + 1));
    if (p == nullptr) return false;
    if (same_bytes(p + 1, rest, m - 1)) return true;
    ++p;
  }
  return false;
}

// A fixed pattern found at a character boundary of a native string of a multibyte locale
// that is not UTF-8 (where a byte search could match across characters).
bool find_at_boundaries(const char* text, std::size_t n, const std::string& pattern) {
  std::mbstate_t state{};
  std::size_t i = 0;
  while (true) {
    if (n - i >= pattern.size() && std::memcmp(text + i, pattern.data(), pattern.size()) == 0) {
      return true;
    }
    if (i >= n) return false;
    wchar_t wc;
    const std::size_t step = std::mbrtowc(&wc, text + i, n - i, &state);
    if (step == static_cast<std::size_t>(-1) || step == static_cast<std::size_t>(-2)) return false;
    i += step == 0 ? 1 : step;
  }
}

// ---- PCRE2 ---------------------------------------------------------------------------

// A compiled pattern, with base's warning and error texts when compiling fails.
class Compiled {
 public:
  // Compiles; on failure fills the outcome's texts and returns false.
  bool compile(const std::string& pattern, bool utf, const GrepSpec& request,
               GrepOutcome* outcome) {
    PCRE2_SIZE offset = 0;
    const int error = code_.compile(pattern.c_str(), utf, request.ignore_case, &offset);
    if (error != 0) {
      char text[256];
      pcre_error_text(error, text, sizeof text);
      const std::size_t at = std::min<std::size_t>(offset, pattern.size());
      std::snprintf(outcome->compile_warning, kGrepMessageSize,
                    "PCRE pattern compilation error\n\t'%s'\n\tat '%s'\n", text,
                    pattern.c_str() + at);
      std::snprintf(outcome->compile_error, kGrepMessageSize, "invalid regular expression '%s'",
                    pattern.c_str());
      return false;
    }
    if (request.jit) {
      const int rc = code_.jit();
      if (rc != 0) {
        char text[256];
        pcre_error_text(rc, text, sizeof text);
        outcome->jit_failed = true;
        std::snprintf(outcome->jit_warning, kGrepMessageSize, "PCRE JIT compilation error\n\t'%s'",
                      text);
      }
    }
    return true;
  }

  const pcre2_code* code() const { return code_.code(); }

 private:
  PcreCode code_;
};

// What one part of the scan noticed, in element order.
struct PartNotes {
  std::vector<R_xlen_t> invalid;
  std::vector<std::pair<R_xlen_t, int>> match_errors;
};

// The first `limit` of all parts' notes, in element order, into the outcome.
void merge_notes(const std::vector<PartNotes>& parts, GrepOutcome* outcome) {
  std::vector<R_xlen_t> invalid;
  std::vector<std::pair<R_xlen_t, int>> errors;
  for (const PartNotes& p : parts) {
    invalid.insert(invalid.end(), p.invalid.begin(), p.invalid.end());
    errors.insert(errors.end(), p.match_errors.begin(), p.match_errors.end());
  }
  std::sort(invalid.begin(), invalid.end());
  std::sort(errors.begin(), errors.end());
  outcome->n_invalid =
      static_cast<int>(std::min<std::size_t>(invalid.size(), kGrepMaxInvalidWarnings));
  std::copy_n(invalid.begin(), outcome->n_invalid, outcome->invalid);
  outcome->n_match_errors =
      static_cast<int>(std::min<std::size_t>(errors.size(), kGrepMaxMatchErrors));
  for (int k = 0; k < outcome->n_match_errors; ++k) {
    outcome->match_error_index[k] = errors[static_cast<std::size_t>(k)].first;
    outcome->match_error_code[k] = errors[static_cast<std::size_t>(k)].second;
  }
}

// The pattern's text in `mode`, or false when it is invalid there.
bool pattern_text(const char* p, int len, cetype_ext_t code, GrepMode mode, const Locale& locale,
                  std::string* out) {
  std::string scratch;
  const char* text;
  std::size_t n;
  const bool valid = element_text(p, len, code, mode, locale, &scratch, &text, &n);
  out->assign(text, n);
  return valid;
}

}  // namespace

void grep_logical(Column& column, int threads, const char* pattern, int pattern_len,
                  cetype_ext_t pattern_code, const GrepSpec& request, int* out,
                  GrepOutcome* outcome) {
  const GrepMode mode =
      choose_mode(column, threads, encoding_of(pattern, pattern_len, pattern_code), request);
  outcome->mode = mode;
  std::string pat;
  if (!pattern_text(pattern, pattern_len, pattern_code, mode, request.locale, &pat)) {
    outcome->invalid_pattern = true;
    return;
  }
  const bool utf = mode == GrepMode::kUtf8;
  Compiled compiled;
  if (!request.fixed && !compiled.compile(pat, utf, request, outcome)) {
    outcome->compile_failed = true;
    return;
  }
  const bool boundaries =
      request.fixed && mode == GrepMode::kNative && request.locale.mbcs && !request.locale.utf8;
  const uint32_t match_options = utf ? PCRE2_NO_UTF_CHECK : 0;
  const std::size_t parts = static_cast<std::size_t>(threads < 1 ? 1 : threads);
  std::vector<PartNotes> notes(parts);
  // One matcher per part, made by its first chunk (a part's chunks never run at once).
  std::vector<std::unique_ptr<PcreMatch>> matchers(parts);
  column.scan(threads, [&](int part, const Chunk& c) {
    PartNotes& mine = notes[static_cast<std::size_t>(part)];
    std::string scratch;
    std::unique_ptr<PcreMatch>& matcher = matchers[static_cast<std::size_t>(part)];
    if (!request.fixed && !matcher) {
      matcher.reset(new PcreMatch(compiled.code(), request.jit, request.jit_stack_max));
    }
    int* dst = out + c.start;
    for (R_xlen_t k = 0; k < c.n; ++k) {
      const char* text;
      std::size_t n;
      if (view_is_na(c.ptr[k], c.len[k], c.code[k])) {
        dst[k] = 0;
        continue;
      }
      if (!element_text(c.ptr[k], c.len[k], c.code[k], mode, request.locale, &scratch, &text, &n)) {
        dst[k] = 0;
        if (mine.invalid.size() < kGrepMaxInvalidWarnings) mine.invalid.push_back(c.start + k);
        continue;
      }
      if (request.fixed) {
        dst[k] =
            boundaries ? find_at_boundaries(text, n, pat) : (pat.empty() || contains(text, n, pat));
        continue;
      }
      const int rc = matcher->search(text, n, 0, match_options);
      dst[k] = rc >= 0;
      if (rc < 0 && rc != PCRE2_ERROR_NOMATCH &&
          mine.match_errors.size() < static_cast<std::size_t>(kGrepMaxMatchErrors)) {
        mine.match_errors.emplace_back(c.start + k, rc);
      }
    }
  });
  merge_notes(notes, outcome);
}

}  // namespace twins
}  // namespace lexiloom
