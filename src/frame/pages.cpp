// Large pages under big buffers (see pages.h).
#include "frame/pages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace lexiloom {
namespace pages {

void prefer_huge(void* p, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
  if (p == nullptr || bytes < kLarge) return;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t first = (start + kLarge - 1) & ~(kLarge - 1);
  const std::uintptr_t last = (start + bytes) & ~(kLarge - 1);
  if (last > first) {
    // The result is not checked: without the feature the pages simply stay small.
    (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
#else
  (void)p;
  (void)bytes;
#endif
}

SEXP alloc_filled_vector(SEXPTYPE type, R_xlen_t n) {
  SEXP x = Rf_allocVector(type, n);
  const std::size_t count = static_cast<std::size_t>(n);
  switch (type) {
    case LGLSXP:
      prefer_huge(LOGICAL(x), count * sizeof(int));
      break;
    case INTSXP:
      prefer_huge(INTEGER(x), count * sizeof(int));
      break;
    case REALSXP:
      prefer_huge(REAL(x), count * sizeof(double));
      break;
    case RAWSXP:
      prefer_huge(RAW(x), count);
      break;
    default:
      break;  // vectors of R objects are filled through R's own setters
  }
  return x;
}

}  // namespace pages
}  // namespace lexiloom
