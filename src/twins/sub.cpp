// sub and gsub (see sub.h).
#include "twins/sub.h"

#include <Rversion.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cwctype>
#include <new>

#include "twins/twins.h"

namespace lexiloom {
namespace twins {

namespace {

// The text of a string in `mode`; false when it is invalid there.
bool mode_text(const char* p, int len, cetype_ext_t code, SubMode mode, const Locale& locale,
               std::string* scratch, const char** text, std::size_t* n) {
  *text = p;
  *n = static_cast<std::size_t>(len);
  switch (mode) {
    case SubMode::kBytes:
      return true;
    case SubMode::kUtf8:
      // ASCII bytes read the same in UTF-8, so the text stays where it is and scratch is not
      // touched.
      if (is_ascii(p, *n)) return true;
      // The validity test runs on the translated text, since rewrite_perl later tells PCRE2 to
      // skip its own check.
      return utf8_text(p, len, code, locale, scratch, text, n) && utf8_valid(*text, *n);
    case SubMode::kNative:
      // In a single-byte locale every byte is a character, so only a multibyte locale can make the
      // text invalid.
      return !locale.mbcs || native_chars(p, *n, locale) >= 0;
  }
  return true;
}

// Appends valid UTF-8 with every code point through towupper or towlower.
void append_case_mapped_utf8(const char* p, std::size_t n, bool upper, std::string* out) {
  // The length comes from the lead byte alone, so the input must be valid UTF-8. A mapped
  // character may take a different number of bytes, hence the re-encoding into out.
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < n;) {
    const int len = utf8_length(s[i]);
    const auto c = static_cast<wint_t>(utf8_decode(s + i, len));
    utf8_encode(static_cast<uint32_t>(upper ? towupper(c) : towlower(c)), out);
    i += static_cast<std::size_t>(len);
  }
}

}  // namespace

// options->mode and options->locale must be set before this call, as they decide the form both
// texts are stored in.
bool sub_texts(const char* pat, int pat_len, cetype_ext_t pat_code, const char* rep, int rep_len,
               cetype_ext_t rep_code, SubOptions* options) {
  std::string scratch;
  const char* text;
  std::size_t n;
  if (!mode_text(pat, pat_len, pat_code, options->mode, options->locale, &scratch, &text, &n)) {
    return false;
  }
  // Copied at once, because text may point into scratch, which the replacement's translation below
  // reuses.
  options->pattern.assign(text, n);
  // An NA replacement has a null pointer and no length, so it must not reach mode_text.
  if (options->replacement_na) return true;
  if (!mode_text(rep, rep_len, rep_code, options->mode, options->locale, &scratch, &text, &n)) {
    return false;
  }
  options->replacement.assign(text, n);
  return true;
}

// ---- The compiled pattern -------------------------------------------------------------

bool SubPattern::compile(const SubOptions& options) {
  PCRE2_SIZE offset = 0;
  if (code_.compile(options.pattern.c_str(), options.mode == SubMode::kUtf8, options.ignore_case,
                    &offset) != 0) {
    return false;
  }
  // A pattern that compiles but fails in the JIT counts as a failure too, as the kernel would be
  // told to use JIT code.
  if (options.jit && code_.jit() != 0) return false;
  groups_ = code_.groups();
  return true;
}

// ---- The kernel -----------------------------------------------------------------------

SubKernel::SubKernel(const SubOptions& options, const SubPattern& pattern)
    : options_(options), pattern_(pattern) {
  // A fixed search leaves match_ empty, so rewrite_perl may run only when options.fixed is false.
  if (!options.fixed) {
    match_.reset(new PcreMatch(pattern.code(), options.jit, options.jit_stack_max));
  }
}

// Returns the number of matches; out_ holds a usable result only when that is above zero. Matches
// do not overlap: globally replacing "aa" by "b" in "aaaaa" hits at 0 and 2, leaves pos at 4, and
// the tail gives "bba".
long SubKernel::rewrite_fixed(const char* text, std::size_t n) {
  const std::string& pat = options_.pattern;
  out_.clear();
  long matches = 0;
  std::size_t pos = 0;
  while (pos <= n) {
    const void* hit = memmem(text + pos, n - pos, pat.data(), pat.size());
    if (hit == nullptr) break;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - text);
    ++matches;
    out_.append(text + pos, at - pos);
    out_.append(options_.replacement);
    pos = at + pat.size();
    if (!options_.global) break;
  }
  if (matches > 0) out_.append(text + pos, n - pos);
  return matches;
}

// Expands the replacement for one match; set is the search's return code, one above the highest
// group that matched. Case switches act on inserted groups only, not on literal text: "\Ux\1" with
// group 1 "ab" gives "xAB".
void SubKernel::insert_replacement(const char* subject, const PCRE2_SIZE* ovector, int set) {
  const std::string& rep = options_.replacement;
  const bool utf8 = options_.mode == SubMode::kUtf8;
  bool upper = false;
  bool lower = false;
  for (std::size_t i = 0; i < rep.size();) {
    if (rep[i] != '\\') {
      out_.push_back(rep[i++]);
      continue;
    }
    // A backslash at the very end reads as '\0' here and is dropped below.
    const char next = i + 1 < rep.size() ? rep[i + 1] : '\0';
    if (next >= '1' && next <= '9') {
      const int k = next - '0';
      // Groups at or above set have no offsets from this match, so k is tested before ovector is
      // read. Unset and empty groups insert nothing.
      if (k < set && ovector[2 * k] != PCRE2_UNSET && ovector[2 * k + 1] > ovector[2 * k]) {
        const char* g = subject + ovector[2 * k];
        const std::size_t len = ovector[2 * k + 1] - ovector[2 * k];
        if (utf8 && (upper || lower)) {
          append_case_mapped_utf8(g, len, upper, &out_);
        } else {
          for (std::size_t j = 0; j < len; ++j) {
            // toupper and tolower are undefined for negative values other than EOF, so bytes above
            // 127 must go through unsigned char.
            const auto c = static_cast<unsigned char>(g[j]);
            out_.push_back(
                static_cast<char>(upper ? std::toupper(c) : (lower ? std::tolower(c) : c)));
          }
        }
      }
      i += 2;
    } else if (next == 'U') {
      upper = true;
      lower = false;
      i += 2;
    } else if (next == 'L') {
      upper = false;
      lower = true;
      i += 2;
    } else if (next == 'E') {
      upper = false;
      lower = false;
      i += 2;
    } else if (next == '\0') {
      i += 1;
    } else {
      // Any other escaped character stands for itself: "\\\\" in R source gives one backslash, and
      // "\0" gives the digit 0.
      out_.push_back(next);
      i += 2;
    }
  }
}

long SubKernel::rewrite_perl(const char* text, std::size_t n) {
  const bool utf8 = options_.mode == SubMode::kUtf8;
  // mode_text has validated the subject, and each offset below stays on a character boundary,
  // which skipping the check requires.
  const uint32_t base_flags = utf8 ? PCRE2_NO_UTF_CHECK : 0;
  uint32_t not_bol = 0;
  out_.clear();
  long matches = 0;
  PCRE2_SIZE offset = 0;
  bool ended = false;  // a match has ended somewhere (last_end >= 0)
  PCRE2_SIZE last_end = 0;
  while (true) {
    const int rc = match_->search(text, n, offset, base_flags | not_bol);
    if (rc == PCRE2_ERROR_NOMATCH) break;
    // Other negative codes are failed searches, such as a match limit reached, and must not pass
    // for "no match".
    if (rc < 0) return -1;
    ++matches;
    const PCRE2_SIZE* ov = match_->ovector();
    if (ov[0] > offset) out_.append(text + offset, ov[0] - offset);
    // An empty match right where the last match ended gets no replacement. With "b*" on "abc", "b"
    // ends at 2; the next search finds an empty match at 2, 2 > 2 fails, and only "c" is copied.
    if (!ended || ov[1] > last_end) {
      insert_replacement(text, ov, rc);
      last_end = ov[1];
      ended = true;
    }
    offset = ov[1];
    // Leaving here at the end of the text also keeps the step below from reading text[n].
    if (offset >= n || !options_.global) break;
    // After an empty match the next search would find the same one again, so one whole character
    // is copied and passed over.
    if (ov[1] == ov[0]) {
      const std::size_t step =
          utf8 ? static_cast<std::size_t>(utf8_length(static_cast<unsigned char>(text[offset])))
               : 1;
      out_.append(text + offset, step);
      offset += step;
    }
    // Later searches no longer treat the start of the text as a line start: globally removing "^a"
    // from "aaa" leaves "aa".
    not_bol = PCRE2_NOTBOL;
  }
  if (matches > 0 && offset < n) out_.append(text + offset, n - offset);
  return matches;
}

// Stops at the first row it cannot answer and returns its position in the whole column; index -1
// means all rows were appended.
Fault SubKernel::operator()(const Rows& rows, StringBuilder& out) {
  const Views& x = rows.input[0];
  for (R_xlen_t k = 0; k < rows.n; ++k) {
    const char* p = x.ptr[k];
    if (view_is_na(p, x.len[k], x.code[k])) {
      out.append(nullptr, 0, kCodeNA);
      continue;
    }
    const char* text;
    std::size_t n;
    if (!mode_text(p, x.len[k], x.code[k], options_.mode, options_.locale, &scratch_, &text, &n)) {
      return Fault{rows.start + k, 0};
    }
    const long matches = options_.fixed ? rewrite_fixed(text, n) : rewrite_perl(text, n);
    if (matches < 0 || !string_size_fits(out_.size())) return Fault{rows.start + k, 0};
    if (matches == 0) {
      // An unmatched element keeps its original bytes and mark, even if it was translated for the
      // search.
      out.append(p, static_cast<uint64_t>(x.len[k]), x.code[k]);
    } else if (options_.replacement_na) {
      // Only the match count matters here: one match makes the whole element NA, while unmatched
      // elements were kept above.
      out.append(nullptr, 0, kCodeNA);
    } else {
      const cetype_ext_t mark = options_.mode == SubMode::kBytes  ? options_.bytes_mark
                                : options_.mode == SubMode::kUtf8 ? kCodeUtf8
                                                                  : kCodeNative;
      out.append(out_.data(), out_.size(), mark);
    }
  }
  return Fault{};
}

}  // namespace twins
}  // namespace lexiloom

namespace twins = lexiloom::twins;
using lexiloom::store::StringBuilder;

namespace {

// A view of the first element of a character vector (kept alive by the caller).
void first_view(SEXP s, const char** p, int* len, cetype_ext_t* code) {
  // The pointer is into the CHARSXP itself, not a copy. NA becomes a null pointer, which C_ll_sub
  // tests to set replacement_na.
  SEXP c = STRING_ELT(s, 0);
  *p = c == NA_STRING ? nullptr : CHAR(c);
  *len = c == NA_STRING ? NA_INTEGER : LENGTH(c);
  *code = c == NA_STRING ? lexiloom::kCodeNA : static_cast<cetype_ext_t>(Rf_getCharCE(c));
}

// R's JIT stack limit: 64 MiB, or R_PCRE_JIT_STACK_MAXSIZE megabytes when that is valid
// (an invalid value, which base warns about, was sent to base by the R side).
std::size_t jit_stack_limit() {
  const char* env = std::getenv("R_PCRE_JIT_STACK_MAXSIZE");
  if (env != nullptr) {
    const double mb = std::strtod(env, nullptr);
    // The range keeps the conversion to size_t defined, and NaN fails it and falls through to the
    // default. A value of 0.5 gives 524288 bytes.
    if (mb >= 0 && mb <= 1000) return static_cast<std::size_t>(mb * 1024 * 1024);
  }
  return 64u * 1024u * 1024u;
}

}  // namespace

// sub / gsub. pattern and replacement: one string each (the pattern not NA); flags:
// global, fixed, ignore.case, useBytes, JIT, as one logical vector.
SEXP C_ll_sub(SEXP pattern, SEXP replacement, SEXP x, SEXP flags, SEXP pack, SEXP threads) {
  const int* f = LOGICAL(flags);
  const char *pat, *rep;
  int pat_len, rep_len;
  cetype_ext_t pat_code, rep_code;
  first_view(pattern, &pat, &pat_len, &pat_code);
  first_view(replacement, &rep, &rep_len, &rep_code);
  const twins::Locale locale = twins::current_locale();
  const std::size_t stack = f[4] == TRUE ? jit_stack_limit() : 0;
  return twins::make_strings(
      f[0] == TRUE ? "lexiloom ll_gsub" : "lexiloom ll_sub", &x, 1, XLENGTH(x), threads, pack,
      [&](std::vector<twins::Source>& sources, const lexiloom_reader_t* readers,
          const twins::Build& build, twins::Fault* fault) -> std::unique_ptr<StringBuilder> {
        twins::SubOptions options;
        options.global = f[0] == TRUE;
        options.fixed = f[1] == TRUE;
        options.ignore_case = f[2] == TRUE && !options.fixed;
        options.jit = f[4] == TRUE;
        options.jit_stack_max = stack;
        options.locale = locale;
        options.replacement_na = rep == nullptr;
        twins::Column column(readers[0]);
        // The mode must suit x, pattern and replacement together, so the loop below adds the
        // encodings of the last two to x's summary. An ASCII x with a UTF-8 pattern thus still
        // counts as non-ASCII.
        twins::EncodingSummary s = twins::summarize_encodings(column, build.threads);
        for (int j = 0; j < 2; ++j) {
          const twins::Enc e = j == 0 ? twins::encoding_of(pat, pat_len, pat_code)
                                      : twins::encoding_of(rep, rep_len, rep_code);
          if (e == twins::Enc::kNA || e == twins::Enc::kAscii) continue;
          s.non_ascii = true;
          s.utf8 = s.utf8 || e == twins::Enc::kUtf8;
          s.latin1 = s.latin1 || e == twins::Enc::kLatin1;
          s.bytes = s.bytes || e == twins::Enc::kBytes;
        }
        options.mode = twins::sub_mode(s, locale, options.fixed, f[3] == TRUE);
        // Read after the loop, so a bytes-marked pattern or replacement also marks the rewritten
        // elements as bytes.
        options.bytes_mark = R_VERSION >= R_Version(4, 3, 0) && s.bytes ? lexiloom::kCodeBytes
                                                                        : lexiloom::kCodeNative;
        twins::SubPattern compiled;
        // In multibyte charsets other than UTF-8, a byte search can hit the middle of a character;
        // in Shift-JIS the second byte of some characters equals an ASCII backslash.
        const bool boundaries =
            options.fixed && options.mode == twins::SubMode::kNative && locale.mbcs && !locale.utf8;
        // The order matters: sub_texts fills options.pattern, which compile then reads.
        if (boundaries ||
            !twins::sub_texts(pat, pat_len, pat_code, rep, rep_len, rep_code, &options) ||
            (!options.fixed && !compiled.compile(options))) {
          // No single element is at fault here; index 0 reports that the call as a whole cannot be
          // answered.
          fault->index = 0;
          return nullptr;
        }
        // A factory is passed because a kernel overwrites its own buffers and match state, while
        // options and the compiled pattern are common to all kernels.
        return twins::build_strings(
            sources, XLENGTH(x), build, [&] { return twins::SubKernel(options, compiled); }, fault);
      });
}
