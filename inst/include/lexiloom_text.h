/*
 * lexiloom_text.h: what encoding code a text can be stored under (added in 0.2.0).
 *
 * Header-only; included by lexiloom.h, and usable on its own. Nothing here calls R, so the
 * functions may run on any thread.
 *
 * One pass over the bytes tells four classes apart:
 *   LEXILOOM_TEXT_ASCII         every byte is 1..127: store it with code 254 (ASCII)
 *   LEXILOOM_TEXT_UTF8          valid UTF-8 with at least one byte >= 128, no zero byte:
 *                               store it with code 1 (UTF-8)
 *   LEXILOOM_TEXT_INVALID_UTF8  no zero byte, but not valid UTF-8 (a stray continuation
 *                               byte, a truncated or overlong sequence, a surrogate, a code
 *                               point above U+10FFFF): it cannot be stored as UTF-8; store it
 *                               as bytes (code 3) or in its real encoding, or reject it
 *   LEXILOOM_TEXT_HAS_NUL       contains a zero byte, which no R string can hold, whatever
 *                               the rest (it wins over invalid UTF-8)
 *
 * ASCII runs are scanned 64 bytes at a time with SSE2 where the compiler targets it, eight
 * bytes at a time elsewhere (or when LEXILOOM_TEXT_NO_SIMD is defined).
 */
#ifndef LEXILOOM_TEXT_H
#define LEXILOOM_TEXT_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "lexiloom.h"

#if (defined(__SSE2__) || defined(_M_X64)) && !defined(LEXILOOM_TEXT_NO_SIMD)
#include <emmintrin.h>
#define LEXILOOM_TEXT_SSE2 1
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum lexiloom_text_class {
  LEXILOOM_TEXT_ASCII = 0,
  LEXILOOM_TEXT_UTF8 = 1,
  LEXILOOM_TEXT_INVALID_UTF8 = 2,
  LEXILOOM_TEXT_HAS_NUL = 3
} lexiloom_text_class_t;

/* Nonzero exactly when one of the 8 bytes of w is 0 or >= 128: a byte >= 128 shows in the
 * high bits of w, and (w - 0x01..01) & ~w has a high bit set iff some byte is 0. */
static inline uint64_t lexiloom_text_word_odd(uint64_t w) {
  return (w | ((w - UINT64_C(0x0101010101010101)) & ~w)) & UINT64_C(0x8080808080808080);
}

static inline uint32_t lexiloom_text_word4_odd(uint32_t w) {
  return (w | ((w - UINT32_C(0x01010101)) & ~w)) & UINT32_C(0x80808080);
}

/* The length of the longest prefix of s[0..len) whose bytes are all in 1..127; the byte
 * after it (when there is one) is 0 or >= 128. Short texts are checked with two
 * overlapping loads (never reading outside s[0..len)); the exact position of an odd byte
 * is found byte by byte from the start of the block that holds it. */
static inline size_t lexiloom_text_ascii_prefix(const unsigned char* s, size_t len) {
  size_t i = 0;
  if (len >= 16) {
#ifdef LEXILOOM_TEXT_SSE2
    const __m128i zero = _mm_setzero_si128();
    __m128i a;
    while (len - i >= 64) {
      const __m128i b = _mm_loadu_si128((const __m128i*)(const void*)(s + i + 16));
      const __m128i c = _mm_loadu_si128((const __m128i*)(const void*)(s + i + 32));
      const __m128i d = _mm_loadu_si128((const __m128i*)(const void*)(s + i + 48));
      a = _mm_loadu_si128((const __m128i*)(const void*)(s + i));
      /* A byte >= 128 sets a high bit in the OR; a zero byte makes the unsigned minimum 0. */
      if (_mm_movemask_epi8(_mm_or_si128(
              _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)),
              _mm_cmpeq_epi8(_mm_min_epu8(_mm_min_epu8(a, b), _mm_min_epu8(c, d)), zero))) != 0)
        break;
      i += 64;
    }
    while (len - i >= 16) {
      a = _mm_loadu_si128((const __m128i*)(const void*)(s + i));
      if (_mm_movemask_epi8(_mm_or_si128(a, _mm_cmpeq_epi8(a, zero))) != 0) break;
      i += 16;
    }
    if (i < len && len - i < 16) {
      /* The last 16 bytes, overlapping what was checked already. */
      a = _mm_loadu_si128((const __m128i*)(const void*)(s + len - 16));
      if (_mm_movemask_epi8(_mm_or_si128(a, _mm_cmpeq_epi8(a, zero))) == 0) return len;
    }
#else
    uint64_t w;
    while (len - i >= 8) {
      memcpy(&w, s + i, 8);
      if (lexiloom_text_word_odd(w) != 0) break;
      i += 8;
    }
    if (i < len && len - i < 8) {
      memcpy(&w, s + len - 8, 8);
      if (lexiloom_text_word_odd(w) == 0) return len;
    }
#endif
  } else if (len >= 8) {
    uint64_t w1, w2;
    memcpy(&w1, s, 8);
    memcpy(&w2, s + len - 8, 8);
    if (lexiloom_text_word_odd(w1) == 0 && lexiloom_text_word_odd(w2) == 0) return len;
  } else if (len >= 4) {
    uint32_t w1, w2;
    memcpy(&w1, s, 4);
    memcpy(&w2, s + len - 4, 4);
    if (lexiloom_text_word4_odd(w1) == 0 && lexiloom_text_word4_odd(w2) == 0) return len;
  }
  while (i < len && (unsigned char)(s[i] - 1) < 127) ++i;
  return i;
}

/* The length of the valid UTF-8 sequence starting at s[0] (a lead byte >= 0xC2 with all
 * len > 0 bytes available to read), or 0 when it is not valid. */
static inline size_t lexiloom_text_utf8_sequence(const unsigned char* s, size_t len) {
  const unsigned char c = s[0];
  if (c < 0xC2 || c > 0xF4) return 0;
  if (c < 0xE0) return len >= 2 && (s[1] & 0xC0) == 0x80 ? 2 : 0;
  if (c < 0xF0) {
    /* E0 needs A0..BF (no overlong), ED needs 80..9F (no surrogate). */
    const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    return len >= 3 && s[1] >= lo && s[1] <= hi && (s[2] & 0xC0) == 0x80 ? 3 : 0;
  } else {
    /* F0 needs 90..BF (no overlong), F4 needs 80..8F (at most U+10FFFF). */
    const unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    return len >= 4 && s[1] >= lo && s[1] <= hi && (s[2] & 0xC0) == 0x80 &&
                   (s[3] & 0xC0) == 0x80
               ? 4
               : 0;
  }
}

/* The class of the len bytes at p (p may be NULL when len is 0, which is ASCII). */
static inline lexiloom_text_class_t lexiloom_classify_text(const char* p, size_t len) {
  const unsigned char* s = (const unsigned char*)p;
  size_t i = lexiloom_text_ascii_prefix(s, len);
  int non_ascii = 0;
  while (i < len) {
    size_t step;
    if (s[i] == 0) return LEXILOOM_TEXT_HAS_NUL;
    step = lexiloom_text_utf8_sequence(s + i, len - i);
    if (step == 0) {
      /* Invalid; the rest decides only whether a zero byte makes it worse. */
      return memchr(s + i, 0, len - i) != NULL ? LEXILOOM_TEXT_HAS_NUL
                                               : LEXILOOM_TEXT_INVALID_UTF8;
    }
    non_ascii = 1;
    i += step;
    i += lexiloom_text_ascii_prefix(s + i, len - i);
  }
  return non_ascii ? LEXILOOM_TEXT_UTF8 : LEXILOOM_TEXT_ASCII;
}

/* The class of the len bytes at p, and where it went wrong (added in 0.3.0): when `at` is
 * not NULL, *at is the byte offset of the first zero byte for LEXILOOM_TEXT_HAS_NUL, of
 * the first byte of the first invalid sequence for LEXILOOM_TEXT_INVALID_UTF8, and len for
 * the two valid classes. */
static inline lexiloom_text_class_t lexiloom_classify_text_v1(const char* p, size_t len,
                                                              size_t* at) {
  const unsigned char* s = (const unsigned char*)p;
  size_t i = lexiloom_text_ascii_prefix(s, len);
  int non_ascii = 0;
  while (i < len) {
    size_t step;
    if (s[i] == 0) {
      if (at != NULL) *at = i;
      return LEXILOOM_TEXT_HAS_NUL;
    }
    step = lexiloom_text_utf8_sequence(s + i, len - i);
    if (step == 0) {
      const void* nul = memchr(s + i, 0, len - i);
      if (at != NULL) *at = nul != NULL ? (size_t)((const unsigned char*)nul - s) : i;
      return nul != NULL ? LEXILOOM_TEXT_HAS_NUL : LEXILOOM_TEXT_INVALID_UTF8;
    }
    non_ascii = 1;
    i += step;
    i += lexiloom_text_ascii_prefix(s + i, len - i);
  }
  if (at != NULL) *at = len;
  return non_ascii ? LEXILOOM_TEXT_UTF8 : LEXILOOM_TEXT_ASCII;
}

/* The code to store a text of class `cls` under as UTF-8 (added in 0.3.0): writes 254
 * (ASCII) or 1 (UTF-8) to *code and returns 1; returns 0 and leaves *code alone for the
 * two classes that cannot be stored as UTF-8, so invalid text can never turn into NA.
 * Prefer it to lexiloom_text_code. */
static inline int lexiloom_text_code_v1(lexiloom_text_class_t cls, cetype_ext_t* code) {
  if (cls == LEXILOOM_TEXT_ASCII) {
    *code = (cetype_ext_t)LEXILOOM_ENC_ASCII;
    return 1;
  }
  if (cls == LEXILOOM_TEXT_UTF8) {
    *code = (cetype_ext_t)LEXILOOM_ENC_UTF8;
    return 1;
  }
  return 0;
}

/* The code to store a text of class `cls` under as UTF-8: 254 (ASCII) or 1 (UTF-8); 255
 * for the two classes that cannot be stored as UTF-8, which must not be stored as such
 * (255 would make the element NA). Kept as it was in 0.2.0; lexiloom_text_code_v1 cannot
 * be misused that way. */
static inline cetype_ext_t lexiloom_text_code(lexiloom_text_class_t cls) {
  return cls == LEXILOOM_TEXT_ASCII   ? (cetype_ext_t)LEXILOOM_ENC_ASCII
         : cls == LEXILOOM_TEXT_UTF8 ? (cetype_ext_t)LEXILOOM_ENC_UTF8
                                     : (cetype_ext_t)LEXILOOM_ENC_NA;
}

/* Classifies the n views ptrs[i], lens[i] and writes the code to store each under into
 * codes_out[i]: 254 or 1, and 255 for an NA view (NULL pointer or NA_INTEGER length; a
 * negative length of a present element counts as NA too, being no text). Returns -1 when
 * every element can be stored as UTF-8. Otherwise stops at the first element that cannot,
 * returns its index and puts its class in *why (when why is not NULL); codes_out is then
 * written up to, not including, that index. */
static inline R_xlen_t lexiloom_classify_views(R_xlen_t n, const char* const* ptrs,
                                               const int* lens, cetype_ext_t* codes_out,
                                               lexiloom_text_class_t* why) {
  R_xlen_t i;
  for (i = 0; i < n; ++i) {
    lexiloom_text_class_t cls;
    if (ptrs[i] == NULL || lens[i] < 0) {
      codes_out[i] = LEXILOOM_ENC_NA;
      continue;
    }
    cls = lexiloom_classify_text(ptrs[i], (size_t)lens[i]);
    if (cls > LEXILOOM_TEXT_UTF8) {
      if (why != NULL) *why = cls;
      return i;
    }
    codes_out[i] = cls == LEXILOOM_TEXT_ASCII ? LEXILOOM_ENC_ASCII : LEXILOOM_ENC_UTF8;
  }
  return -1;
}

#ifdef __cplusplus
}
#endif

#endif /* LEXILOOM_TEXT_H */
