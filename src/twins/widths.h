// Display widths of characters as the running R counts them in strtrim(): R's own table
// (not the C library's wcwidth), read from R at install time into a range table
// (width_table.R writes it). Plain C++; any thread.
#ifndef LEXILOOM_TWINS_WIDTHS_H
#define LEXILOOM_TWINS_WIDTHS_H

#include <climits>
#include <cstddef>
#include <cstdint>

namespace lexiloom {
namespace twins {

// The width of what is no character (a surrogate, code point 0, or past U+10FFFF), and of
// every code point when the table could not be read at install time.
constexpr int kNoWidth = INT_MIN;

// One range of code points of equal width, from `first` to the next range's first.
struct WidthRange {
  uint32_t first;
  int width;
};

// The width of code point cp: 0 (combining marks, controls), 1, 2 (East Asian wide),
// negative for a character strtrim() leaves out, kNoWidth for no character.
int code_point_width(uint32_t cp);

// The whole table, in code point order (for the session's check that R agrees with it).
const WidthRange* width_ranges(std::size_t* n);

}  // namespace twins
}  // namespace lexiloom

#endif
