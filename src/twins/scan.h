// The scanning twins' engines: one pass over a Column, one result per element, written
// into plain arrays the caller made. No R API; any thread count gives the same result.
#ifndef LEXILOOM_TWINS_SCAN_H
#define LEXILOOM_TWINS_SCAN_H

#include "twins/column.h"

namespace lexiloom {
namespace twins {

// is.na: out[i] is 1 for an NA element, else 0.
void scan_is_na(Column& column, int threads, int* out);

// nzchar: out[i] is 1 for a non-empty element; NA elements give NA_LOGICAL when
// keep_na, else 1 (the text "NA" is not empty).
void scan_nzchar(Column& column, int threads, bool keep_na, int* out);

}  // namespace twins
}  // namespace lexiloom

#endif
