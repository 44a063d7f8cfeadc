// .Call glue of the twins that make strings: the options each kernel needs, read on the
// main thread, then make_strings (results.h). A NULL result asks the R wrapper to hand the
// call to base R (a kernel met an element base refuses or treats in a way not reproduced).
// The R wrappers (R/twins-make.R) have coerced the arguments as base's wrappers do and
// copy the attributes.
#include <Rversion.h>

#include "twins/make.h"
#include "twins/twins.h"
#include "twins/widths.h"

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
      [&](std::vector<twins::Source>& sources, const lexiloom_reader_t* readers,
          const twins::Build& build, twins::Fault* fault) {
        const twins::EncodingSummary summary = summarize_input(readers[0], build.threads);
        const twins::Locale locale = twins::current_locale();
        const bool use_utf8 = summary.utf8 || (summary.latin1 && !locale.latin1);
        const twins::CaseOptions options = twins::case_options(up, use_utf8);
        return twins::build_strings(
            sources, XLENGTH(x), build, [&] { return twins::CaseKernel(options); }, fault);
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
  return twins::make_strings("lexiloom ll_substr", &x, 1, XLENGTH(x), threads, pack,
                             [&](std::vector<twins::Source>& sources, const lexiloom_reader_t*,
                                 const twins::Build& build, twins::Fault* fault) {
                               return twins::build_strings(
                                   sources, XLENGTH(x), build,
                                   [&] { return twins::SubstrKernel(options); }, fault);
                             });
}

// width: an integer vector of at least one element, none NA or negative; utf8_locale: TRUE
// in a UTF-8 locale, FALSE in an ASCII one (the R side hands other locales to base).
SEXP C_ll_strtrim(SEXP x, SEXP width, SEXP utf8_locale, SEXP pack, SEXP threads) {
  const twins::StrtrimOptions options =
      twins::strtrim_options(INTEGER(width), XLENGTH(width), Rf_asLogical(utf8_locale) == TRUE);
  return twins::make_strings("lexiloom ll_strtrim", &x, 1, XLENGTH(x), threads, pack,
                             [&](std::vector<twins::Source>& sources, const lexiloom_reader_t*,
                                 const twins::Build& build, twins::Fault* fault) {
                               return twins::build_strings(
                                   sources, XLENGTH(x), build,
                                   [&] { return twins::StrtrimKernel(options); }, fault);
                             });
}

SEXP C_ll_strtrim_widths(void) {
  std::size_t n = 0;
  const twins::WidthRange* ranges = twins::width_ranges(&n);
  int rows = 0;
  for (std::size_t r = 0; r < n; ++r) rows += ranges[r].width != twins::kNoWidth;
  SEXP out = PROTECT(Rf_allocMatrix(INTSXP, rows, 3));
  int* first = INTEGER(out);
  int* last = first + rows;
  int* width = last + rows;
  int row = 0;
  for (std::size_t r = 0; r < n; ++r) {
    if (ranges[r].width == twins::kNoWidth) continue;
    first[row] = static_cast<int>(ranges[r].first);
    last[row] = static_cast<int>(r + 1 < n ? ranges[r + 1].first - 1 : 0x10FFFF);
    width[row] = ranges[r].width;
    ++row;
  }
  UNPROTECT(1); /* out */
  return out;
}

SEXP C_ll_trimws(SEXP x, SEXP left, SEXP right, SEXP pack, SEXP threads) {
  twins::TrimOptions options;
  options.left = Rf_asLogical(left) == TRUE;
  options.right = Rf_asLogical(right) == TRUE;
  options.locale = twins::current_locale();
  return twins::make_strings(
      "lexiloom ll_trimws", &x, 1, XLENGTH(x), threads, pack,
      [&](std::vector<twins::Source>& sources, const lexiloom_reader_t* readers,
          const twins::Build& build, twins::Fault* fault) -> std::unique_ptr<StringBuilder> {
        const twins::EncodingSummary summary = summarize_input(readers[0], build.threads);
        // R 4.2 leaves a trimmed bytes-marked element native, so the second pass of
        // "both" may choose another mode than the first: base answers that one.
        if (!kMarksNewBytes && summary.bytes && options.left && options.right) {
          fault->index = 0;
          return nullptr;
        }
        options.mode = twins::sub_mode(summary, options.locale, false, false);
        options.bytes_mark =
            kMarksNewBytes && summary.bytes ? lexiloom::kCodeBytes : lexiloom::kCodeNative;
        return twins::build_strings(
            sources, XLENGTH(x), build, [&] { return twins::TrimKernel(options); }, fault);
      });
}

namespace {

// The bytes and code of a string (the first element of a character vector), read here on
// the main thread.
twins::Piece piece_of(SEXP s) {
  SEXP c = STRING_ELT(s, 0);
  return twins::Piece{CHAR(c), LENGTH(c), static_cast<cetype_ext_t>(Rf_getCharCE(c))};
}

}  // namespace

// paste / paste0. args: a list of character vectors, none of length 0, each as long as the
// longest or at most kTableBlock long (the R side has converted, dropped and recycled them
// as base does); sep: one string; collapse: NULL or one string.
SEXP C_ll_paste(SEXP args, SEXP sep, SEXP collapse, SEXP pack, SEXP threads) {
  const int n_args = Rf_length(args);
  auto* inputs =
      reinterpret_cast<SEXP*>(R_alloc(static_cast<std::size_t>(n_args) + 1, sizeof(SEXP)));
  R_xlen_t n = 0;
  for (int j = 0; j < n_args; ++j) {
    inputs[j] = VECTOR_ELT(args, j);
    if (XLENGTH(inputs[j]) > n) n = XLENGTH(inputs[j]);
  }
  twins::PasteOptions options{piece_of(sep), n_args > 1, twins::current_locale()};
  const bool collapsing = collapse != R_NilValue;
  twins::Piece glue = collapsing ? piece_of(collapse) : twins::Piece{"", 0, 0};
  SEXP out = twins::make_strings(
      "lexiloom ll_paste", inputs, n_args, n, threads, pack,
      [&](std::vector<twins::Source>& sources, const lexiloom_reader_t*, const twins::Build& build,
          twins::Fault* fault) -> std::unique_ptr<StringBuilder> {
        std::unique_ptr<StringBuilder> rows = twins::build_strings(
            sources, n, build, [&] { return twins::PasteKernel(options); }, fault);
        if (!rows || !collapsing) return rows;
        std::unique_ptr<StringBuilder> one(
            new StringBuilder(lexiloom::store::Account::kCounted, build.blocks));
        if (!twins::collapse_rows(*rows, glue, options.locale, *one)) {
          fault->index = 0;
          return nullptr;
        }
        return one;
      });
  return out;
}
