// What the bytes of one imported element are: pure ASCII, valid UTF-8 with at least one
// non-ASCII character, not valid UTF-8, or holding a zero byte (which no R string can).
#ifndef LEXILOOM_ARROW_CLASSIFY_H
#define LEXILOOM_ARROW_CLASSIFY_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lexiloom {
namespace arrow {

enum class ByteClass { kAscii, kUtf8, kInvalid, kHasNul };

// Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates, nothing
// above U+10FFFF. A zero byte wins over invalid bytes wherever it is.
inline ByteClass classify_bytes(const unsigned char* p, size_t len) {
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  size_t i = 0;
  // ASCII without zero bytes, eight bytes at a time.
  for (; i + 8 <= len; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if ((w & kHigh) != 0 || ((w - kOnes) & ~w & kHigh) != 0) break;
  }
  bool ascii = true;
  bool invalid = false;
  while (i < len) {
    const unsigned char c = p[i];
    if (c == 0) return ByteClass::kHasNul;
    if (c < 0x80) {
      ++i;
      continue;
    }
    ascii = false;
    size_t need;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the first continuation byte
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      invalid = true;
      ++i;
      continue;
    }
    size_t k = 1;
    for (; k <= need && i + k < len; ++k) {
      const unsigned char d = p[i + k];
      const unsigned char dlo = k == 1 ? lo : 0x80, dhi = k == 1 ? hi : 0xBF;
      if (d < dlo || d > dhi) break;
    }
    if (k <= need) invalid = true;  // short or broken sequence: go on looking for a zero
    i += k;
  }
  if (invalid) return ByteClass::kInvalid;
  return ascii ? ByteClass::kAscii : ByteClass::kUtf8;
}

// Whether a zero byte occurs in p[0, len).
inline bool has_nul(const unsigned char* p, size_t len) {
  return len != 0 && std::memchr(p, 0, len) != nullptr;
}

}  // namespace arrow
}  // namespace lexiloom

#endif
