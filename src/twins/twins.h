// The .Call entry points of the base twins and the glue they share: attributes copied
// as base copies them. Each family's entries live in twins/<family>_calls.cpp.
#ifndef LEXILOOM_TWINS_TWINS_H
#define LEXILOOM_TWINS_TWINS_H

#include <Rinternals.h>

#include "frame/bridge.h"
#include "frame/pages.h"
#include "twins/column.h"
#include "views/views.h"

namespace lexiloom {
namespace twins {

// Sets names, dim and dimnames of `from` on `to`, as is.na and nchar do: an array's
// dimnames, otherwise its names.
void copy_names_and_dims(SEXP from, SEXP to);

// The thread count an R wrapper passed (lexiloom_threads()), at least 1.
int thread_count(SEXP threads);

// The common shape of a twin whose result has one value per element of x: resolves x,
// allocates a vector of `type` (LGLSXP or INTSXP), then, under the error bridge whose
// messages start with `label`, makes the Column and runs engine(column, threads, out),
// which fills the int array. Returns the result, unprotected, without attributes.
template <class Engine>
SEXP per_element(SEXP x, SEXPTYPE type, SEXP threads, const char* label, Engine engine) {
  const lexiloom_reader_t reader = lexiloom_resolve(x);
  const int n_threads = thread_count(threads);
  SEXP out = PROTECT(pages::alloc_filled_vector(type, reader.length));
  int* dst = type == LGLSXP ? LOGICAL(out) : INTEGER(out);
  lexiloom_guard_prefixed(label, [&] {
    Column column(reader);
    engine(column, n_threads, dst);
  });
  UNPROTECT(1); /* out */
  return out;
}

}  // namespace twins
}  // namespace lexiloom

extern "C" {
SEXP C_ll_is_na(SEXP x, SEXP threads);
SEXP C_ll_nzchar(SEXP x, SEXP keep_na, SEXP threads);
SEXP C_ll_nchar(SEXP x, SEXP bytes, SEXP allow_na, SEXP keep_na, SEXP threads);
SEXP C_ll_affix(SEXP x, SEXP affix, SEXP ends, SEXP threads);
SEXP C_ll_grepl(SEXP pattern, SEXP x, SEXP ignore_case, SEXP fixed, SEXP use_bytes, SEXP jit,
                SEXP threads);
// Which encodings x holds, logical(5): native non-ASCII, UTF-8, Latin-1, Latin-1 with a byte
// CP1252 leaves undefined, bytes.
SEXP C_ll_text_summary(SEXP x, SEXP threads);
// TRUE when a Latin-1 element holds a byte CP1252 leaves undefined; reads only those.
SEXP C_ll_latin1_unmapped(SEXP x, SEXP threads);
}

#endif
