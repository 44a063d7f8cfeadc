/* text_classify.c with the eight-bytes-at-a-time scan in place of the vector one. */
#define LEXILOOM_TEXT_NO_SIMD 1
#include "text_classify.c"
