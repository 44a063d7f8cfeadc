// The charpack object: class handle, placeholder, class test, payload allocation, and the
// small routines that report an object's state and payload.
//
// Slots, by state (read data2 first):
//   unfilled       data1 = R NULL          data2 = R NULL               length 0
//   filled         data1 = the payload     data2 = R NULL               length n (header)
//   materialized   data1 = R NULL          data2 = character vector     length of data2
// data1 and data2 are never both set. Every change of state is one slot assignment made
// after all checks have passed (materialization sets data2 before clearing data1).
#include "charpack/payload.h"

#include <cstdio>

#include "charpack/charpack.h"
#include "frame/pages.h"
#include "store/element.h"

namespace lexiloom {
namespace charpack_altrep {

R_altrep_class_t class_t;

}  // namespace charpack_altrep

namespace charpack_detail {

using charpack_altrep::materialized_of;
using charpack_altrep::payload_of;

bool is_charpack(SEXP x) {
  return TYPEOF(x) == STRSXP && ALTREP(x) && R_altrep_inherits(x, charpack_altrep::class_t);
}

void charpack_check_unfilled(SEXP x, const char* op) {
  if (!is_charpack(x)) Rf_error("lexiloom charpack %s: x must be a charpack", op);
  if (payload_of(x) != R_NilValue || materialized_of(x) != R_NilValue) {
    Rf_error("lexiloom charpack %s: x is not an unfilled placeholder", op);
  }
}

SEXP new_payload(uint64_t n, uint64_t total, bool force_wide, const char* prefix,
                 PayloadWriter* out) {
  const bool wide = force_wide || total_needs_wide(total);
  if (!payload_fits(n, wide, total)) {
    Rf_error("%s: vector exceeds the maximum raw vector size", prefix);
  }
  const uint64_t size = byte_area_offset(n, wide) + total;
  SEXP payload = pages::alloc_filled_vector(RAWSXP, static_cast<R_xlen_t>(size));
  *out = start_payload(RAW(payload), n, wide);
  return payload;
}

namespace {

// A fill's payload; its errors are prefixed "lexiloom charpack <op>".
SEXP allocate_payload(uint64_t n, uint64_t total, bool force_wide, const char* op,
                      PayloadWriter* out) {
  char prefix[96];
  std::snprintf(prefix, sizeof prefix, "lexiloom charpack %s", op);
  return new_payload(n, total, force_wide, prefix, out);
}

}  // namespace

SEXP charpack_alloc_payload(uint64_t n, const char* const* ptrs, const int* lens,
                            const cetype_ext_t* encs, uint64_t total, bool force_wide,
                            const char* op) {
  PayloadWriter out;
  SEXP payload = allocate_payload(n, total, force_wide, op, &out);
  uint64_t end = 0;
  for (uint64_t i = 0; i < n; ++i) {
    const bool is_na = view_is_na(ptrs, lens, encs, i);
    if (!is_na) end += static_cast<uint64_t>(lens[i]);
    out.set(i, end, is_na ? kCodeNA : encs[i]);
  }
  return payload;
}

SEXP charpack_alloc_payload_copying(uint64_t n, const char* const* ptrs, const int* lens,
                                    const cetype_ext_t* encs, uint64_t total, bool force_wide,
                                    const char* op) {
  PayloadWriter out;
  SEXP payload = allocate_payload(n, total, force_wide, op, &out);
  unsigned char* cursor = out.bytes;
  uint64_t end = 0;
  for (uint64_t i = 0; i < n; ++i) {
    if (view_is_na(ptrs, lens, encs, i)) {
      out.set(i, end, kCodeNA);
      continue;
    }
    const uint64_t len = static_cast<uint64_t>(lens[i]);
    if (len != 0) std::memcpy(cursor, ptrs[i], static_cast<size_t>(len));
    cursor += len;
    end += len;
    out.set(i, end, encs[i]);
  }
  return payload;
}

SEXP new_filled_charpack(SEXP payload) {
  return R_new_altrep(charpack_altrep::class_t, payload, R_NilValue);
}

}  // namespace charpack_detail
}  // namespace lexiloom

namespace detail = lexiloom::charpack_detail;
namespace cp = lexiloom::charpack_altrep;

SEXP lexiloom_charpack_placeholder_impl() {
  return R_new_altrep(cp::class_t, R_NilValue, R_NilValue);
}

int lexiloom_is_charpack_impl(SEXP x) { return detail::is_charpack(x) ? 1 : 0; }

SEXP C_charpack_placeholder() { return lexiloom_charpack_placeholder_impl(); }

SEXP C_is_charpack(SEXP x) { return Rf_ScalarLogical(detail::is_charpack(x)); }

SEXP C_charpack_state(SEXP x) {
  if (!detail::is_charpack(x)) return Rf_ScalarString(NA_STRING);
  if (cp::materialized_of(x) != R_NilValue) return Rf_mkString("materialized");
  if (cp::payload_of(x) == R_NilValue) return Rf_mkString("unfilled");
  return Rf_mkString("filled");
}

SEXP C_charpack_data1(SEXP x) { return detail::is_charpack(x) ? cp::payload_of(x) : R_NilValue; }
