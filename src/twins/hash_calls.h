// The .Call entry points of the hashing and ordering twins.
#ifndef LEXILOOM_TWINS_HASH_CALLS_H
#define LEXILOOM_TWINS_HASH_CALLS_H

#include <Rinternals.h>

extern "C" {
SEXP C_ll_match(SEXP x, SEXP table, SEXP nomatch, SEXP incomparables, SEXP threads);
SEXP C_ll_duplicated(SEXP x, SEXP incomparables, SEXP from_last, SEXP threads);
// The result is double whenever x is longer than INT_MAX, however few positions are kept, and
// integer otherwise.
SEXP C_ll_unique_positions(SEXP x, SEXP incomparables, SEXP from_last, SEXP threads);
SEXP C_ll_any_duplicated(SEXP x, SEXP incomparables, SEXP from_last, SEXP threads);
SEXP C_ll_order(SEXP x, SEXP na_last, SEXP decreasing, SEXP check_encoding, SEXP threads);
SEXP C_ll_sort(SEXP x, SEXP na_last, SEXP decreasing, SEXP check_encoding, SEXP threads);
SEXP C_ll_subset(SEXP x, SEXP positions, SEXP threads);
SEXP C_ll_strings_at(SEXP x, SEXP positions);
SEXP C_ll_groups(SEXP x, SEXP threads);
// With groups 1, 2, 1, distinct values b, a and table a, b, the groups map to table positions 2,
// 1, so the result is 2, 1, 2.
SEXP C_ll_match_groups(SEXP x, SEXP memo, SEXP table, SEXP threads);
SEXP C_ll_tabulate(SEXP codes, SEXP nbins, SEXP threads);
}

#endif
