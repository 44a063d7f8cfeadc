// .Call glue of the scanning twins: resolve, allocate the result, run the engine under
// the error bridge, then attributes. The R wrappers (R/twins-scan.R) have already sent
// anything that is not a character vector to base R.
#include "twins/scan.h"
#include "twins/twins.h"

namespace lexiloom {
namespace twins {

void copy_names_and_dims(SEXP from, SEXP to) {
  SEXP dim = PROTECT(Rf_getAttrib(from, R_DimSymbol));
  if (dim != R_NilValue) {
    Rf_setAttrib(to, R_DimSymbol, dim);
    Rf_setAttrib(to, R_DimNamesSymbol, Rf_getAttrib(from, R_DimNamesSymbol));
  } else {
    Rf_setAttrib(to, R_NamesSymbol, Rf_getAttrib(from, R_NamesSymbol));
  }
  UNPROTECT(1); /* dim */
}

int thread_count(SEXP threads) {
  const int n = Rf_asInteger(threads);
  return n == NA_INTEGER || n < 1 ? 1 : n;
}

}  // namespace twins
}  // namespace lexiloom

namespace twins = lexiloom::twins;

SEXP C_ll_is_na(SEXP x, SEXP threads) {
  SEXP out =
      PROTECT(twins::per_element(x, LGLSXP, threads, "lexiloom ll_is.na", twins::scan_is_na));
  twins::copy_names_and_dims(x, out);
  UNPROTECT(1); /* out */
  return out;
}

SEXP C_ll_nzchar(SEXP x, SEXP keep_na, SEXP threads) {
  const bool keep = Rf_asLogical(keep_na) == TRUE;
  return twins::per_element(x, LGLSXP, threads, "lexiloom ll_nzchar",
                            [keep](twins::Column& column, int n_threads, int* out) {
                              twins::scan_nzchar(column, n_threads, keep, out);
                            });
}

SEXP C_ll_nchar(SEXP x, SEXP bytes, SEXP allow_na, SEXP keep_na, SEXP threads) {
  twins::NcharOptions options;
  options.bytes = Rf_asLogical(bytes) == TRUE;
  options.allow_na = Rf_asLogical(allow_na) == TRUE;
  // keepNA = NA means TRUE for "chars" and "bytes".
  options.keep_na = Rf_asLogical(keep_na) != FALSE;
  options.locale = twins::current_locale();
  twins::Fault fault;
  SEXP out = PROTECT(twins::per_element(
      x, INTSXP, threads, "lexiloom ll_nchar", [&](twins::Column& column, int n_threads, int* dst) {
        fault = twins::scan_nchar(column, n_threads, options, dst);
      }));
  if (fault.index >= 0) {
    const double element = static_cast<double>(fault.index) + 1;
    if (fault.kind == twins::kNcharBytes) {
      Rf_error("number of characters is not computable in \"bytes\" encoding, element %.0f",
               element);
    }
    Rf_error("invalid multibyte string, element %.0f", element);
  }
  SEXP names = PROTECT(Rf_getAttrib(x, R_NamesSymbol));
  if (names != R_NilValue) Rf_setAttrib(out, R_NamesSymbol, names);
  SEXP dim = PROTECT(Rf_getAttrib(x, R_DimSymbol));
  if (dim != R_NilValue) Rf_setAttrib(out, R_DimSymbol, dim);
  SEXP dimnames = PROTECT(Rf_getAttrib(x, R_DimNamesSymbol));
  if (dimnames != R_NilValue) Rf_setAttrib(out, R_DimNamesSymbol, dimnames);
  UNPROTECT(4); /* dimnames, dim, names, out */
  return out;
}

namespace lexiloom {
namespace twins {
namespace {

// The affixes of startsWith/endsWith, read on the main thread: raw bytes, or their UTF-8
// text when `translate`. Returns false when one cannot be translated.
bool read_affixes(Column& column, bool translate, const Locale& locale,
                  std::vector<Affix>* affixes) {
  const char* ptr[kChunkSize];
  int len[kChunkSize];
  cetype_ext_t code[kChunkSize];
  std::string scratch;
  affixes->reserve(static_cast<std::size_t>(column.size()));
  for (R_xlen_t start = 0; start < column.size(); start += kChunkSize) {
    const R_xlen_t n = column.size() - start < kChunkSize ? column.size() - start : kChunkSize;
    column.views(start, n, ptr, len, code);
    for (R_xlen_t k = 0; k < n; ++k) {
      if (view_is_na(ptr[k], len[k], code[k])) {
        affixes->push_back(Affix{std::string(), true});
        continue;
      }
      const char* text = ptr[k];
      std::size_t size = static_cast<std::size_t>(len[k]);
      if (translate && !utf8_text(ptr[k], len[k], code[k], locale, &scratch, &text, &size)) {
        return false;
      }
      affixes->push_back(Affix{std::string(text, size), false});
    }
  }
  return true;
}

// Whether base compares raw bytes: one affix, ASCII, in a UTF-8 or single-byte locale.
bool compares_raw_bytes(Column& affix_column, const Locale& locale) {
  if (affix_column.size() != 1 || !(locale.utf8 || !locale.mbcs)) return false;
  const char* ptr;
  int len;
  cetype_ext_t code;
  affix_column.views(0, 1, &ptr, &len, &code);
  return encoding_of(ptr, len, code) == Enc::kAscii;
}

}  // namespace
}  // namespace twins
}  // namespace lexiloom

// startsWith / endsWith. The R wrapper has checked that both are character vectors, and
// recycled x (a lazy subset) when there are more affixes than elements.
SEXP C_ll_affix(SEXP x, SEXP affix, SEXP ends, SEXP threads) {
  const lexiloom_reader_t x_reader = lexiloom_resolve(x);
  const lexiloom_reader_t affix_reader = lexiloom_resolve(affix);
  const int n_threads = twins::thread_count(threads);
  const R_xlen_t n = x_reader.length == 0 || affix_reader.length == 0 ? 0 : x_reader.length;
  SEXP out = PROTECT(Rf_allocVector(LGLSXP, n));
  int* dst = LOGICAL(out);
  bool translatable = true;
  lexiloom_guard_prefixed(
      Rf_asLogical(ends) ? "lexiloom ll_endsWith" : "lexiloom ll_startsWith", [&] {
        if (n == 0) return;
        twins::AffixOptions options;
        options.ends = Rf_asLogical(ends) == TRUE;
        options.locale = twins::current_locale();
        twins::Column affix_column(affix_reader);
        options.translate = !twins::compares_raw_bytes(affix_column, options.locale);
        std::vector<twins::Affix> affixes;
        translatable =
            twins::read_affixes(affix_column, options.translate, options.locale, &affixes);
        if (affixes.size() == 1 && affixes[0].na) {
          for (R_xlen_t i = 0; i < n; ++i) dst[i] = NA_LOGICAL;
          return;
        }
        if (!translatable) return;
        twins::Column column(x_reader);
        translatable = twins::scan_affix(column, n_threads, affixes, options, dst);
      });
  if (!translatable) Rf_error("translating strings with \"bytes\" encoding is not allowed");
  UNPROTECT(1); /* out */
  return out;
}

// What the R side needs to know of a string argument's encodings: whether it holds native
// non-ASCII text, UTF-8 text, Latin-1 text, Latin-1 text with a byte CP1252 leaves
// undefined, and "bytes" text.
SEXP C_ll_latin1_unmapped(SEXP x, SEXP threads) {
  const lexiloom_reader_t reader = lexiloom_resolve(x);
  const int n_threads = twins::thread_count(threads);
  bool found = false;
  lexiloom_guard_prefixed("lexiloom text summary", [&] {
    twins::Column column(reader);
    found = twins::latin1_unmapped(column, n_threads);
  });
  return Rf_ScalarLogical(found);
}

SEXP C_ll_text_summary(SEXP x, SEXP threads) {
  const lexiloom_reader_t reader = lexiloom_resolve(x);
  const int n_threads = twins::thread_count(threads);
  twins::EncodingSummary s;
  lexiloom_guard_prefixed("lexiloom text summary", [&] {
    twins::Column column(reader);
    s = twins::summarize_encodings(column, n_threads);
  });
  SEXP out = PROTECT(Rf_allocVector(LGLSXP, 5));
  LOGICAL(out)[0] = s.native;
  LOGICAL(out)[1] = s.utf8;
  LOGICAL(out)[2] = s.latin1;
  LOGICAL(out)[3] = s.latin1_unmapped;
  LOGICAL(out)[4] = s.bytes;
  UNPROTECT(1); /* out */
  return out;
}
