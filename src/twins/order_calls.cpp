// .Call glue of the ordering twins: resolve, sort under the error bridge into a result
// allocated beforehand, then raise base's encoding error or shorten the result when NAs
// are removed. The R wrappers (R/twins-hash.R) have checked the arguments and decided the
// method.
#include "charpack/charpack.h"
#include "charpack/payload.h"
#include "frame/bridge.h"
#include "frame/pages.h"
#include "twins/column.h"
#include "twins/hash_calls.h"
#include "twins/order.h"
#include "twins/twins.h"
#include "views/views.h"

namespace twins = lexiloom::twins;
namespace pages = lexiloom::pages;

namespace {

// The order of x as R's order() gives it, into a new integer vector (shortened when NAs
// are removed); with `lengths`, an integer vector of x's length, also each ordered
// element's byte length (0 for NA), as the sort's copy is sized.
SEXP order_of(SEXP x, SEXP na_last, SEXP decreasing, SEXP check_encoding, SEXP threads,
              SEXP lengths) {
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
  int* len_dst = lengths != R_NilValue ? INTEGER(lengths) : nullptr;
  twins::OrderOutcome outcome;
  // A filled charpack's reader state is its payload, which the sort can read directly.
  const void* payload = nullptr;
  if (lexiloom::charpack_detail::is_charpack(x) &&
      reader.state == lexiloom::charpack_altrep::reader_init(x)) {
    payload = reader.state;
  }
  lexiloom_guard_prefixed("lexiloom ll_order", [&] {
    twins::Column column(reader);
    outcome = twins::order_column(column, decr, placement, check, n_threads, dst, len_dst,
                                  payload);
  });
  const bool native_first = outcome.first_is_native;
  const R_xlen_t size =
      reader.length - (placement == twins::NaPlacement::kRemove ? outcome.na_count : 0);
  if (check && native_first) Rf_error("Character encoding must be UTF-8, Latin-1 or bytes");
  if (size < reader.length) out = Rf_xlengthgets(out, size);
  UNPROTECT(1); /* out */
  return out;
}

}  // namespace

SEXP C_ll_order(SEXP x, SEXP na_last, SEXP decreasing, SEXP check_encoding, SEXP threads) {
  return order_of(x, na_last, decreasing, check_encoding, threads, R_NilValue);
}

// list(order, x[order]) where x is a charpack that the threads subset, the copy sized by
// the lengths the sort read; list(order, NULL) otherwise, and the caller subsets.
SEXP C_ll_sort(SEXP x, SEXP na_last, SEXP decreasing, SEXP check_encoding, SEXP threads) {
  const bool copy = lexiloom::charpack_altrep::can_subset_on_threads(x);
  SEXP lengths = PROTECT(copy ? pages::alloc_filled_vector(INTSXP, Rf_xlength(x)) : R_NilValue);
  SEXP o = PROTECT(order_of(x, na_last, decreasing, check_encoding, threads, lengths));
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(out, 0, o);
  if (copy) {
    SET_VECTOR_ELT(out, 1, lexiloom::charpack_altrep::subset_on_threads(
                               x, o, twins::thread_count(threads), INTEGER(lengths)));
  }
  UNPROTECT(3); /* out, o, lengths */
  return out;
}
