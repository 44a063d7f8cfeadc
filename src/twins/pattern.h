// The pattern twins' engine: grepl with fixed = TRUE (a byte search) or perl = TRUE
// (PCRE2, the library R itself uses, with R's options), over a Column.
//
// The pattern is compiled once per call on the calling thread; each worker has its own
// match data and JIT stack. Everything the caller must report to R (base's warnings and
// errors) comes back in a GrepOutcome, a plain record, so the caller can raise them after
// every C++ object is gone.
#ifndef LEXILOOM_TWINS_PATTERN_H
#define LEXILOOM_TWINS_PATTERN_H

#include <cstddef>

#include "twins/column.h"

namespace lexiloom {
namespace twins {

struct GrepSpec {
  bool fixed;        // else perl
  bool ignore_case;  // perl only (base ignores it with fixed, after a warning)
  bool use_bytes;
  bool jit;                   // getOption("PCRE_use_JIT")
  std::size_t jit_stack_max;  // bytes
  Locale locale;
};

// How the elements are read, as base decides it for the call.
enum class GrepMode { kBytes, kUtf8, kNative };

constexpr int kGrepMaxInvalidWarnings = 5;  // base warns about the first five only
constexpr int kGrepMaxMatchErrors = 64;
constexpr std::size_t kGrepMessageSize = 8192;

struct GrepOutcome {
  // The pattern: "regular expression is invalid ..." when invalid_pattern; a failed
  // compilation's warning and error texts when compile_failed.
  bool invalid_pattern;
  bool compile_failed;
  char compile_warning[kGrepMessageSize];
  char compile_error[kGrepMessageSize];
  // A JIT compilation failure's warning, when jit_failed.
  bool jit_failed;
  char jit_warning[kGrepMessageSize];
  // The first invalid elements (0-based), in order.
  int n_invalid;
  R_xlen_t invalid[kGrepMaxInvalidWarnings];
  // Matching errors other than "no match": the element and PCRE2's error code, in order.
  int n_match_errors;
  R_xlen_t match_error_index[kGrepMaxMatchErrors];
  int match_error_code[kGrepMaxMatchErrors];
  // The mode the call ran in.
  GrepMode mode;
};

// grepl: out[i] is 1 when element i matches; NA and invalid elements give 0. `pattern`
// is the first pattern, not NA (the caller handles NA).
void grep_logical(Column& column, int threads, const char* pattern, int pattern_len,
                  cetype_ext_t pattern_code, const GrepSpec& request, int* out,
                  GrepOutcome* outcome);

// PCRE2's text for an error code, into buf.
void pcre_error_text(int code, char* buf, std::size_t size);

}  // namespace twins
}  // namespace lexiloom

#endif
