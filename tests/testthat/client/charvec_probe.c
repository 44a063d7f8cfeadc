/*
 * Test client in C: looks at a charvec the way a client package's native code can, through
 * the C-callables of lexiloom.h and R's own ALTREP accessors.
 */
#include <stdint.h>
#include <stdio.h>

#include <Rversion.h>
#include <lexiloom.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

static SEXP address_text(const void* p) {
  char buf[32];
  if (p == NULL) return NA_STRING;
  snprintf(buf, sizeof buf, "%p", p);
  return Rf_mkChar(buf);
}

/* Bytes malloc holds for a block (at least what was asked for); NA off glibc. */
static double usable_bytes(void* block) {
#if defined(__GLIBC__)
  return (double)malloc_usable_size(block);
#else
  (void)block;
  return NA_REAL;
#endif
}

static R_xlen_t chain_length(const lexiloom_store_t* s) {
  R_xlen_t n = 0;
  void* b;
  for (b = s->slices.head; b != NULL; b = *(void**)b) n++;
  return n;
}

/* The index (oldest block first) of the block whose payload holds p: blocks are disjoint
 * allocations, so it is the block starting nearest below p. -1 when none does. */
static int block_of(void* const* blocks, R_xlen_t n_blocks, const char* p) {
  int best = -1;
  R_xlen_t k;
  for (k = 0; k < n_blocks; k++) {
    const char* start = (const char*)blocks[k] + 8;
    if (start <= p && (best < 0 || start > (const char*)blocks[best] + 8)) best = (int)k;
  }
  return best;
}

static const char* layout_names[] = {"length", "capacity", "arrays_null", "block_usable",
                                     "len", "code", "ptr", "block", "offset", ""};

static void fill_records(SEXP out, const lexiloom_store_t* s, void* const* blocks,
                         R_xlen_t n_blocks) {
  const R_xlen_t n = (R_xlen_t)s->records.length;
  SEXP len = SET_VECTOR_ELT(out, 4, Rf_allocVector(INTSXP, n));
  SEXP code = SET_VECTOR_ELT(out, 5, Rf_allocVector(INTSXP, n));
  SEXP ptr = SET_VECTOR_ELT(out, 6, Rf_allocVector(STRSXP, n));
  SEXP block = SET_VECTOR_ELT(out, 7, Rf_allocVector(INTSXP, n));
  SEXP offset = SET_VECTOR_ELT(out, 8, Rf_allocVector(REALSXP, n));
  R_xlen_t i;
  for (i = 0; i < n; i++) {
    const char* p = s->records.ptrs[i];
    const int b = (p == NULL || s->records.lengths[i] <= 0) ? -1 : block_of(blocks, n_blocks, p);
    INTEGER(len)[i] = s->records.lengths[i];
    INTEGER(code)[i] = s->records.encodings[i];
    SET_STRING_ELT(ptr, i, address_text(p));
    INTEGER(block)[i] = b < 0 ? NA_INTEGER : b;
    REAL(offset)[i] = b < 0 ? NA_REAL : (double)(p - ((const char*)blocks[b] + 8));
  }
}

/* The store of a fresh charvec as a list, or NULL when lexiloom hands out none. Blocks are
 * numbered oldest first (0 = the first block allocated); records not inside a block (NA,
 * "") have block and offset NA. */
SEXP fdn_store_layout(SEXP x) {
  const lexiloom_store_t* s = lexiloom_charvec_get_store(x);
  if (s == NULL) return R_NilValue;
  const R_xlen_t n_blocks = chain_length(s);
  void** blocks = (void**)R_alloc(n_blocks > 0 ? n_blocks : 1, sizeof(void*));
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, layout_names));
  SET_VECTOR_ELT(out, 0, Rf_ScalarReal((double)s->records.length));
  SET_VECTOR_ELT(out, 1, Rf_ScalarReal((double)s->records.capacity));
  SEXP nulls = SET_VECTOR_ELT(out, 2, Rf_allocVector(LGLSXP, 3));
  LOGICAL(nulls)[0] = s->records.ptrs == NULL;
  LOGICAL(nulls)[1] = s->records.lengths == NULL;
  LOGICAL(nulls)[2] = s->records.encodings == NULL;
  SEXP usable = SET_VECTOR_ELT(out, 3, Rf_allocVector(REALSXP, n_blocks));
  R_xlen_t k = n_blocks;
  void* b;
  for (b = s->slices.head; b != NULL; b = *(void**)b) {
    blocks[--k] = b;
    REAL(usable)[k] = usable_bytes(b);
  }
  fill_records(out, s, blocks, n_blocks);
  UNPROTECT(1); /* out */
  return out;
}

/* The address lexiloom hands out as the store of x (NA when none). */
SEXP fdn_store_address(SEXP x) {
  return Rf_ScalarString(address_text(lexiloom_charvec_get_store(x)));
}

/* The element cache: the protected value of the external pointer in data1. */
SEXP fdn_cache(SEXP x) { return R_ExternalPtrProtected(R_altrep_data1(x)); }

/* Puts `value` into the cache entry of element i (0-based), as if it had been made. */
SEXP fdn_plant(SEXP x, SEXP i, SEXP value) {
  const R_xlen_t at = (R_xlen_t)Rf_asReal(i);
  SEXP chunk = VECTOR_ELT(fdn_cache(x), at >> 10);
  SET_STRING_ELT(chunk, at & 1023, STRING_ELT(value, 0));
  return R_NilValue;
}

/* Reads element i (0-based) twice; reports whether both reads and the cache entry are the
 * same CHARSXP, and whether the cache holds R_BlankString there (element not cached). */
SEXP fdn_read_twice(SEXP x, SEXP i) {
  const R_xlen_t at = (R_xlen_t)Rf_asReal(i);
  SEXP first = STRING_ELT(x, at);
  SEXP second = STRING_ELT(x, at);
  SEXP entry = STRING_ELT(VECTOR_ELT(fdn_cache(x), at >> 10), at & 1023);
  SEXP out = Rf_allocVector(LGLSXP, 3);
  LOGICAL(out)[0] = first == second;
  LOGICAL(out)[1] = entry == first;
  LOGICAL(out)[2] = entry == R_BlankString;
  return out;
}

/* Element i (0-based) through STRING_ELT, as a one-element character vector. */
SEXP fdn_elt(SEXP x, SEXP i) { return Rf_ScalarString(STRING_ELT(x, (R_xlen_t)Rf_asReal(i))); }

SEXP fdn_no_na(SEXP x) { return Rf_ScalarInteger(STRING_NO_NA(x)); }

SEXP fdn_dataptr_or_null_is_null(SEXP x) { return Rf_ScalarLogical(DATAPTR_OR_NULL(x) == NULL); }

/* The class name and package of an ALTREP object's class, as R records them. R 4.6 hides
 * ATTRIB from packages and has accessors for exactly these; older R keeps the two symbols
 * at the head of the class object's attributes. */
SEXP fdn_altrep_class(SEXP x) {
#if R_VERSION >= R_Version(4, 6, 0)
  SEXP name = R_altrep_class_name(x);
  SEXP package = R_altrep_class_package(x);
#else
  SEXP info = ATTRIB(ALTREP_CLASS(x));
  SEXP name = CAR(info);
  SEXP package = CADR(info);
#endif
  SEXP out = PROTECT(Rf_allocVector(STRSXP, 2));
  SET_STRING_ELT(out, 0, PRINTNAME(name));
  SET_STRING_ELT(out, 1, PRINTNAME(package));
  UNPROTECT(1); /* out */
  return out;
}

/* lexiloom_native_is_utf8() asked twice; NA when the answers differ. */
SEXP fdn_native_is_utf8(void) {
  const int first = lexiloom_native_is_utf8();
  const int second = lexiloom_native_is_utf8();
  return Rf_ScalarInteger(first == second ? first : NA_INTEGER);
}

SEXP fdn_abi_version(void) { return Rf_ScalarInteger(lexiloom_abi_version()); }
