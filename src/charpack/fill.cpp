// Filling a charpack placeholder: from views, from byte slices, from R strings, or as a
// materialized all-NA vector.
//
// Every fill validates all of its input before it allocates the payload, and stores its
// result with one slot assignment at the end, so a failed fill leaves the placeholder
// unfilled and fillable. Failures are R errors raised directly; nothing here owns memory
// that an R error could strand (scratch arrays come from R_alloc).
#include <cmath>
#include <cstring>

#include "charpack/charpack.h"
#include "charpack/payload.h"
#include "frame/bridge.h"
#include "store/builder.h"
#include "store/encoding.h"

namespace lexiloom {
namespace charpack_detail {

SEXP payload_from_builder(store::StringBuilder& builder, const char* prefix, int threads) {
  const uint64_t n = builder.length();
  PayloadWriter out;
  SEXP payload = new_payload(n, builder.total(), false, prefix, &out);
  const int32_t* lengths = builder.lengths();
  const cetype_ext_t* codes = builder.codes();
  // The drain's own lists can fail to allocate: that becomes an R error once they are gone.
  PROTECT(payload);
  lexiloom_guard_prefixed(prefix, [&] {
    builder.drain_parts(
        threads,
        [&](uint64_t first, uint64_t count, uint64_t start) {
          out.set_columns_at(first, lengths + first, codes + first, count, start);
        },
        [&](const char* bytes, uint64_t used, uint64_t offset) {
          if (used != 0) std::memcpy(out.bytes + offset, bytes, static_cast<std::size_t>(used));
        });
  });
  UNPROTECT(1); /* payload */
  return payload;
}

namespace {

const char* const kFillViews = "fill_views";
const char* const kFillSlices = "fill_slices";
const char* const kFillNa = "fill_materialized_na";

// Validates the element inputs and returns the byte total of the non-NA elements.
uint64_t charpack_total_bytes(R_xlen_t n, const char* const* ptrs, const int* lens,
                              const cetype_ext_t* encs, const char* op) {
  uint64_t total = 0;
  for (R_xlen_t i = 0; i < n; ++i) {
    const char* fault = view_fault(ptrs, lens, encs, i);
    if (fault != nullptr) {
      Rf_error("lexiloom charpack %s: %s at index %lld", op, fault, static_cast<long long>(i));
    }
    if (view_is_na(ptrs, lens, encs, i)) continue;
    const uint64_t sum = total + static_cast<uint64_t>(lens[i]);
    if (sum < total) Rf_error("lexiloom charpack %s: total size overflows", op);
    total = sum;
  }
  return total;
}

// Sums the slice sizes, rejecting a non-empty slice without bytes.
uint64_t slice_total(R_xlen_t n_slices, const void* const* slice_ptrs, const uint64_t* slice_sizes,
                     const char* op) {
  uint64_t total = 0;
  for (R_xlen_t j = 0; j < n_slices; ++j) {
    if (slice_sizes[j] == 0) continue;
    if (slice_ptrs[j] == nullptr) {
      Rf_error("lexiloom charpack %s: slice %lld is NULL", op, static_cast<long long>(j));
    }
    const uint64_t sum = total + slice_sizes[j];
    if (sum < total) Rf_error("lexiloom charpack %s: total slice size overflows", op);
    total = sum;
  }
  return total;
}

// The start of a new payload's byte area, found from the header just written.
unsigned char* byte_area_of(SEXP payload) {
  const uint64_t header = load_field<uint64_t>(RAW(payload));
  return RAW(payload) + byte_area_offset(header_count(header), header_is_wide(header));
}

void charpack_fill_views(SEXP x, R_xlen_t n, const char* const* ptrs, const int* lens,
                         const cetype_ext_t* encs, bool force_wide) {
  charpack_check_unfilled(x, kFillViews);
  if (n < 0) Rf_error("lexiloom charpack %s: negative length", kFillViews);
  if (n > 0 && (lens == nullptr || encs == nullptr || ptrs == nullptr)) {
    Rf_error("lexiloom charpack %s: input arrays must not be NULL", kFillViews);
  }
  const uint64_t total = charpack_total_bytes(n, ptrs, lens, encs, kFillViews);
  SEXP payload = PROTECT(charpack_alloc_payload_copying(static_cast<uint64_t>(n), ptrs, lens, encs,
                                                        total, force_wide, kFillViews));
  charpack_altrep::set_payload(x, payload);
  UNPROTECT(1); /* payload */
}

void charpack_fill_slices(SEXP x, R_xlen_t n, const int* lens, const cetype_ext_t* encs,
                          R_xlen_t n_slices, const void* const* slice_ptrs,
                          const uint64_t* slice_sizes, bool force_wide) {
  charpack_check_unfilled(x, kFillSlices);
  if (n < 0 || n_slices < 0) Rf_error("lexiloom charpack %s: negative length", kFillSlices);
  if (n != 0 && (lens == nullptr || encs == nullptr)) {
    Rf_error("lexiloom charpack %s: input arrays must not be NULL", kFillSlices);
  }
  if (n_slices > 0 && (slice_ptrs == nullptr || slice_sizes == nullptr)) {
    Rf_error("lexiloom charpack %s: slice arrays must not be NULL", kFillSlices);
  }
  const uint64_t total = charpack_total_bytes(n, nullptr, lens, encs, kFillSlices);
  const uint64_t held = slice_total(n_slices, slice_ptrs, slice_sizes, kFillSlices);
  if (held != total) {
    Rf_error("lexiloom charpack %s: slices hold %llu bytes but the lengths need %llu", kFillSlices,
             static_cast<unsigned long long>(held), static_cast<unsigned long long>(total));
  }
  SEXP payload = PROTECT(charpack_alloc_payload(static_cast<uint64_t>(n), nullptr, lens, encs,
                                                total, force_wide, kFillSlices));
  // The offsets come from the lengths alone, so the slices' concatenation lands every
  // element at its start offset whatever the slice boundaries are.
  unsigned char* cursor = byte_area_of(payload);
  for (R_xlen_t j = 0; j < n_slices; ++j) {
    if (slice_sizes[j] == 0) continue;
    std::memcpy(cursor, slice_ptrs[j], static_cast<size_t>(slice_sizes[j]));
    cursor += slice_sizes[j];
  }
  charpack_altrep::set_payload(x, payload);
  UNPROTECT(1); /* payload */
}

// Views of an ordinary character vector's elements, in arrays that R frees when the
// .Call returns. `total` is the byte count of the non-NA elements.
struct StringViews {
  const char** ptrs;
  int* lens;
  cetype_ext_t* codes;
  uint64_t total;
};

StringViews views_of_strings(const SEXP* elts, R_xlen_t n) {
  StringViews views;
  const size_t count = static_cast<size_t>(n) + 1;
  views.ptrs = reinterpret_cast<const char**>(R_alloc(count, sizeof(const char*)));
  views.lens = reinterpret_cast<int*>(R_alloc(count, sizeof(int)));
  views.codes = reinterpret_cast<cetype_ext_t*>(R_alloc(count, sizeof(cetype_ext_t)));
  views.total = 0;
  for (R_xlen_t i = 0; i < n; ++i) {
    const SEXP elt = elts[i];
    if (elt == NA_STRING) {
      views.ptrs[i] = nullptr;
      views.lens[i] = NA_INTEGER;
      views.codes[i] = kCodeNA;
      continue;
    }
    views.codes[i] = ext_encoding_of(elt);
    views.ptrs[i] = R_CHAR(elt);
    views.lens[i] = LENGTH(elt);
    views.total += static_cast<uint64_t>(views.lens[i]);
  }
  return views;
}

// Copies the strings back to back into one buffer and cuts it into k nearly equal slices
// that ignore string boundaries: slice j covers [floor(T*j/k), floor(T*(j+1)/k)). k is at
// most one slice per byte (and at least one), so the slice arrays follow the data whatever
// count was asked for; the payload does not depend on the slices.
void fill_from_slices(SEXP x, R_xlen_t n, const StringViews& views, int asked, bool wide) {
  const uint64_t most = views.total > 0 ? views.total : 1;
  const int k = static_cast<uint64_t>(asked) > most ? static_cast<int>(most) : asked;
  char* buffer = R_alloc(static_cast<size_t>(views.total) + 1, 1);
  char* cursor = buffer;
  for (R_xlen_t i = 0; i < n; ++i) {
    if (views.ptrs[i] == nullptr || views.lens[i] <= 0) continue;
    std::memcpy(cursor, views.ptrs[i], static_cast<size_t>(views.lens[i]));
    cursor += views.lens[i];
  }
  const void** starts = reinterpret_cast<const void**>(R_alloc(k, sizeof(const void*)));
  uint64_t* sizes = reinterpret_cast<uint64_t*>(R_alloc(k, sizeof(uint64_t)));
  // With T = q*k + r, floor(T*j/k) = q*j + floor(r*j/k); r*j stays far below 2^64 where
  // T*j itself could carry out.
  const uint64_t slices = static_cast<uint64_t>(k);
  const uint64_t q = views.total / slices;
  const uint64_t r = views.total % slices;
  uint64_t low = 0;
  for (uint64_t j = 0; j < slices; ++j) {
    const uint64_t high = q * (j + 1) + r * (j + 1) / slices;
    starts[j] = buffer + low;
    sizes[j] = high - low;
    low = high;
  }
  charpack_fill_slices(x, n, views.lens, views.codes, k, starts, sizes, wide);
}

// A count given as an R number: truncated toward zero; NA, NaN, infinities and values
// outside the signed 64-bit range become the most negative count.
R_xlen_t count_from_double(double d) {
  const R_xlen_t invalid = static_cast<R_xlen_t>(INT64_MIN);
  if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) {
    return invalid;
  }
  return static_cast<R_xlen_t>(std::trunc(d));
}

}  // namespace
}  // namespace charpack_detail
}  // namespace lexiloom

namespace detail = lexiloom::charpack_detail;

void lexiloom_charpack_fill_views_impl(SEXP x, R_xlen_t n, const char* const* ptrs, const int* lens,
                                       const cetype_ext_t* encs) {
  detail::charpack_fill_views(x, n, ptrs, lens, encs, false);
}

void lexiloom_charpack_fill_slices_impl(SEXP x, R_xlen_t n, const int* lens,
                                        const cetype_ext_t* encs, R_xlen_t n_slices,
                                        const void* const* slice_ptrs,
                                        const uint64_t* slice_sizes) {
  detail::charpack_fill_slices(x, n, lens, encs, n_slices, slice_ptrs, slice_sizes, false);
}

SEXP lexiloom_charpack_fill_materialized_na_impl(SEXP x, R_xlen_t n) {
  detail::charpack_check_unfilled(x, detail::kFillNa);
  if (n < 0) Rf_error("lexiloom charpack %s: negative length", detail::kFillNa);
  SEXP strings = PROTECT(Rf_allocVector(STRSXP, n));
  for (R_xlen_t i = 0; i < n; ++i) SET_STRING_ELT(strings, i, NA_STRING);
  lexiloom::charpack_altrep::set_materialized(x, strings);
  UNPROTECT(1); /* strings */
  return strings;
}

SEXP C_charpack_fill_from(SEXP x, SEXP strings, SEXP n_slices, SEXP force_wide) {
  if (TYPEOF(strings) != STRSXP) {
    Rf_error("lexiloom charpack fill_from: strings must be a character vector");
  }
  const R_xlen_t n = Rf_xlength(strings);
  const int k = Rf_asInteger(n_slices);
  const bool wide = Rf_asLogical(force_wide) == TRUE;
  const SEXP* elts = STRING_PTR_RO(strings);
  const detail::StringViews views = detail::views_of_strings(elts, n);
  if (k <= 0) {  // NA_INTEGER is negative too
    detail::charpack_fill_views(x, n, views.ptrs, views.lens, views.codes, wide);
  } else {
    detail::fill_from_slices(x, n, views, k, wide);
  }
  return x;
}

SEXP C_charpack_fill_materialized_na(SEXP x, SEXP n) {
  return lexiloom_charpack_fill_materialized_na_impl(x, detail::count_from_double(Rf_asReal(n)));
}
