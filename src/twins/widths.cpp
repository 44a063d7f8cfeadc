// The width table of strtrim() (see widths.h).
#include "twins/widths.h"

#include <algorithm>

namespace lexiloom {
namespace twins {

namespace {

#include "twins/width_table.inc"

constexpr std::size_t kRanges = sizeof kWidthRanges / sizeof kWidthRanges[0];

}  // namespace

int code_point_width(uint32_t cp) {
  if (cp > 0x10FFFF) return kNoWidth;
  // The last range whose first code point is at most cp (the first range starts at 0).
  const WidthRange* after = std::upper_bound(
      kWidthRanges, kWidthRanges + kRanges, cp,
      [](uint32_t value, const WidthRange& range) { return value < range.first; });
  return after[-1].width;
}

const WidthRange* width_ranges(std::size_t* n) {
  *n = kRanges;
  return kWidthRanges;
}

}  // namespace twins
}  // namespace lexiloom
