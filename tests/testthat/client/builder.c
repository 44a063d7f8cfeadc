/* The string builder from lexiloom.h, driven the way client code drives it. */
#include <string.h>

#include <lexiloom.h>

/* Builds from a list of raw vectors (NULL for NA) with the codes given, appending in
 * batches of `batch` (1: one string at a time through the single-string forms), and
 * finishes into `kind` (0 charvec, 1 charpack). */
SEXP kit_build(SEXP texts, SEXP codes, SEXP batch, SEXP kind) {
  R_xlen_t i, n = XLENGTH(texts);
  int k = Rf_asInteger(batch);
  const char** ptrs = (const char**)R_alloc((size_t)n + 1, sizeof(char*));
  int* lens = (int*)R_alloc((size_t)n + 1, sizeof(int));
  cetype_ext_t* encs = (cetype_ext_t*)R_alloc((size_t)n + 1, 1);
  SEXP b = PROTECT(lexiloom_builder_new()), x;
  for (i = 0; i < n; ++i) {
    SEXP t = VECTOR_ELT(texts, i);
    ptrs[i] = t == R_NilValue ? NULL : (const char*)RAW(t);
    lens[i] = t == R_NilValue ? NA_INTEGER : (int)XLENGTH(t);
    encs[i] = (cetype_ext_t)INTEGER(codes)[i];
  }
  for (i = 0; i < n; i += k) {
    R_xlen_t m = n - i < k ? n - i : k;
    if (k == 1 && ptrs[i] == NULL) {
      lexiloom_builder_append_na(b);
    } else if (k == 1) {
      lexiloom_builder_append1(b, ptrs[i], (size_t)lens[i], encs[i]);
    } else {
      lexiloom_builder_append(b, m, ptrs + i, lens + i, encs + i);
    }
  }
  if (lexiloom_builder_length(b) != n) Rf_error("builder length is wrong");
  x = lexiloom_builder_finish(b, Rf_asInteger(kind));
  UNPROTECT(1);
  return x;
}

/* Appends `n` strings "row <i>", then evaluates `call` (which may raise an R error that
 * leaves the builder to R's garbage collector), then finishes into `kind`. */
SEXP kit_build_interrupted(SEXP n, SEXP call, SEXP kind) {
  R_xlen_t i, count = (R_xlen_t)Rf_asReal(n);
  char text[32];
  SEXP b = PROTECT(lexiloom_builder_new()), x;
  for (i = 0; i < count; ++i) {
    int len = snprintf(text, sizeof text, "row %ld", (long)i);
    lexiloom_builder_append1(b, text, (size_t)len, LEXILOOM_ENC_ASCII);
  }
  Rf_eval(call, R_GlobalEnv);
  x = lexiloom_builder_finish(b, Rf_asInteger(kind));
  UNPROTECT(1);
  return x;
}

/* Two builders fed alternately, one string at a time: "a<i>" to the first, "b<i>" to the
 * second, n of each; the first is finished into a charvec halfway through the second's
 * appends, the second into a charpack. Returns list(first, second). */
SEXP kit_build_two(SEXP n) {
  R_xlen_t i, count = (R_xlen_t)Rf_asReal(n);
  char text[32];
  SEXP a = PROTECT(lexiloom_builder_new()), b = PROTECT(lexiloom_builder_new());
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
  for (i = 0; i < count; ++i) {
    int len = snprintf(text, sizeof text, "a%ld", (long)i);
    lexiloom_builder_append1(a, text, (size_t)len, LEXILOOM_ENC_ASCII);
    len = snprintf(text, sizeof text, "b%ld", (long)i);
    lexiloom_builder_append1(b, text, (size_t)len, LEXILOOM_ENC_ASCII);
  }
  SET_VECTOR_ELT(out, 0, lexiloom_builder_finish_charvec(a));
  for (i = count; i < 2 * count; ++i) {
    int len = snprintf(text, sizeof text, "b%ld", (long)i);
    lexiloom_builder_append1(b, text, (size_t)len, LEXILOOM_ENC_ASCII);
  }
  SET_VECTOR_ELT(out, 1, lexiloom_builder_finish_charpack(b));
  UNPROTECT(3);
  return out;
}

/* Misuses, one per `what`; each ends in an R error. */
SEXP kit_builder_misuse(SEXP what) {
  const char* w = CHAR(STRING_ELT(what, 0));
  const char* p = "ab";
  int len = -2;
  cetype_ext_t bad = 7, ok = LEXILOOM_ENC_ASCII;
  SEXP b = PROTECT(lexiloom_builder_new());
  lexiloom_builder_append1(b, "x", 1, ok);
  if (strcmp(w, "code") == 0) {
    const char* ps[2] = {"a", "b"};
    int ls[2] = {1, 1};
    cetype_ext_t cs[2] = {1, 7};
    lexiloom_builder_append(b, 2, ps, ls, cs);
  } else if (strcmp(w, "length") == 0) {
    lexiloom_builder_append(b, 1, &p, &len, &ok);
  } else if (strcmp(w, "null") == 0) {
    lexiloom_builder_append(b, 1, NULL, NULL, NULL);
  } else if (strcmp(w, "negative") == 0) {
    lexiloom_builder_append(b, -1, &p, &len, &bad);
  } else if (strcmp(w, "kind") == 0) {
    lexiloom_builder_finish(b, 5);
  } else if (strcmp(w, "after_finish") == 0) {
    lexiloom_builder_finish_charvec(b);
    lexiloom_builder_append1(b, "y", 1, ok);
  } else if (strcmp(w, "twice") == 0) {
    lexiloom_builder_finish_charpack(b);
    lexiloom_builder_finish_charpack(b);
  } else if (strcmp(w, "abandoned") == 0) {
    lexiloom_builder_abandon(b);
    lexiloom_builder_abandon(b); /* does nothing */
    lexiloom_builder_length(b);
  } else if (strcmp(w, "not_builder") == 0) {
    lexiloom_builder_length(R_NilValue);
  } else if (strcmp(w, "huge") == 0) {
    lexiloom_builder_append1(b, p, (size_t)3000000000u, ok);
  }
  UNPROTECT(1);
  return Rf_ScalarInteger((int)lexiloom_builder_length(b));
}

/* A batch that fails after its bytes have started new blocks must leave nothing behind:
 * appends "a", then (under R_tryCatchError) a batch of a short string, one of `big` bytes
 * and one with an invalid code, then "b", and finishes into `kind`. */
typedef struct {
  SEXP b;
  const char** ptrs;
  const int* lens;
  const cetype_ext_t* encs;
} failing_batch_t;

static SEXP append_failing_batch(void* data) {
  failing_batch_t* f = (failing_batch_t*)data;
  lexiloom_builder_append(f->b, 3, f->ptrs, f->lens, f->encs);
  return R_NilValue;
}

static SEXP ignore_error(SEXP cond, void* data) {
  (void)data;
  return cond;
}

SEXP kit_build_after_failed_batch(SEXP big, SEXP kind) {
  int size = Rf_asInteger(big);
  char* bytes = R_alloc((size_t)size, 1);
  const char* ptrs[3];
  int lens[3] = {1, 0, 1};
  cetype_ext_t encs[3] = {LEXILOOM_ENC_ASCII, LEXILOOM_ENC_ASCII, 7};
  failing_batch_t f;
  SEXP b = PROTECT(lexiloom_builder_new()), cond, x, out;
  memset(bytes, 'x', (size_t)size);
  ptrs[0] = "c";
  ptrs[1] = bytes;
  ptrs[2] = "d";
  lens[1] = size;
  lexiloom_builder_append1(b, "a", 1, LEXILOOM_ENC_ASCII);
  f.b = b;
  f.ptrs = ptrs;
  f.lens = lens;
  f.encs = encs;
  cond = PROTECT(R_tryCatchError(append_failing_batch, &f, ignore_error, NULL));
  lexiloom_builder_append1(b, "b", 1, LEXILOOM_ENC_ASCII);
  x = PROTECT(lexiloom_builder_finish(b, Rf_asInteger(kind)));
  out = Rf_allocVector(VECSXP, 2);
  SET_VECTOR_ELT(out, 0, x);
  SET_VECTOR_ELT(out, 1, cond);
  UNPROTECT(3);
  return out;
}
