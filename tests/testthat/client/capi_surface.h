/*
 * The routines shared by the two binding clients (capi_header.c, capi_manual.c). Each
 * client defines the api_* functions first: one through the header's inline wrappers,
 * the other by calling R_GetCCallable by hand. The tests run the same calls through both.
 *
 * Views handed to lexiloom live in malloc'd buffers that are overwritten and freed as
 * soon as the call returns, so any pointer lexiloom kept into them would show garbage.
 */
#include <stdlib.h>
#include <string.h>

typedef struct {
  R_xlen_t n;
  char* bytes;
  const char** ptrs;
  int* lens;
  cetype_ext_t* encs;
  size_t n_bytes;
} views_t;

static void* checked_malloc(size_t size) {
  void* p = malloc(size == 0 ? 1 : size);
  if (p == NULL) Rf_error("client: out of memory");
  return p;
}

/* Frees the views after overwriting every byte they pointed at. */
static void views_free(views_t* v) {
  if (v->bytes != NULL) memset(v->bytes, 'X', v->n_bytes);
  free(v->bytes);
  free((void*)v->ptrs);
  free(v->lens);
  free(v->encs);
  memset(v, 0, sizeof *v);
}

static void require_length(SEXP x, R_xlen_t n, const char* what) {
  if (Rf_xlength(x) < n) Rf_error("client: %s is shorter than n", what);
}

/* strings (NULL: no pointer array; NA: a NULL pointer), lens (NULL or integer), encs
 * (NULL or raw): copies of the first n entries of each in malloc'd memory. */
static void views_make(views_t* v, R_xlen_t count, SEXP strings, SEXP lens, SEXP encs) {
  /* A negative count is passed on as it is; the arrays then hold no entries. */
  R_xlen_t i, n = count < 0 ? 0 : count;
  size_t off = 0;
  v->n = count;
  if (strings != R_NilValue) {
    require_length(strings, n, "strings");
    for (i = 0; i < n; ++i) {
      if (STRING_ELT(strings, i) != NA_STRING) v->n_bytes += (size_t)LENGTH(STRING_ELT(strings, i));
    }
    v->bytes = (char*)checked_malloc(v->n_bytes);
    v->ptrs = (const char**)checked_malloc((size_t)n * sizeof(char*));
    for (i = 0; i < n; ++i) {
      SEXP s = STRING_ELT(strings, i);
      if (s == NA_STRING) {
        v->ptrs[i] = NULL;
        continue;
      }
      memcpy(v->bytes + off, CHAR(s), (size_t)LENGTH(s));
      v->ptrs[i] = v->bytes + off;
      off += (size_t)LENGTH(s);
    }
  }
  if (lens != R_NilValue) {
    require_length(lens, n, "lens");
    v->lens = (int*)checked_malloc((size_t)n * sizeof(int));
    if (n > 0) memcpy(v->lens, INTEGER(lens), (size_t)n * sizeof(int));
  }
  if (encs != R_NilValue) {
    require_length(encs, n, "encs");
    v->encs = (cetype_ext_t*)checked_malloc((size_t)n);
    if (n > 0) memcpy(v->encs, RAW(encs), (size_t)n);
  }
}

static R_xlen_t as_count(SEXP n) { return (R_xlen_t)Rf_asReal(n); }

/* Runs a call on views under R_ExecWithCleanup, so the client's buffers are released
 * (and scribbled over) whether lexiloom returns or raises an R error. */
typedef struct {
  views_t views;
  SEXP target;
  int fill;
} views_call_t;

static SEXP views_call_exec(void* data) {
  views_call_t* call = (views_call_t*)data;
  views_t* v = &call->views;
  if (call->fill) {
    api_charpack_fill_views(call->target, v->n, v->ptrs, v->lens, v->encs);
    return call->target;
  }
  return api_charvec_from_views(v->n, v->ptrs, v->lens, v->encs);
}

static void views_call_cleanup(void* data) { views_free(&((views_call_t*)data)->views); }

SEXP surface_from_views(SEXP n, SEXP strings, SEXP lens, SEXP encs) {
  views_call_t call;
  memset(&call, 0, sizeof call);
  views_make(&call.views, as_count(n), strings, lens, encs);
  return R_ExecWithCleanup(views_call_exec, &call, views_call_cleanup, &call);
}

SEXP surface_fill_views(SEXP x, SEXP n, SEXP strings, SEXP lens, SEXP encs) {
  views_call_t call;
  memset(&call, 0, sizeof call);
  call.target = x;
  call.fill = 1;
  views_make(&call.views, as_count(n), strings, lens, encs);
  return R_ExecWithCleanup(views_call_exec, &call, views_call_cleanup, &call);
}

/* Fills x from lens, encs and a list of raw slices (read in place: R owns them). */
SEXP surface_fill_slices(SEXP x, SEXP lens, SEXP encs, SEXP slices) {
  R_xlen_t n = Rf_xlength(lens), k = Rf_xlength(slices), j;
  const void** ptrs = (const void**)R_alloc((size_t)k + 1, sizeof(void*));
  uint64_t* sizes = (uint64_t*)R_alloc((size_t)k + 1, sizeof(uint64_t));
  require_length(encs, n, "encs");
  for (j = 0; j < k; ++j) {
    SEXP s = VECTOR_ELT(slices, j);
    ptrs[j] = RAW(s);
    sizes[j] = (uint64_t)Rf_xlength(s);
  }
  api_charpack_fill_slices(x, n, INTEGER(lens), RAW(encs), k, ptrs, sizes);
  return x;
}

SEXP surface_alloc_na(SEXP n) { return api_charvec_alloc_na(as_count(n)); }
SEXP surface_abi(void) { return Rf_ScalarInteger(api_abi_version()); }
SEXP surface_native_is_utf8(void) { return Rf_ScalarInteger(api_native_is_utf8()); }
SEXP surface_is_charpack(SEXP x) { return Rf_ScalarInteger(api_is_charpack(x)); }
SEXP surface_placeholder(void) { return api_charpack_placeholder(); }
SEXP surface_fill_na(SEXP x, SEXP n) { return api_charpack_fill_materialized_na(x, as_count(n)); }

/* The record count of x's store, or NA when lexiloom hands out none. */
SEXP surface_store_length(SEXP x) {
  lexiloom_store_t* store = api_charvec_get_store(x);
  return Rf_ScalarReal(store == NULL ? NA_REAL : (double)store->records.length);
}

/* Wraps an empty (all-zero) store; returns the charvec and whether the store was left
 * zeroed. */
SEXP surface_wrap_empty(void) {
  lexiloom_store_t store;
  SEXP out, vec;
  const unsigned char* bytes = (const unsigned char*)&store;
  size_t i;
  int zeroed = 1;
  memset(&store, 0, sizeof store);
  vec = PROTECT(api_charvec_wrap(&store));
  for (i = 0; i < sizeof store; ++i) zeroed &= bytes[i] == 0;
  out = PROTECT(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(out, 0, vec);
  SET_VECTOR_ELT(out, 1, Rf_ScalarLogical(zeroed));
  UNPROTECT(2); /* out, vec */
  return out;
}

SEXP surface_wrap_null(void) { return api_charvec_wrap(NULL); }

/* Registering a NULL class with empty records: lexiloom refuses it. */
SEXP surface_register_null(void) {
  lexiloom_reader_hooks_t hooks;
  lexiloom_reader_range_ops_t range;
  lexiloom_reader_index_ops_t index;
  lexiloom_reader_flags_t flags = {1, 1};
  R_altrep_class_t cls;
  memset(&hooks, 0, sizeof hooks);
  memset(&range, 0, sizeof range);
  memset(&index, 0, sizeof index);
  cls.ptr = NULL;
  api_register_altrep(cls, &hooks, &range, &index, flags);
  return R_NilValue;
}

SEXP surface_unregister_null(void) {
  R_altrep_class_t cls;
  cls.ptr = NULL;
  api_unregister_altrep(cls);
  return R_NilValue;
}

/* Resolves x and reads every element with one range strviews call. Returns a list:
 * length, persistent, concurrent, lens, encs, text (bytes as UTF-8 strings, NA for NA). */
SEXP surface_resolve(SEXP x) {
  lexiloom_reader_t r = api_resolve(x);
  R_xlen_t n = r.length, i;
  const char** ptrs = (const char**)R_alloc((size_t)n + 1, sizeof(char*));
  SEXP lens = PROTECT(Rf_allocVector(INTSXP, n));
  SEXP encs = PROTECT(Rf_allocVector(RAWSXP, n));
  SEXP text = PROTECT(Rf_allocVector(STRSXP, n));
  const char* names[] = {"length", "persistent", "concurrent", "lens", "encs", "text", ""};
  SEXP out;
  if (n > 0) r.range.strviews(r.state, 0, n, ptrs, INTEGER(lens), RAW(encs));
  for (i = 0; i < n; ++i) {
    if (ptrs[i] != NULL) {
      SET_STRING_ELT(text, i, Rf_mkCharLenCE(ptrs[i], INTEGER(lens)[i], CE_UTF8));
    } else {
      SET_STRING_ELT(text, i, NA_STRING);
    }
  }
  out = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(out, 0, Rf_ScalarReal((double)r.length));
  SET_VECTOR_ELT(out, 1, Rf_ScalarInteger(r.flags.persistent_views));
  SET_VECTOR_ELT(out, 2, Rf_ScalarInteger(r.flags.concurrent_access));
  SET_VECTOR_ELT(out, 3, lens);
  SET_VECTOR_ELT(out, 4, encs);
  SET_VECTOR_ELT(out, 5, text);
  UNPROTECT(4); /* out, text, encs, lens */
  return out;
}

static SEXP text_or_na(const char* s) { return s == NULL ? NA_STRING : Rf_mkChar(s); }

SEXP surface_info(SEXP x) {
  lexiloom_sexp_info_t info = api_sexp_info(x);
  const char* names[] = {"is_strsxp", "length", "is_altrep", "is_materialized",
                         "is_registered", "persistent_views", "concurrent_access",
                         "stateful_reader", "class_name", "class_package", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(out, 0, Rf_ScalarInteger(info.is_strsxp));
  SET_VECTOR_ELT(out, 1, Rf_ScalarReal((double)info.length));
  SET_VECTOR_ELT(out, 2, Rf_ScalarInteger(info.is_altrep));
  SET_VECTOR_ELT(out, 3, Rf_ScalarInteger(info.is_materialized));
  SET_VECTOR_ELT(out, 4, Rf_ScalarInteger(info.is_registered));
  SET_VECTOR_ELT(out, 5, Rf_ScalarInteger(info.persistent_views));
  SET_VECTOR_ELT(out, 6, Rf_ScalarInteger(info.concurrent_access));
  SET_VECTOR_ELT(out, 7, Rf_ScalarInteger(info.stateful_reader));
  SET_VECTOR_ELT(out, 8, Rf_ScalarString(text_or_na(info.altrep_class_name)));
  SET_VECTOR_ELT(out, 9, Rf_ScalarString(text_or_na(info.altrep_class_package)));
  UNPROTECT(1); /* out */
  return out;
}

/* TRUE when name is published under "lexiloom"; R's own error otherwise. */
SEXP surface_has_callable(SEXP name) {
  return Rf_ScalarLogical(R_GetCCallable("lexiloom", CHAR(STRING_ELT(name, 0))) != NULL);
}
