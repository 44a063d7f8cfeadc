// .Call glue of the ordering twins: resolve, sort under the error bridge into a result
// allocated beforehand, then raise base's encoding error or shorten the result when NAs
// are removed. The R wrappers (R/twins-hash.R) have checked the arguments and decided the
// method.
#include "frame/bridge.h"
#include "frame/pages.h"
#include "twins/column.h"
#include "twins/hash_calls.h"
#include "twins/order.h"
#include "twins/twins.h"
#include "views/views.h"

namespace twins = lexiloom::twins;
namespace pages = lexiloom::pages;

SEXP C_ll_order(SEXP x, SEXP na_last, SEXP decreasing, SEXP check_encoding, SEXP threads) {
  const lexiloom_reader_t reader = lexiloom_resolve(x);
  if (reader.length > INT_MAX) Rf_error("long vectors not supported yet");
  const int na = Rf_asLogical(na_last);
  const twins::NaPlacement placement = na == NA_LOGICAL ? twins::NaPlacement::kRemove
                                       : na             ? twins::NaPlacement::kLast
                                                        : twins::NaPlacement::kFirst;
  const bool decr = Rf_asLogical(decreasing) == TRUE;
  const bool check = Rf_asLogical(check_encoding) == TRUE;
  const int n_threads = twins::thread_count(threads);
  SEXP out = PROTECT(pages::alloc_filled_vector(INTSXP, reader.length));
  int* dst = INTEGER(out);
  bool native_first = false;
  R_xlen_t size = 0;
  lexiloom_guard_prefixed("lexiloom ll_order", [&] {
    twins::Column column(reader);
    const twins::Ordering ordering(column, decr, n_threads);
    native_first = ordering.first_is_native();
    if (check && native_first) return;
    size = ordering.result_size(placement);
    ordering.write_positions(placement, dst);
  });
  if (check && native_first) Rf_error("Character encoding must be UTF-8, Latin-1 or bytes");
  if (size < reader.length) out = Rf_xlengthgets(out, size);
  UNPROTECT(1); /* out */
  return out;
}
