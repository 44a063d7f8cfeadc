// The ordering twins' engine: a stable MSD radix sort of strings by their bytes, as base
// R's radix sort orders them (C-locale byte order, with no translation between
// encodings), with base's placement of NA. Plain C++ over a Column; no R API.
#ifndef LEXILOOM_TWINS_ORDER_H
#define LEXILOOM_TWINS_ORDER_H

#include <Rinternals.h>

#include <cstdint>
#include <vector>

#include "frame/pages.h"
#include "twins/column.h"

namespace lexiloom {
namespace twins {

enum class NaPlacement : uint8_t { kLast, kFirst, kRemove };

// The positions of a column's elements in order (0-based), ties in input order also when
// decreasing. Columns of more than INT_MAX elements are refused by the caller.
class Ordering {
 public:
  // Reads the column's views and sorts them; `threads` workers at most. With
  // keep_lengths, the sorted strings' byte lengths are kept for write_lengths().
  Ordering(Column& x, bool decreasing, int threads, bool keep_lengths = false);

  R_xlen_t na_count() const { return na_count_; }
  // Whether the first element that is not NA is unmarked non-ASCII text, which base's radix
  // sort refuses ("Character encoding must be UTF-8, Latin-1 or bytes").
  bool first_is_native() const { return first_is_native_; }

  // The number of positions written by write_positions().
  R_xlen_t result_size(NaPlacement na) const;
  // Writes 1-based positions (as R's order() returns them) into out.
  void write_positions(NaPlacement na, int* out) const;
  // Writes the byte length of each element write_positions() writes (0 for NA), in the
  // same order: a copy of the sorted strings is then sized without reading them again.
  // Only after keep_lengths.
  void write_lengths(NaPlacement na, int* out) const;

 private:
  pages::large_vector<int32_t> sorted_;  // non-NA positions in order
  pages::large_vector<int32_t> na_;      // NA positions in input order
  pages::large_vector<int32_t> sorted_lengths_;  // beside sorted_, with keep_lengths
  R_xlen_t na_count_ = 0;
  bool first_is_native_ = false;
};

}  // namespace twins
}  // namespace lexiloom

#endif
