// .Call glue of the pattern twins. The R wrapper (R/twins-scan.R) has done what base does
// before its C code: the logical arguments read, the refusal of the default regular
// expressions, the warnings about ignored arguments, the pattern checked and cut to its
// first element, an NA pattern answered, x made a character vector.
#include <cstdlib>
#include <new>

#include "twins/pattern.h"
#include "twins/twins.h"

namespace {

// R's JIT stack limit: 64 MiB, or R_PCRE_JIT_STACK_MAXSIZE megabytes (0 to 1000).
std::size_t jit_stack_max() {
  std::size_t max = 64u * 1024u * 1024u;
  const char* env = std::getenv("R_PCRE_JIT_STACK_MAXSIZE");
  if (env != nullptr) {
    char* end;
    const double mb = std::strtod(env, &end);
    if (mb >= 0 && mb <= 1000) {
      max = static_cast<std::size_t>(mb * 1024 * 1024);
    } else {
      Rf_warning("R_PCRE_JIT_STACK_MAXSIZE invalid and ignored");
    }
  }
  return max;
}

// Raises, in base's order, what the engine found: the pattern's error (after a failed
// compilation's warning), or the warnings about JIT, invalid elements and match errors.
void report(const lexiloom::twins::GrepOutcome& outcome) {
  namespace twins = lexiloom::twins;
  if (outcome.invalid_pattern) {
    Rf_error(outcome.mode == twins::GrepMode::kUtf8
                 ? "regular expression is invalid UTF-8"
                 : "regular expression is invalid in this locale");
  }
  if (outcome.compile_failed) {
    Rf_warning("%s", outcome.compile_warning);
    Rf_error("%s", outcome.compile_error);
  }
  if (outcome.jit_failed) Rf_warning("%s", outcome.jit_warning);
  const char* invalid = outcome.mode == twins::GrepMode::kUtf8
                            ? "input string %.0f is invalid UTF-8"
                            : "input string %.0f is invalid in this locale";
  int i = 0, e = 0;
  while (i < outcome.n_invalid || e < outcome.n_match_errors) {
    if (e == outcome.n_match_errors ||
        (i < outcome.n_invalid && outcome.invalid[i] < outcome.match_error_index[e])) {
      Rf_warning(invalid, static_cast<double>(outcome.invalid[i++]) + 1);
      continue;
    }
    char text[256];
    twins::pcre_error_text(outcome.match_error_code[e], text, sizeof text);
    Rf_warning("PCRE error\n\t'%s'\n\tfor element %.0f", text,
               static_cast<double>(outcome.match_error_index[e++]) + 1);
  }
}

}  // namespace

SEXP C_ll_grepl(SEXP pattern, SEXP x, SEXP ignore_case, SEXP fixed, SEXP use_bytes, SEXP jit,
                SEXP threads) {
  namespace twins = lexiloom::twins;
  twins::GrepSpec request;
  request.fixed = Rf_asLogical(fixed) == TRUE;
  request.ignore_case = Rf_asLogical(ignore_case) == TRUE && !request.fixed;
  request.use_bytes = Rf_asLogical(use_bytes) == TRUE;
  request.jit = Rf_asLogical(jit) == TRUE;
  request.jit_stack_max = request.jit && !request.fixed ? jit_stack_max() : 0;
  request.locale = twins::current_locale();
  const lexiloom_reader_t pattern_reader = lexiloom_resolve(pattern);
  // The outcome is large and must outlive report()'s warnings, whose handlers may run R
  // code (even this function again): it lives in a raw vector of this call.
  SEXP holder = PROTECT(Rf_allocVector(RAWSXP, sizeof(twins::GrepOutcome)));
  twins::GrepOutcome& outcome = *new (RAW(holder)) twins::GrepOutcome();
  SEXP out = PROTECT(twins::per_element(
      x, LGLSXP, threads, "lexiloom ll_grepl", [&](twins::Column& column, int n_threads, int* dst) {
        twins::Column pattern_column(pattern_reader);
        const char* ptr;
        int len;
        cetype_ext_t code;
        pattern_column.views(0, 1, &ptr, &len, &code);
        twins::grep_logical(column, n_threads, ptr, len, code, request, dst, &outcome);
      }));
  report(outcome);
  UNPROTECT(2); /* out, holder */
  return out;
}
