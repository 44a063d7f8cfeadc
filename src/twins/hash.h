// The hashing twins' engine: base R's string equality over views, hash tables keyed by
// the bytes base would compare, and what match, duplicated, unique and anyDuplicated
// compute from them. Plain C++ over Columns; no R API.
//
// How base compares two strings (R's Seql): the same cached string is equal; two strings
// of the same class (unmarked, Latin-1, UTF-8) are otherwise unequal, because the cache
// keys on bytes and class; a "bytes" string equals only a "bytes" string with the same
// bytes; any other pair is compared by its UTF-8 translation. Which of these rules a call
// uses depends on the encodings present (see summarize() and the Equality modes).
//
// Threads: elements are hashed in parallel, then each thread owns the hash table of one
// partition of the hash values and visits the whole column in order, so every element
// meets the earlier elements that may equal it in the order base meets them. Results are
// the same for every thread count.
#ifndef LEXILOOM_TWINS_HASH_H
#define LEXILOOM_TWINS_HASH_H

#include <Rinternals.h>

#include <cstdint>

#include "twins/column.h"

namespace lexiloom {
namespace twins {

// The class of a string in R's cache: strings of one class with the same bytes are one
// object. Plain covers ASCII and unmarked native text.
enum class Kind : uint8_t { kNA, kPlain, kLatin1, kUtf8, kBytes };

// How this session's R translates unmarked non-ASCII text to UTF-8: as it is (R >= 4.3 in
// a UTF-8 locale), with each byte of an invalid sequence written as "<xx>" (R 4.2 in a
// UTF-8 locale, by iconv's rules) or with every non-ASCII byte written so (other locales).
enum class NativeText : uint8_t { kAsIs, kEscapeInvalid, kEscapeAll };

enum class Equality : uint8_t {
  kSameString,  // the same cached string: same class and bytes (base hashing addresses)
  kUtf8Text,    // the same UTF-8 translation (match, once both sides are made UTF-8)
  kSeql,        // base's Seql, hashed by UTF-8 translation (duplicated with marked text)
};

struct HashOptions {
  Equality equality;
  NativeText native;
  int threads;
};

// Which marks a column's non-ASCII elements carry. Cheaper than summarize_encodings():
// only elements whose code is a mark are read, and only until the answer is known.
struct MarkSummary {
  bool known = false;  // some Latin-1 or UTF-8 element
  bool bytes = false;  // some "bytes" element
};

MarkSummary summarize_marks(Column& x, int threads);

// Values base treats as never duplicated or never matched (the incomparables argument).
// Made from their own column on the calling thread; read-only afterwards.
class Incomparables;
Incomparables* incomparables_new(Column& values, NativeText native);
void incomparables_free(Incomparables* inc);

// duplicated(): out[i] is 1 when element i equals an element before it (after it with
// from_last) and is not incomparable, else 0.
void duplicated(Column& x, const HashOptions& options, bool from_last, const Incomparables* inc,
                int* out);

// anyDuplicated(): the 1-based position of the first duplicate met (scanning from the end
// with from_last), or 0.
R_xlen_t any_duplicated(Column& x, const HashOptions& options, bool from_last,
                        const Incomparables* inc);

// unique() as factor() uses it, with the group of every element: out[i] is the 1-based
// rank, in order of first appearance, of the distinct value of element i (NA is a value, as
// unique() keeps it), under the equality base's unique() and match() use for the column.
// Returns the number of groups, or -1 where the groups could disagree with match()'s
// equality: a "bytes" string, or unmarked non-ASCII text beside marked text where unmarked
// text is translated with escapes. x has at most INT_MAX elements.
int factor_groups(Column& x, NativeText native, int threads, int* out);

// tabulate() of a factor's codes: counts[k] is the number of codes equal to k + 1; NA and
// codes outside 1 to nbins are not counted. Each thread counts a range of its own.
void count_codes(const int* codes, R_xlen_t n, int nbins, int threads, int* counts);

// match() of several x: out[i] is the 1-based position in `table` of the first element
// equal to x[i], or `nomatch`. Incomparable values are taken out of the table first; the
// equality is kSameString or kUtf8Text.
void match(Column& x, Column& table, const HashOptions& options, const Incomparables* inc,
           int nomatch, int* out);

// match() of one x without incomparables: base scans the table with Seql, in order. The
// 1-based position of the first equal element, or 0.
R_xlen_t match_one(Column& x, Column& table, NativeText native, int threads);

// Whether incomparable values must be translated to UTF-8 for match's kUtf8Text equality
// and one of them is a "bytes" string, which base refuses to translate.
bool incomparables_have_bytes(const Incomparables* inc);

}  // namespace twins
}  // namespace lexiloom

#endif
