// The scanning twins' engines (see scan.h).
#include "twins/scan.h"

namespace lexiloom {
namespace twins {

void scan_is_na(Column& column, int threads, int* out) {
  column.scan(threads, [&](int, const Chunk& c) {
    int* dst = out + c.start;
    for (R_xlen_t k = 0; k < c.n; ++k) dst[k] = view_is_na(c.ptr[k], c.len[k], c.code[k]);
  });
}

void scan_nzchar(Column& column, int threads, bool keep_na, int* out) {
  const int na_value = keep_na ? NA_LOGICAL : 1;
  column.scan(threads, [&](int, const Chunk& c) {
    int* dst = out + c.start;
    for (R_xlen_t k = 0; k < c.n; ++k) {
      dst[k] = view_is_na(c.ptr[k], c.len[k], c.code[k]) ? na_value : c.len[k] > 0;
    }
  });
}

}  // namespace twins
}  // namespace lexiloom
