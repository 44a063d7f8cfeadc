// The ordering twins' engine: a stable MSD radix sort of strings by their bytes, as base
// R's radix sort orders them (C-locale byte order, with no translation between
// encodings), with base's placement of NA. Plain C++ over a Column; no R API.
#ifndef LEXILOOM_TWINS_ORDER_H
#define LEXILOOM_TWINS_ORDER_H

#include <Rinternals.h>

#include <cstdint>

#include "twins/column.h"

namespace lexiloom {
namespace twins {

enum class NaPlacement : uint8_t { kLast, kFirst, kRemove };

// What order_column() found besides the order.
struct OrderOutcome {
  R_xlen_t na_count = 0;
  // Whether the first element that is not NA is unmarked non-ASCII text, which base's radix
  // sort refuses ("Character encoding must be UTF-8, Latin-1 or bytes").
  bool first_is_native = false;
};

// Sorts a column's views with `threads` workers at most and writes the 1-based positions
// of its elements in order, as R's order() returns them, into `positions`: ties in input
// order (also when decreasing), NA placed as `na` says. Writes x.size() positions, or
// x.size() - na_count when NA are removed. Unless `lengths` is null, it receives each
// written element's byte length (0 for NA) in the same order: a copy of the sorted strings
// is then sized without reading them again. Input already in order writes the positions
// 1, ..., n and leaves `lengths` untouched (a copy of every element in order is the vector
// itself). With refuse_native, returns before sorting (having written nothing) when the
// first element that is not NA is native text. Columns of more than INT_MAX elements are
// refused by the caller. `payload`, when not null, is the payload of the charpack x reads
// (the state of its reader): the sort then finds the strings from it and keeps no table of
// their views.
OrderOutcome order_column(Column& x, bool decreasing, NaPlacement na, bool refuse_native,
                          int threads, int* positions, int* lengths,
                          const void* payload = nullptr);

}  // namespace twins
}  // namespace lexiloom

#endif
