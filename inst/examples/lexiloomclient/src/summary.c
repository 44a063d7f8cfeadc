/*
 * A summary of any character vector, read through lexiloom's readers: ordinary vectors,
 * charvecs, charpacks, base R's wrappers and other packages' registered classes alike.
 * Elements are read as views in batches, so no R string is made and lexiloom's own
 * vectors are not materialized.
 */
#include <stdio.h>

#include <lexiloom.h>

#include "lexiloomclient.h"

#define BATCH 256

typedef struct {
  double n_na, n_empty, n_ascii, bytes;
  uint64_t hash; /* FNV-1a over every element's length and bytes */
} text_totals_t;

static uint64_t fnv1a(uint64_t hash, const unsigned char* p, size_t len) {
  size_t i;
  for (i = 0; i < len; ++i) {
    hash ^= p[i];
    hash *= UINT64_C(1099511628211);
  }
  return hash;
}

static void add_element(text_totals_t* t, const char* ptr, int len, cetype_ext_t code) {
  unsigned char marker[4];
  if (ptr == NULL || len == NA_INTEGER || code == LEXILOOM_ENC_NA) {
    marker[0] = 0xFF;
    t->n_na += 1;
    t->hash = fnv1a(t->hash, marker, 1);
    return;
  }
  marker[0] = (unsigned char)(len & 0xFF);
  marker[1] = (unsigned char)((len >> 8) & 0xFF);
  marker[2] = (unsigned char)((len >> 16) & 0xFF);
  marker[3] = (unsigned char)((len >> 24) & 0xFF);
  t->hash = fnv1a(fnv1a(t->hash, marker, 4), (const unsigned char*)ptr, (size_t)len);
  t->bytes += len;
  if (len == 0) t->n_empty += 1;
  if (code == LEXILOOM_ENC_ASCII) t->n_ascii += 1;
}

static SEXP totals_list(const lexiloom_reader_t* r, const text_totals_t* t) {
  const char* names[] = {"length", "na", "empty", "ascii", "bytes", "hash",
                         "persistent_views", "concurrent_access", ""};
  char hex[17];
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  snprintf(hex, sizeof hex, "%016llx", (unsigned long long)t->hash);
  SET_VECTOR_ELT(out, 0, Rf_ScalarReal((double)r->length));
  SET_VECTOR_ELT(out, 1, Rf_ScalarReal(t->n_na));
  SET_VECTOR_ELT(out, 2, Rf_ScalarReal(t->n_empty));
  SET_VECTOR_ELT(out, 3, Rf_ScalarReal(t->n_ascii));
  SET_VECTOR_ELT(out, 4, Rf_ScalarReal(t->bytes));
  SET_VECTOR_ELT(out, 5, Rf_mkString(hex));
  SET_VECTOR_ELT(out, 6, Rf_ScalarLogical(r->flags.persistent_views));
  SET_VECTOR_ELT(out, 7, Rf_ScalarLogical(r->flags.concurrent_access));
  UNPROTECT(1); /* out */
  return out;
}

SEXP C_text_summary(SEXP x) {
  /* The reader borrows from x, which stays protected (it is our argument) and unchanged
   * while we read: nothing below allocates until every element has been seen. */
  lexiloom_reader_t r = lexiloom_resolve(x);
  const char* ptrs[BATCH];
  int lens[BATCH];
  cetype_ext_t encs[BATCH];
  text_totals_t t = {0, 0, 0, 0, UINT64_C(14695981039346656037)};
  R_xlen_t start, i;
  for (start = 0; start < r.length; start += BATCH) {
    R_xlen_t k = r.length - start < BATCH ? r.length - start : BATCH;
    if (r.range.strviews(r.state, start, k, ptrs, lens, encs) != 0) {
      Rf_error("lexiloom reader failed at element %lld", (long long)start + 1);
    }
    for (i = 0; i < k; ++i) add_element(&t, ptrs[i], lens[i], encs[i]);
  }
  return totals_list(&r, &t);
}
