// .Call glue of the twins that make strings: the options each kernel needs, read on the
// main thread, then make_strings (results.h). A NULL result asks the R wrapper to hand the
// call to base R (a kernel met an element base refuses or treats in a way not reproduced).
// The R wrappers (R/twins-make.R) have coerced the arguments as base's wrappers do and
// copy the attributes.
#include <Rversion.h>

#include "twins/make.h"
#include "twins/twins.h"

namespace twins = lexiloom::twins;
using lexiloom::store::StringBuilder;

namespace {

// Which encodings the first input holds.
twins::EncodingSummary summarize_input(const lexiloom_reader_t& reader, int threads) {
  twins::Column column(reader);
  return twins::summarize_encodings(column, threads);
}

// R 4.3 marks as "bytes" what sub and gsub make from bytes-marked input; R 4.2 left it
// native.
constexpr bool kMarksNewBytes = R_VERSION >= R_Version(4, 3, 0);

}  // namespace

SEXP C_ll_case(SEXP x, SEXP upper, SEXP pack, SEXP threads) {
  const bool up = Rf_asLogical(upper) == TRUE;
  return twins::make_strings(
      up ? "lexiloom ll_toupper" : "lexiloom ll_tolower", &x, 1, XLENGTH(x), threads, pack,
      [&](std::vector<twins::Source>& sources, const lexiloom_reader_t* readers, int n_threads,
          twins::Fault* fault) {
        const twins::EncodingSummary summary = summarize_input(readers[0], n_threads);
        const twins::Locale locale = twins::current_locale();
        const bool use_utf8 = summary.utf8 || (summary.latin1 && !locale.latin1);
        const twins::CaseOptions options = twins::case_options(up, use_utf8);
        return twins::build_strings(sources, XLENGTH(x), n_threads,
                                    [&] { return twins::CaseKernel(options); }, fault);
      });
}

// start and stop: integer vectors of at least one element (the R side sends the others to
// base, which raises its error).
SEXP C_ll_substr(SEXP x, SEXP start, SEXP stop, SEXP pack, SEXP threads) {
  twins::SubstrOptions options;
  options.start = INTEGER(start);
  options.n_start = XLENGTH(start);
  options.stop = INTEGER(stop);
  options.n_stop = XLENGTH(stop);
  options.locale = twins::current_locale();
  return twins::make_strings(
      "lexiloom ll_substr", &x, 1, XLENGTH(x), threads, pack,
      [&](std::vector<twins::Source>& sources, const lexiloom_reader_t*, int n_threads,
          twins::Fault* fault) {
        return twins::build_strings(sources, XLENGTH(x), n_threads,
                                    [&] { return twins::SubstrKernel(options); }, fault);
      });
}

SEXP C_ll_trimws(SEXP x, SEXP left, SEXP right, SEXP pack, SEXP threads) {
  twins::TrimOptions options;
  options.left = Rf_asLogical(left) == TRUE;
  options.right = Rf_asLogical(right) == TRUE;
  options.locale = twins::current_locale();
  return twins::make_strings(
      "lexiloom ll_trimws", &x, 1, XLENGTH(x), threads, pack,
      [&](std::vector<twins::Source>& sources, const lexiloom_reader_t* readers, int n_threads,
          twins::Fault* fault) -> std::unique_ptr<StringBuilder> {
        const twins::EncodingSummary summary = summarize_input(readers[0], n_threads);
        // R 4.2 leaves a trimmed bytes-marked element native, so the second pass of
        // "both" may choose another mode than the first: base answers that one.
        if (!kMarksNewBytes && summary.bytes && options.left && options.right) {
          fault->index = 0;
          return nullptr;
        }
        options.mode = twins::sub_mode(summary, options.locale, false, false);
        options.bytes_mark = kMarksNewBytes && summary.bytes ? lexiloom::kCodeBytes
                                                             : lexiloom::kCodeNative;
        return twins::build_strings(sources, XLENGTH(x), n_threads,
                                    [&] { return twins::TrimKernel(options); }, fault);
      });
}
