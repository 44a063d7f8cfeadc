// Subsetting a store: a new store whose elements are copies of the selected elements.
// No CHARSXP is made; only the bytes of selected live elements are copied.
#include <R_ext/Arith.h>

#include <cmath>
#include <stdexcept>

#include "store/store.h"

namespace lexiloom {
namespace charvec_detail {
namespace {

constexpr R_xlen_t kNoSource = -1;

// The 0-based position a 1-based integer index selects among `a` elements, or kNoSource
// (NA, non-positive, or past the end).
R_xlen_t source_of_int(int v, R_xlen_t a) {
  if (v == NA_INTEGER || v <= 0 || static_cast<R_xlen_t>(v) > a) return kNoSource;
  return static_cast<R_xlen_t>(v) - 1;
}

// The same for a double index, which is truncated toward zero; NA, NaN and infinities
// select nothing.
R_xlen_t source_of_double(double d, R_xlen_t a) {
  if (!R_finite(d) || d < 1 || d >= static_cast<double>(a) + 1) return kNoSource;
  const R_xlen_t pos = static_cast<R_xlen_t>(std::trunc(d)) - 1;
  if (pos < 0 || pos >= a) return kNoSource;
  return pos;
}

}  // namespace

Store* subset_store(const Store& store, R_xlen_t a, R_xlen_t m, const int* ints,
                    const double* doubles) {
  if (m < 0) throw std::runtime_error("charvec builder: negative length");
  charvec::Builder builder;
  builder.records.fill_na(static_cast<uint64_t>(m));
  const charvec::components::RecordTable& source = store.records;
  for (R_xlen_t k = 0; k < m; ++k) {
    const R_xlen_t pos = ints != nullptr ? source_of_int(ints[k], a)
                                         : source_of_double(doubles[k], a);
    if (pos == kNoSource || source.is_na(static_cast<uint64_t>(pos))) continue;
    // A negative length (only in a foreign store) widens to a huge one, which
    // copy_record rejects as too long for an R string.
    const int64_t len = source.lengths[pos];
    charvec::builder_detail::copy_record(builder.shard, builder.records, static_cast<uint64_t>(k),
                                         source.ptrs[pos], static_cast<uint64_t>(len),
                                         source.encodings[pos]);
  }
  return builder.release_store();
}

}  // namespace charvec_detail
}  // namespace lexiloom
