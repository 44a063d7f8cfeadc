/* Test client for the charvec lifecycle: probes of the store (through the public getter),
 * of the element cache and data2 slots, and direct calls of R's own entry points that
 * reach the class methods (data pointer, duplication, element assignment). */
#include <stdio.h>

#include <lexiloom.h>

/* Addresses as text, so that R can compare them. */
static SEXP address_of(const void* p) {
  char buf[32];
  snprintf(buf, sizeof buf, "%p", p);
  return Rf_mkChar(buf);
}

/* Record i (0-based) of a charvec's store: list(ptr, length, code); R NULL when the
 * getter gives no store (materialized, or an element was read). */
SEXP lc_record(SEXP x, SEXP i) {
  lexiloom_store_t* store = lexiloom_charvec_get_store(x);
  if (store == NULL) return R_NilValue;
  R_xlen_t k = (R_xlen_t)Rf_asReal(i);
  const char* names[] = {"ptr", "length", "code", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(out, 0, Rf_ScalarString(address_of(store->records.ptrs[k])));
  SET_VECTOR_ELT(out, 1, Rf_ScalarInteger(store->records.lengths[k]));
  SET_VECTOR_ELT(out, 2, Rf_ScalarInteger(store->records.encodings[k]));
  UNPROTECT(1); /* out */
  return out;
}

static int record_is_live(const lexiloom_record_table_t* t, uint64_t i) {
  return t->ptrs[i] != NULL && t->encodings[i] != 255 && t->lengths[i] != NA_INTEGER;
}

static int is_block_start(void* head, const char* p) {
  for (void* b = head; b != NULL; b = *(void**)b) {
    if ((const char*)b + 8 == p) return 1;
  }
  return 0;
}

/* How a store's live bytes sit in its slice chain. Blocks do not record their size, so
 * "packed" means: walking the live non-empty records in element order, each one either
 * follows the previous one directly or starts a block's payload, and every block is
 * started by exactly one such record. list(blocks, groups, live_bytes, packed). */
SEXP lc_store_packing(SEXP x) {
  lexiloom_store_t* store = lexiloom_charvec_get_store(x);
  if (store == NULL) return R_NilValue;
  const lexiloom_record_table_t* t = &store->records;
  double blocks = 0, groups = 0, live_bytes = 0;
  int packed = 1;
  for (void* b = store->slices.head; b != NULL; b = *(void**)b) blocks++;
  const char* next = NULL;
  for (uint64_t i = 0; i < t->length; i++) {
    if (!record_is_live(t, i) || t->lengths[i] <= 0) continue;
    const char* p = t->ptrs[i];
    if (p != next) {
      if (is_block_start(store->slices.head, p)) groups++;
      else packed = 0;
    }
    next = p + t->lengths[i];
    live_bytes += t->lengths[i];
  }
  if (groups != blocks) packed = 0;
  const char* names[] = {"blocks", "groups", "live_bytes", "packed", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(out, 0, Rf_ScalarReal(blocks));
  SET_VECTOR_ELT(out, 1, Rf_ScalarReal(groups));
  SET_VECTOR_ELT(out, 2, Rf_ScalarReal(live_bytes));
  SET_VECTOR_ELT(out, 3, Rf_ScalarLogical(packed));
  UNPROTECT(1); /* out */
  return out;
}

/* Chunk `slot` of a store-backed charvec's element cache, or R NULL. */
SEXP lc_cache_chunk(SEXP x, SEXP slot) {
  SEXP cache = R_ExternalPtrProtected(R_altrep_data1(x));
  if (cache == R_NilValue) return R_NilValue;
  return VECTOR_ELT(cache, (R_xlen_t)Rf_asReal(slot));
}

/* The number of slots of the element cache, or -1 without a cache. */
SEXP lc_cache_slots(SEXP x) {
  SEXP cache = R_ExternalPtrProtected(R_altrep_data1(x));
  return Rf_ScalarInteger(cache == R_NilValue ? -1 : (int)Rf_xlength(cache));
}

SEXP lc_data2(SEXP x) { return R_altrep_data2(x); }

/* Whether two arguments are the very same R object. */
SEXP lc_same(SEXP a, SEXP b) { return Rf_ScalarLogical(a == b); }

/* Asks for x's data pointer as R's internals do; TRUE when it is data2's element array. */
SEXP lc_dataptr_is_data2(SEXP x) {
  const SEXP* p = STRING_PTR_RO(x);
  return Rf_ScalarLogical(p == STRING_PTR_RO(R_altrep_data2(x)));
}

SEXP lc_duplicate(SEXP x) { return Rf_duplicate(x); }
SEXP lc_shallow_duplicate(SEXP x) { return Rf_shallow_duplicate(x); }

/* SET_STRING_ELT(x, i, value[1]) with a 0-based i. */
SEXP lc_set_elt(SEXP x, SEXP i, SEXP value) {
  SET_STRING_ELT(x, (R_xlen_t)Rf_asReal(i), STRING_ELT(value, 0));
  return x;
}
