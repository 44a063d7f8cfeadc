// The charvec serialized state: the "LXV" raw format and its reader's parsed view.
//
// Raw state, 13 + 5n + T bytes, no padding (count and lengths are unaligned):
//   [0, 3)          "LXV"
//   [3]             version digit: '2' promises that code 0 holds UTF-8 bytes; '1' does not
//   [4]             byte order of count and lengths: 1 little-endian, 2 big-endian
//   [5, 13)         n, 64-bit
//   [13, 13 + 4n)   32-bit lengths (0 for NA)
//   [.., + n)       one code per element (255 = NA)
//   [13 + 5n, ..)   the bytes of every non-NA element, concatenated in element order
// The writer always writes version '2', flag 1 and little-endian fields.
#ifndef LEXILOOM_CHARVEC_STATE_H
#define LEXILOOM_CHARVEC_STATE_H

#include <Rinternals.h>

#include "store/store.h"

namespace lexiloom {
namespace charvec_detail {

// A parsed raw state. The pointers point into the raw vector, which must outlive it.
struct charvec_serialized_layout {
  R_xlen_t count;
  bool byte_swapped;  // the flag byte is 2: fields are big-endian
  bool native_utf8;   // version '2'
  const unsigned char* lengths_at;
  const unsigned char* encodings_at;
  const unsigned char* payload_at;
  const unsigned char* end_at;
};

// Checks the header of a state; throws with the reason on the first failure.
charvec_serialized_layout charvec_parse_serialized(SEXP state);
// Checks every length and code, and that the payload has exactly the bytes they describe.
void charvec_check_records(const charvec_serialized_layout& layout);
// Checks the records, then builds a new store (owned by the caller) from them.
Store* unserialize_store(const charvec_serialized_layout& layout);

}  // namespace charvec_detail
}  // namespace lexiloom

#endif
