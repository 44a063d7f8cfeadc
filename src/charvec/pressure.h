// Telling R about store memory: a collection when stores have grown enough since the last
// one, asked for at the points where a new store is about to be made.
#ifndef LEXILOOM_CHARVEC_PRESSURE_H
#define LEXILOOM_CHARVEC_PRESSURE_H

#include <Rinternals.h>

namespace lexiloom {

// Runs R's collector when the store account says a collection is due (store/accounting.h).
// Call it only on R's main thread, where R may collect anyway (any R allocation could):
// never from an ALTREP method that R runs with its collector off (Elt, Set_elt, Dataptr),
// and with no C++ object alive in the caller's frames and no raw pointer into a store that
// a finalizer running R code could free or change. The points that do are the starts of
// the operations that make a new store, before they make it.
void collect_if_due();

}  // namespace lexiloom

// .Call routines: the store memory account as a named double vector; the end of a
// top-level R call (gives freed memory back when the account says so); a full collection
// and giving every free page back now, returning the bytes by which the resident set fell
// (NA where it cannot be read).
SEXP C_lexiloom_memory();
SEXP C_lexiloom_memory_at_top_level();
SEXP C_lexiloom_release_memory();

#endif
