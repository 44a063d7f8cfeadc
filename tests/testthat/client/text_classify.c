/* Text classification from lexiloom.h, called the way client code calls it. */
#include <lexiloom.h>

/* The class (0..3) of each raw vector of a list. */
SEXP kit_classify(SEXP texts) {
  R_xlen_t i, n = XLENGTH(texts);
  SEXP out = PROTECT(Rf_allocVector(INTSXP, n));
  for (i = 0; i < n; ++i) {
    SEXP t = VECTOR_ELT(texts, i);
    INTEGER(out)[i] = (int)lexiloom_classify_text((const char*)RAW(t), (size_t)XLENGTH(t));
  }
  UNPROTECT(1);
  return out;
}

/* The array form over a list of raw vectors (NULL entries are NA views): a list of the
 * codes written (NA where not written), the index returned and the class reported. */
SEXP kit_classify_views(SEXP texts) {
  R_xlen_t i, n = XLENGTH(texts), bad;
  const char** ptrs = (const char**)R_alloc((size_t)n + 1, sizeof(char*));
  int* lens = (int*)R_alloc((size_t)n + 1, sizeof(int));
  cetype_ext_t* codes = (cetype_ext_t*)R_alloc((size_t)n + 1, 1);
  lexiloom_text_class_t why = LEXILOOM_TEXT_ASCII;
  SEXP out, written;
  for (i = 0; i < n; ++i) {
    SEXP t = VECTOR_ELT(texts, i);
    ptrs[i] = t == R_NilValue ? NULL : (const char*)RAW(t);
    lens[i] = t == R_NilValue ? NA_INTEGER : (int)XLENGTH(t);
    codes[i] = 77; /* never a result: shows what was not written */
  }
  bad = lexiloom_classify_views(n, ptrs, lens, codes, &why);
  out = PROTECT(Rf_allocVector(VECSXP, 3));
  written = Rf_allocVector(INTSXP, n);
  SET_VECTOR_ELT(out, 0, written);
  for (i = 0; i < n; ++i) INTEGER(written)[i] = codes[i] == 77 ? NA_INTEGER : codes[i];
  SET_VECTOR_ELT(out, 1, Rf_ScalarReal((double)bad));
  SET_VECTOR_ELT(out, 2, Rf_ScalarInteger(bad < 0 ? NA_INTEGER : (int)why));
  UNPROTECT(1);
  return out;
}

/* lexiloom_text_code for each class. */
SEXP kit_text_codes(void) {
  SEXP out = Rf_allocVector(INTSXP, 4);
  int c;
  for (c = 0; c < 4; ++c) INTEGER(out)[c] = lexiloom_text_code((lexiloom_text_class_t)c);
  return out;
}
