/* A client that makes and fills charpacks through lexiloom's C interface, the way a
 * package's native code would. The fills take their arrays from R so that tests can pass
 * NULL arrays, NULL pointers, NA lengths and any code byte:
 *   ptrs / slices: R NULL for a NULL array, else a list whose elements are R NULL (a NULL
 *                  pointer) or raw vectors (their bytes; a zero-length one gives a non-NULL
 *                  pointer to an empty buffer)
 *   lens:          R NULL or an integer vector
 *   codes:         R NULL or a raw vector (one code byte per element)
 *   sizes:         R NULL or a double vector of slice sizes
 *   n, n_slices:   doubles, so negative and large counts can be given */
#include <lexiloom.h>

static const char empty_bytes[1] = {0};

static const void* bytes_of(SEXP elt) {
  if (elt == R_NilValue) return NULL;
  return XLENGTH(elt) == 0 ? (const void*)empty_bytes : (const void*)RAW(elt);
}

static const void** pointer_array(SEXP list) {
  if (list == R_NilValue) return NULL;
  R_xlen_t n = XLENGTH(list);
  const void** out = (const void**)R_alloc((size_t)n + 1, sizeof(const void*));
  for (R_xlen_t i = 0; i < n; ++i) out[i] = bytes_of(VECTOR_ELT(list, i));
  return out;
}

static const int* int_array(SEXP x) { return x == R_NilValue ? NULL : INTEGER(x); }

static const cetype_ext_t* code_array(SEXP x) {
  return x == R_NilValue ? NULL : (const cetype_ext_t*)RAW(x);
}

static const uint64_t* size_array(SEXP x) {
  if (x == R_NilValue) return NULL;
  R_xlen_t n = XLENGTH(x);
  uint64_t* out = (uint64_t*)R_alloc((size_t)n + 1, sizeof(uint64_t));
  for (R_xlen_t i = 0; i < n; ++i) out[i] = (uint64_t)REAL(x)[i];
  return out;
}

SEXP cp_placeholder(void) { return lexiloom_charpack_placeholder(); }

/* Bound by hand, as a client without the inline wrappers would. */
SEXP cp_is_charpack(SEXP x) {
  lexiloom_is_charpack_fn fn =
      (lexiloom_is_charpack_fn)R_GetCCallable("lexiloom", "lexiloom_is_charpack_v1");
  return Rf_ScalarLogical(fn(x));
}

SEXP cp_fill_views(SEXP x, SEXP n, SEXP ptrs, SEXP lens, SEXP codes) {
  lexiloom_charpack_fill_views(x, (R_xlen_t)Rf_asReal(n), (const char* const*)pointer_array(ptrs),
                               int_array(lens), code_array(codes));
  return x;
}

SEXP cp_fill_slices(SEXP x, SEXP n, SEXP lens, SEXP codes, SEXP n_slices, SEXP slices, SEXP sizes) {
  lexiloom_charpack_fill_slices(x, (R_xlen_t)Rf_asReal(n), int_array(lens), code_array(codes),
                                (R_xlen_t)Rf_asReal(n_slices),
                                (const void* const*)pointer_array(slices), size_array(sizes));
  return x;
}

SEXP cp_fill_na(SEXP x, SEXP n) {
  return lexiloom_charpack_fill_materialized_na(x, (R_xlen_t)Rf_asReal(n));
}

/* Every element view points at the same bytes: a fill of n elements of length len
 * without holding n copies. The bytes are only read if the fill copies them. */
SEXP cp_fill_views_repeated(SEXP x, SEXP bytes, SEXP n, SEXP len) {
  R_xlen_t count = (R_xlen_t)Rf_asReal(n);
  const char** ptrs = (const char**)R_alloc((size_t)count + 1, sizeof(const char*));
  int* lens = (int*)R_alloc((size_t)count + 1, sizeof(int));
  cetype_ext_t* codes = (cetype_ext_t*)R_alloc((size_t)count + 1, 1);
  for (R_xlen_t i = 0; i < count; ++i) {
    ptrs[i] = (const char*)RAW(bytes);
    lens[i] = Rf_asInteger(len);
    codes[i] = LEXILOOM_ENC_BYTES;
  }
  lexiloom_charpack_fill_views(x, count, ptrs, lens, codes);
  return x;
}

/* What R's own accessors report without asking for elements. */
SEXP cp_probe(SEXP x) {
  SEXP out = PROTECT(Rf_allocVector(LGLSXP, 2));
  LOGICAL(out)[0] = STRING_NO_NA(x);
  LOGICAL(out)[1] = DATAPTR_OR_NULL(x) != NULL;
  UNPROTECT(1);
  return out;
}

/* Asks for the whole array, as R's internal code does. */
SEXP cp_dataptr(SEXP x) {
  (void)DATAPTR_RO(x);
  return R_NilValue;
}

/* Whether two values are the very same R object. */
SEXP cp_same_object(SEXP a, SEXP b) { return Rf_ScalarLogical(a == b); }
