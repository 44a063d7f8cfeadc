// Subsetting a filled charpack by position without materializing it: the selected
// elements' bytes and codes are copied into a new payload, sized exactly by a first pass
// over the index. Every other case is declined and R subsets through Elt.
#include <cmath>
#include <cstring>

#include "charpack/charpack.h"
#include "charpack/payload.h"
#include "store/encoding.h"

namespace lexiloom {
namespace charpack_detail {
namespace {

// 1-based positions as R hands them to Extract_subset: integer or double.
struct Positions {
  const int* ints;
  const double* reals;
  R_xlen_t length;
};

// The 0-based source element that result position k selects, or -1 when it selects
// nothing (NA, out of range, not finite) and the result element is NA.
int64_t selected_element(const Positions& positions, R_xlen_t k, uint64_t n) {
  if (positions.ints != nullptr) {
    const int v = positions.ints[k];
    if (v == NA_INTEGER || v < 1 || static_cast<uint64_t>(v) > n) return -1;
    return static_cast<int64_t>(v) - 1;
  }
  const double d = positions.reals[k];
  if (!R_finite(d) || d < 1.0 || d >= static_cast<double>(n) + 1.0) return -1;
  return static_cast<int64_t>(std::trunc(d)) - 1;
}

uint64_t selected_total(const PayloadView& source, const Positions& positions) {
  uint64_t total = 0;
  for (R_xlen_t k = 0; k < positions.length; ++k) {
    const int64_t j = selected_element(positions, k, source.count);
    if (j < 0) continue;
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
    const int64_t j = selected_element(positions, k, source.count);
    if (j < 0) {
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
  const bool wide = detail::total_needs_wide(total);
  if (!detail::payload_fits(m, wide, total)) {
    Rf_error("lexiloom charpack Extract_subset: vector exceeds the maximum raw vector size");
  }
  const uint64_t size = detail::byte_area_offset(m, wide) + total;
  SEXP payload = PROTECT(Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(size)));
  detail::copy_selected(source, positions, detail::start_payload(RAW(payload), m, wide));
  SEXP result = detail::new_filled_charpack(payload);
  UNPROTECT(1); /* payload */
  return result;
}

}  // namespace charpack_altrep
}  // namespace lexiloom
