// Subsetting a filled charpack by position without materializing it: the selected
// elements' bytes and codes are copied into a new payload, sized exactly by a first pass
// over the index. Every other case is declined and R subsets through Elt. R's `[` copies on
// the calling thread; the twins that return subsets copy on their threads.
#include <cstdint>
#include <cstring>

#include "charpack/charpack.h"
#include "charpack/payload.h"
#include "frame/compat.h"
#include "frame/threads.h"
#include "store/element.h"

namespace lexiloom {
namespace charpack_detail {
namespace {

// 1-based positions as R hands them to Extract_subset: integer or double. A caller that
// has just read the selected elements (a sort) may pass their byte lengths as well, which
// spares the sizing pass its random reads.
struct Positions {
  const int* ints;
  const double* reals;
  R_xlen_t length;
  const int* lengths = nullptr;
};

// The 0-based source element that result position k selects, or kNoPosition when it
// selects nothing (NA, out of range, not finite) and the result element is NA.
// The copy loops are instantiated for each index type, so that this is inlined.
template <class Index>
inline R_xlen_t selected_element(const Index* at, R_xlen_t k, uint64_t n) {
  return index_position(at[k], static_cast<R_xlen_t>(n));
}

// How far ahead the copy loops touch the elements they will read: the selected elements lie
// anywhere in the source, so their offsets, codes and bytes are random reads, and a loop
// that waits for each in turn is bound by memory latency.
constexpr R_xlen_t kAheadFields = 32;
constexpr R_xlen_t kAheadBytes = 16;

inline void prefetch_fields(const PayloadView& source, R_xlen_t j) {
  if (j == kNoPosition) return;
  __builtin_prefetch(source.offsets + static_cast<uint64_t>(j) * source.width);
  if (j > 0) __builtin_prefetch(source.offsets + static_cast<uint64_t>(j - 1) * source.width);
  __builtin_prefetch(source.codes + j);
}

// The string bytes the elements selected by positions [from, to) hold together; false when
// the sum overflows. Plain memory only, so any thread may call it.
template <class Index>
bool selected_total(const PayloadView& source, const Positions& positions, const Index* at,
                    R_xlen_t from, R_xlen_t to, uint64_t* total_out) {
  uint64_t total = 0;
  if (positions.lengths != nullptr) {  // at most 2^31 elements of at most 2^31 bytes
    for (R_xlen_t k = from; k < to; ++k) total += static_cast<uint64_t>(positions.lengths[k]);
    *total_out = total;
    return true;
  }
  for (R_xlen_t k = from; k < to; ++k) {
    if (k + kAheadFields < to) {
      prefetch_fields(source, selected_element(at, k + kAheadFields, source.count));
    }
    const R_xlen_t j = selected_element(at, k, source.count);
    if (j == kNoPosition) continue;
    const uint64_t sum = total + (element_end(source, j) - element_start(source, j));
    if (sum < total) return false;
    total = sum;
  }
  *total_out = total;
  return true;
}

// Writes result elements [from, to), whose bytes begin at byte `start` of the result.
// False when an element's length is not the one the caller passed: the result, sized by
// those, would not hold it, and is cut short there.
template <class Index>
bool copy_selected(const PayloadView& source, const Positions& positions, const Index* at,
                   R_xlen_t from, R_xlen_t to, uint64_t start, const PayloadWriter& out) {
  unsigned char* cursor = out.bytes + start;
  uint64_t end = start;
  for (R_xlen_t k = from; k < to; ++k) {
    if (k + kAheadFields < to) {
      prefetch_fields(source, selected_element(at, k + kAheadFields, source.count));
    }
    if (k + kAheadBytes < to) {
      const R_xlen_t ahead = selected_element(at, k + kAheadBytes, source.count);
      if (ahead != kNoPosition) {
        // A string's bytes may cross into a second cache line, which is loaded too.
        const unsigned char* first = source.bytes + element_start(source, ahead);
        const unsigned char* last = source.bytes + element_end(source, ahead);
        __builtin_prefetch(first);
        if (last > first &&
            ((reinterpret_cast<std::uintptr_t>(first) ^ reinterpret_cast<std::uintptr_t>(last - 1)) >> 6) != 0) {
          __builtin_prefetch(last - 1);
        }
      }
    }
    const R_xlen_t j = selected_element(at, k, source.count);
    if (j == kNoPosition) {
      out.set(k, end, kCodeNA);
      continue;
    }
    const uint64_t first = element_start(source, j);
    const uint64_t length = element_end(source, j) - first;
    if (positions.lengths != nullptr && length != static_cast<uint64_t>(positions.lengths[k])) {
      return false;
    }
    if (length != 0) {
      std::memcpy(cursor, source.bytes + first, static_cast<size_t>(length));
      cursor += length;
    }
    end += length;
    out.set(k, end, element_code(source, j));
  }
  return true;
}

// Result elements per worker below which a subset stays on one thread.
constexpr R_xlen_t kMinPerWorker = R_xlen_t{1} << 15;

// The subset of a filled charpack's payload at `positions`: the result's byte count from a
// first pass, then the copy, each split into the same contiguous parts of the positions.
// Workers read the source payload and write their own parts of the new one; the payload is
// made on this thread between the passes.
SEXP subset_payload(SEXP source_payload, const Positions& positions, int threads) {
  const PayloadView source = payload_view(RAW(source_payload));
  const R_xlen_t m = positions.length;
  // Doubles go through R_finite, which stays off the workers.
  const int workers = positions.ints != nullptr ? threads : 1;
  const int parts = threads::part_count(workers, m, kMinPerWorker);
  // R's transient memory, not vectors: an R error below must leave nothing to destroy.
  const void* vmax = vmaxget();
  uint64_t* starts = reinterpret_cast<uint64_t*>(R_alloc(parts + 1, sizeof(uint64_t)));
  char* fits = R_alloc(parts, 1);
  std::memset(starts, 0, (parts + 1) * sizeof(uint64_t));
  std::memset(fits, 1, parts);
  threads::run(workers, m, kMinPerWorker, [&](int part, R_xlen_t from, R_xlen_t n) {
    uint64_t* total = &starts[part + 1];
    fits[part] = positions.ints != nullptr
                     ? selected_total(source, positions, positions.ints, from, from + n, total)
                     : selected_total(source, positions, positions.reals, from, from + n, total);
  });
  for (int part = 0; part < parts; ++part) {
    const uint64_t sum = starts[part] + starts[part + 1];
    if (!fits[part] || sum < starts[part]) {
      Rf_error("lexiloom charpack Extract_subset: total size overflows");
    }
    starts[part + 1] = sum;
  }
  // The result's width follows its own bytes: a subset of a wide payload is narrow when
  // its bytes fit 32-bit offsets.
  PayloadWriter out;
  SEXP payload = PROTECT(new_payload(static_cast<uint64_t>(m), starts[parts], false,
                                     "lexiloom charpack Extract_subset", &out));
  threads::run(workers, m, kMinPerWorker, [&](int part, R_xlen_t from, R_xlen_t n) {
    const uint64_t at = starts[part];
    fits[part] = positions.ints != nullptr
                     ? copy_selected(source, positions, positions.ints, from, from + n, at, out)
                     : copy_selected(source, positions, positions.reals, from, from + n, at, out);
  });
  for (int part = 0; part < parts; ++part) {
    if (!fits[part]) Rf_error("lexiloom charpack subset: element lengths changed while copying");
  }
  vmaxset(vmax);
  UNPROTECT(1); /* payload */
  return payload;
}

// Whether integer positions are 1, 2, ..., n.
bool selects_all_in_order(SEXP indx, R_xlen_t n) {
  if (Rf_xlength(indx) != n) return false;
  const int* at = INTEGER_RO(indx);
  for (R_xlen_t k = 0; k < n; ++k) {
    if (at[k] != k + 1) return false;
  }
  return true;
}

Positions positions_of(SEXP indx) {
  Positions positions;
  positions.ints = TYPEOF(indx) == INTSXP ? INTEGER_RO(indx) : nullptr;
  positions.reals = TYPEOF(indx) == REALSXP ? REAL_RO(indx) : nullptr;
  positions.length = Rf_xlength(indx);
  return positions;
}

}  // namespace
}  // namespace charpack_detail

namespace charpack_altrep {

SEXP Extract_subset(SEXP x, SEXP indx, SEXP) {
  if (materialized_of(x) != R_NilValue || payload_of(x) == R_NilValue) return nullptr;
  if (TYPEOF(indx) != INTSXP && TYPEOF(indx) != REALSXP) return nullptr;
  SEXP payload = PROTECT(
      charpack_detail::subset_payload(payload_of(x), charpack_detail::positions_of(indx), 1));
  SEXP result = charpack_detail::new_filled_charpack(payload);
  UNPROTECT(1); /* payload */
  return result;
}

bool can_subset_on_threads(SEXP x) {
  return lexiloom_is_charpack_impl(x) && !compat::has_attributes(x) &&
         materialized_of(x) == R_NilValue && payload_of(x) != R_NilValue;
}

SEXP subset_on_threads(SEXP x, SEXP indx, int threads, const int* lengths) {
  if (!can_subset_on_threads(x) || TYPEOF(indx) != INTSXP) return R_NilValue;
  // All of x in order (a sorted vector's order, a vector without duplicates): a payload is
  // never written once filled, so the result shares it, as a duplicate does.
  const R_xlen_t n = static_cast<R_xlen_t>(charpack_detail::payload_view(RAW(payload_of(x))).count);
  if (charpack_detail::selects_all_in_order(indx, n)) {
    return charpack_detail::new_filled_charpack(payload_of(x));
  }
  charpack_detail::Positions positions = charpack_detail::positions_of(indx);
  positions.lengths = lengths;
  SEXP payload = PROTECT(charpack_detail::subset_payload(payload_of(x), positions, threads));
  SEXP result = charpack_detail::new_filled_charpack(payload);
  UNPROTECT(1); /* payload */
  return result;
}

}  // namespace charpack_altrep
}  // namespace lexiloom
