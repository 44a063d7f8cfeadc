// Platform assumptions of the whole library, checked once at compile time.
//
// The store layout shared with client packages is six 8-byte words, payload and state
// formats use fixed-width fields, and lengths and positions are 64-bit. (The subsystems
// live in one folder each; see Makevars.)
#include <Rinternals.h>

#include <climits>
#include <cstdint>

static_assert(sizeof(void*) == 8, "lexiloom needs a 64-bit platform");
static_assert(sizeof(R_xlen_t) == 8, "lexiloom needs 64-bit vector lengths");
static_assert(sizeof(int) == 4 && sizeof(int32_t) == 4, "lexiloom needs 32-bit int");
static_assert(CHAR_BIT == 8, "lexiloom needs 8-bit bytes");
static_assert(sizeof(double) == 8, "lexiloom needs 64-bit doubles");
