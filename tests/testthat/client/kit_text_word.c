/* kit_text.c with the eight-bytes-at-a-time scan in place of the vector one. */
#define LEXILOOM_TEXT_NO_SIMD 1
#include "kit_text.c"
