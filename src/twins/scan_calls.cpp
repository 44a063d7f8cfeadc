// .Call glue of the scanning twins: resolve, allocate the result, run the engine under
// the error bridge, then attributes. The R wrappers (R/twins-scan.R) have already sent
// anything that is not a character vector to base R.
#include "twins/twins.h"

#include "twins/scan.h"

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
  SEXP out = PROTECT(twins::per_element(x, LGLSXP, threads, "lexiloom ll_is.na", twins::scan_is_na));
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
  SEXP out = PROTECT(twins::per_element(x, INTSXP, threads, "lexiloom ll_nchar",
                                        [&](twins::Column& column, int n_threads, int* dst) {
                                          fault = twins::scan_nchar(column, n_threads, options,
                                                                    dst);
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
