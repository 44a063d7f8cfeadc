// Subsetting a filled charpack by position without materializing it: the selected
// elements' bytes and codes are copied into a new payload, sized exactly by a first pass
// over the index. Every other case is declined and R subsets through Elt.
#include <cstring>

#include "charpack/charpack.h"
#include "charpack/payload.h"
#include "store/element.h"

namespace lexiloom {
namespace charpack_detail {
namespace {

// 1-based positions as R hands them to Extract_subset: integer or double.
struct Positions {
  const int* ints;
  const double* reals;
  R_xlen_t length;
};

// The 0-based source element that result position k selects, or kNoPosition when it
// selects nothing (NA, out of range, not finite) and the result element is NA.
R_xlen_t selected_element(const Positions& positions, R_xlen_t k, uint64_t n) {
  const R_xlen_t count = static_cast<R_xlen_t>(n);
  return positions.ints != nullptr ? index_position(positions.ints[k], count)
                                   : index_position(positions.reals[k], count);
}

uint64_t selected_total(const PayloadView& source, const Positions& positions) {
  uint64_t total = 0;
  for (R_xlen_t k = 0; k < positions.length; ++k) {
    const R_xlen_t j = selected_element(positions, k, source.count);
    if (j == kNoPosition) continue;
    const uint64_t sum = total + (element_end(source, j) - element_start(source, j));
    if (sum < total) Rf_error("lexiloom charpack Extract_subset: total size overflows");
    total = sum;
  }
  return total;
}

void copy_selected(const PayloadView& source, const Positions& positions,
                   const PayloadWriter& out) {
  unsigned char* cursor = out.bytes;
  uint64_t end = 0;
  for (R_xlen_t k = 0; k < positions.length; ++k) {
    const R_xlen_t j = selected_element(positions, k, source.count);
    if (j == kNoPosition) {
      out.set(k, end, kCodeNA);
      continue;
    }
    const uint64_t start = element_start(source, j);
    const uint64_t length = element_end(source, j) - start;
    if (length != 0) {
      std::memcpy(cursor, source.bytes + start, static_cast<size_t>(length));
      cursor += length;
    }
    end += length;
    out.set(k, end, element_code(source, j));
  }
}

}  // namespace
}  // namespace charpack_detail

namespace charpack_altrep {

SEXP Extract_subset(SEXP x, SEXP indx, SEXP) {
  namespace detail = charpack_detail;
  if (materialized_of(x) != R_NilValue || payload_of(x) == R_NilValue) return nullptr;
  if (TYPEOF(indx) != INTSXP && TYPEOF(indx) != REALSXP) return nullptr;
  detail::Positions positions;
  positions.ints = TYPEOF(indx) == INTSXP ? INTEGER_RO(indx) : nullptr;
  positions.reals = TYPEOF(indx) == REALSXP ? REAL_RO(indx) : nullptr;
  positions.length = Rf_xlength(indx);
  const uint64_t m = static_cast<uint64_t>(positions.length);

  SEXP source_payload = payload_of(x);
  const detail::PayloadView source = detail::payload_view(RAW(source_payload));
  const uint64_t total = detail::selected_total(source, positions);
  // The result's width follows its own bytes: a subset of a wide payload is narrow when
  // its bytes fit 32-bit offsets.
  detail::PayloadWriter out;
  SEXP payload =
      PROTECT(detail::new_payload(m, total, false, "lexiloom charpack Extract_subset", &out));
  detail::copy_selected(source, positions, out);
  SEXP result = detail::new_filled_charpack(payload);
  UNPROTECT(1); /* payload */
  return result;
}

}  // namespace charpack_altrep
}  // namespace lexiloom
