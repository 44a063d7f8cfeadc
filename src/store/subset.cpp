// Subsetting a store: a new store whose elements are copies of the selected elements.
// No CHARSXP is made; only the bytes of selected live elements are copied.
#include <stdexcept>

#include "store/builder.h"

namespace lexiloom {
namespace charvec_detail {

// Indices select positions by the rule of store/element.h: NA, non-positive and too-large
// indices give NA, doubles are truncated toward zero.
Store* subset_store(const Store& store, R_xlen_t a, R_xlen_t m, const int* ints,
                    const double* doubles) {
  if (m < 0) throw std::runtime_error("charvec builder: negative length");
  store::StringBuilder builder;
  builder.reserve(static_cast<uint64_t>(m), 0);
  const charvec::components::RecordTable& source = store.records;
  for (R_xlen_t k = 0; k < m; ++k) {
    const R_xlen_t pos =
        ints != nullptr ? index_position(ints[k], a) : index_position(doubles[k], a);
    if (pos == kNoPosition || source.is_na(static_cast<uint64_t>(pos))) {
      builder.append(nullptr, 0, kCodeNA);
      continue;
    }
    // A negative length (only in a foreign store) widens to a huge one, which the builder
    // rejects as too long for an R string.
    const int64_t len = source.lengths[pos];
    builder.append(source.ptrs[pos], static_cast<uint64_t>(len), source.encodings[pos]);
  }
  return builder.release_store();
}

}  // namespace charvec_detail
}  // namespace lexiloom
