/* Test client for the string-view layer: resolves vectors through the published C API and
 * reports what the reader hands out, registers ALTREP classes of its own, and reads views
 * from several threads at once. Built against the installed lexiloom.h only. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <lexiloom.h>

/* ------------------------------------------------------------------------------------
 * Own ALTREP string classes. data1 holds an ordinary character vector. client_a, client_b
 * and client_c can be registered with lexiloom; client_plain never is. None of them
 * offers a data pointer without being asked for it, so a fallback shows up as a Dataptr
 * call, which is counted. */
enum { CLASS_A, CLASS_B, CLASS_C, CLASS_PLAIN, N_CLASSES };
static const char* class_names[N_CLASSES] = {"client_a", "client_b", "client_c", "client_plain"};
static R_altrep_class_t classes[N_CLASSES];
static int dataptr_calls = 0;
/* Any non-NULL address will do: lexiloom only stores and reports the hook. */
static int state_hook_target;

static R_xlen_t own_length(SEXP x) { return Rf_xlength(R_altrep_data1(x)); }
static SEXP own_elt(SEXP x, R_xlen_t i) { return STRING_ELT(R_altrep_data1(x), i); }
static void* own_dataptr(SEXP x, Rboolean writeable) {
  (void)writeable;
  ++dataptr_calls;
  return (void*)STRING_PTR_RO(R_altrep_data1(x));
}
static const void* own_dataptr_or_null(SEXP x) {
  (void)x;
  return NULL;
}

void R_init_views_client(DllInfo* dll) {
  for (int i = 0; i < N_CLASSES; ++i) {
    classes[i] = R_make_altstring_class(class_names[i], "viewsclient", dll);
    R_set_altrep_Length_method(classes[i], own_length);
    R_set_altstring_Elt_method(classes[i], own_elt);
    R_set_altvec_Dataptr_method(classes[i], own_dataptr);
    R_set_altvec_Dataptr_or_null_method(classes[i], own_dataptr_or_null);
  }
}

SEXP client_make(SEXP which, SEXP x) {
  return R_new_altrep(classes[Rf_asInteger(which)], x, R_NilValue);
}

SEXP client_dataptr_calls(void) { return Rf_ScalarInteger(dataptr_calls); }

/* The own reader: views over data1's strings, every non-NA element reported as UTF-8. */
static void* own_reader_init(SEXP x) { return (void*)STRING_PTR_RO(R_altrep_data1(x)); }
static void own_view(SEXP e, const char** p, int* len, cetype_ext_t* enc) {
  *p = e == NA_STRING ? NULL : CHAR(e);
  *len = e == NA_STRING ? NA_INTEGER : LENGTH(e);
  *enc = e == NA_STRING ? LEXILOOM_ENC_NA : LEXILOOM_ENC_UTF8;
}
static lexiloom_status_t own_sv_index(void* s, const R_xlen_t* idx, R_xlen_t n, const char** p,
                                      int* l, cetype_ext_t* e) {
  for (R_xlen_t k = 0; k < n; ++k) own_view(((const SEXP*)s)[idx[k]], &p[k], &l[k], &e[k]);
  return 0;
}
static lexiloom_status_t own_sv_range(void* s, R_xlen_t start, R_xlen_t n, const char** p,
                                      int* l, cetype_ext_t* e) {
  for (R_xlen_t k = 0; k < n; ++k) own_view(((const SEXP*)s)[start + k], &p[k], &l[k], &e[k]);
  return 0;
}
static lexiloom_status_t own_bv_index(void* s, const R_xlen_t* idx, R_xlen_t n, const char** p,
                                      int* l) {
  cetype_ext_t e;
  for (R_xlen_t k = 0; k < n; ++k) own_view(((const SEXP*)s)[idx[k]], &p[k], &l[k], &e);
  return 0;
}
static lexiloom_status_t own_bv_range(void* s, R_xlen_t start, R_xlen_t n, const char** p,
                                      int* l) {
  cetype_ext_t e;
  for (R_xlen_t k = 0; k < n; ++k) own_view(((const SEXP*)s)[start + k], &p[k], &l[k], &e);
  return 0;
}
static lexiloom_status_t own_len_index(void* s, const R_xlen_t* idx, R_xlen_t n, int* l) {
  const char* p;
  cetype_ext_t e;
  for (R_xlen_t k = 0; k < n; ++k) own_view(((const SEXP*)s)[idx[k]], &p, &l[k], &e);
  return 0;
}
static lexiloom_status_t own_len_range(void* s, R_xlen_t start, R_xlen_t n, int* l) {
  const char* p;
  cetype_ext_t e;
  for (R_xlen_t k = 0; k < n; ++k) own_view(((const SEXP*)s)[start + k], &p, &l[k], &e);
  return 0;
}
static lexiloom_status_t own_enc_index(void* s, const R_xlen_t* idx, R_xlen_t n,
                                       cetype_ext_t* e) {
  const char* p;
  int l;
  for (R_xlen_t k = 0; k < n; ++k) own_view(((const SEXP*)s)[idx[k]], &p, &l, &e[k]);
  return 0;
}
static lexiloom_status_t own_enc_range(void* s, R_xlen_t start, R_xlen_t n, cetype_ext_t* e) {
  const char* p;
  int l;
  for (R_xlen_t k = 0; k < n; ++k) own_view(((const SEXP*)s)[start + k], &p, &l, &e[k]);
  return 0;
}

/* Registers class `which` with the given flags and hook; `missing` names one record member
 * to pass as NULL ("class", "hooks", "reader_init", "range", "range.strviews", ...,
 * "index.encodings"), or "" for a complete registration. */
SEXP client_register(SEXP which, SEXP persistent, SEXP concurrent, SEXP with_hook,
                     SEXP missing) {
  const char* drop = CHAR(STRING_ELT(missing, 0));
  R_altrep_class_t cls = classes[Rf_asInteger(which)];
  lexiloom_reader_hooks_t hooks = {own_reader_init, NULL};
  lexiloom_reader_range_ops_t range = {own_sv_range, own_bv_range, own_len_range, own_enc_range};
  lexiloom_reader_index_ops_t index = {own_sv_index, own_bv_index, own_len_index, own_enc_index};
  lexiloom_reader_flags_t flags;
  flags.persistent_views = (uint8_t)Rf_asLogical(persistent);
  flags.concurrent_access = (uint8_t)Rf_asLogical(concurrent);
  if (Rf_asLogical(with_hook)) hooks.reader_state_hook = &state_hook_target;
  if (!strcmp(drop, "class")) cls.ptr = NULL;
  if (!strcmp(drop, "reader_init")) hooks.reader_init = NULL;
  if (!strcmp(drop, "range.strviews")) range.strviews = NULL;
  if (!strcmp(drop, "range.byteviews")) range.byteviews = NULL;
  if (!strcmp(drop, "range.lengths")) range.lengths = NULL;
  if (!strcmp(drop, "range.encodings")) range.encodings = NULL;
  if (!strcmp(drop, "index.strviews")) index.strviews = NULL;
  if (!strcmp(drop, "index.byteviews")) index.byteviews = NULL;
  if (!strcmp(drop, "index.lengths")) index.lengths = NULL;
  if (!strcmp(drop, "index.encodings")) index.encodings = NULL;
  lexiloom_register_altrep(cls, !strcmp(drop, "hooks") ? NULL : &hooks,
                           !strcmp(drop, "range") ? NULL : &range,
                           !strcmp(drop, "index") ? NULL : &index, flags);
  return R_NilValue;
}

/* A reader whose views do not outlive the operation (persistent_views 0, as declared): each
 * operation copies the strings it reports into one buffer, which the next operation
 * overwrites. A caller that keeps a view past the next operation reads other bytes. */
static char* scratch_bytes = NULL;
static size_t scratch_size = 0;

static lexiloom_status_t scratch_views(const SEXP* s, const R_xlen_t* idx, R_xlen_t start,
                                       R_xlen_t n, const char** p, int* l, cetype_ext_t* e) {
  size_t total = 0;
  for (R_xlen_t k = 0; k < n; ++k) {
    SEXP el = s[idx != NULL ? idx[k] : start + k];
    if (el != NA_STRING) total += (size_t)LENGTH(el);
  }
  if (total > scratch_size) {
    free(scratch_bytes);
    scratch_bytes = malloc(total);
    if (scratch_bytes == NULL) {
      scratch_size = 0;
      return 1;
    }
    scratch_size = total;
  }
  size_t at = 0;
  for (R_xlen_t k = 0; k < n; ++k) {
    SEXP el = s[idx != NULL ? idx[k] : start + k];
    own_view(el, &p[k], &l[k], &e[k]);
    if (el == NA_STRING) continue;
    memcpy(scratch_bytes + at, p[k], (size_t)l[k]);
    p[k] = scratch_bytes + at;
    at += (size_t)l[k];
  }
  return 0;
}
static lexiloom_status_t scratch_sv_range(void* s, R_xlen_t start, R_xlen_t n, const char** p,
                                          int* l, cetype_ext_t* e) {
  return scratch_views((const SEXP*)s, NULL, start, n, p, l, e);
}
static lexiloom_status_t scratch_sv_index(void* s, const R_xlen_t* idx, R_xlen_t n,
                                          const char** p, int* l, cetype_ext_t* e) {
  return scratch_views((const SEXP*)s, idx, 0, n, p, l, e);
}
static lexiloom_status_t scratch_bv_range(void* s, R_xlen_t start, R_xlen_t n, const char** p,
                                          int* l) {
  cetype_ext_t* e = malloc(n > 0 ? (size_t)n : 1);
  if (e == NULL) return 1;
  lexiloom_status_t status = scratch_views((const SEXP*)s, NULL, start, n, p, l, e);
  free(e);
  return status;
}
static lexiloom_status_t scratch_bv_index(void* s, const R_xlen_t* idx, R_xlen_t n,
                                          const char** p, int* l) {
  cetype_ext_t* e = malloc(n > 0 ? (size_t)n : 1);
  if (e == NULL) return 1;
  lexiloom_status_t status = scratch_views((const SEXP*)s, idx, 0, n, p, l, e);
  free(e);
  return status;
}

/* Registers class `which` with these operations and flags, and the usual reader_init. */
static SEXP register_ops(SEXP which, lexiloom_reader_range_ops_t range,
                         lexiloom_reader_index_ops_t index, int persistent, int concurrent) {
  lexiloom_reader_hooks_t hooks = {own_reader_init, NULL};
  lexiloom_reader_flags_t flags;
  flags.persistent_views = (uint8_t)persistent;
  flags.concurrent_access = (uint8_t)concurrent;
  lexiloom_register_altrep(classes[Rf_asInteger(which)], &hooks, &range, &index, flags);
  return R_NilValue;
}

/* Registers class `which` with the reader above, neither persistent nor concurrent. */
SEXP client_register_scratch(SEXP which) {
  lexiloom_reader_range_ops_t range = {scratch_sv_range, scratch_bv_range, own_len_range,
                                       own_enc_range};
  lexiloom_reader_index_ops_t index = {scratch_sv_index, scratch_bv_index, own_len_index,
                                       own_enc_index};
  return register_ops(which, range, index, 0, 0);
}

/* A reader whose every operation fails with the status last given to
 * client_register_failing, writing nothing. */
static int failing_status = 1;
static lexiloom_status_t fail_sv_range(void* s, R_xlen_t start, R_xlen_t n, const char** p,
                                       int* l, cetype_ext_t* e) {
  return failing_status;
}
static lexiloom_status_t fail_bv_range(void* s, R_xlen_t start, R_xlen_t n, const char** p,
                                       int* l) {
  return failing_status;
}
static lexiloom_status_t fail_len_range(void* s, R_xlen_t start, R_xlen_t n, int* l) {
  return failing_status;
}
static lexiloom_status_t fail_enc_range(void* s, R_xlen_t start, R_xlen_t n, cetype_ext_t* e) {
  return failing_status;
}
static lexiloom_status_t fail_sv_index(void* s, const R_xlen_t* idx, R_xlen_t n, const char** p,
                                       int* l, cetype_ext_t* e) {
  return failing_status;
}
static lexiloom_status_t fail_bv_index(void* s, const R_xlen_t* idx, R_xlen_t n, const char** p,
                                       int* l) {
  return failing_status;
}
static lexiloom_status_t fail_len_index(void* s, const R_xlen_t* idx, R_xlen_t n, int* l) {
  return failing_status;
}
static lexiloom_status_t fail_enc_index(void* s, const R_xlen_t* idx, R_xlen_t n,
                                        cetype_ext_t* e) {
  return failing_status;
}

/* Registers class `which` with the failing reader above (persistent and concurrent). */
SEXP client_register_failing(SEXP which, SEXP status) {
  failing_status = Rf_asInteger(status);
  lexiloom_reader_range_ops_t range = {fail_sv_range, fail_bv_range, fail_len_range,
                                       fail_enc_range};
  lexiloom_reader_index_ops_t index = {fail_sv_index, fail_bv_index, fail_len_index,
                                       fail_enc_index};
  return register_ops(which, range, index, 1, 1);
}

SEXP client_unregister(SEXP which) {
  lexiloom_unregister_altrep(classes[Rf_asInteger(which)]);
  return R_NilValue;
}

/* ------------------------------------------------------------------------------------
 * Addresses, as "%p" texts for comparison in R (NA for NULL). */
static SEXP address_text(const void* p) {
  char buf[64];
  if (p == NULL) return NA_STRING;
  snprintf(buf, sizeof buf, "%p", p);
  return Rf_mkChar(buf);
}

static SEXP address_scalar(const void* p) { return Rf_ScalarString(address_text(p)); }

SEXP client_array_address(SEXP x) { return address_scalar(DATAPTR_OR_NULL(x)); }
SEXP client_store_address(SEXP x) { return address_scalar(lexiloom_charvec_get_store(x)); }
SEXP client_raw_address(SEXP r) { return address_scalar(r == R_NilValue ? NULL : RAW(r)); }
SEXP client_hook_address(void) { return address_scalar(&state_hook_target); }

/* The operation addresses of a reader's two tables, in table order. */
static SEXP ops_texts(const lexiloom_reader_t* r) {
  const void* ops[8];
  SEXP out = PROTECT(Rf_allocVector(STRSXP, 8));
  memcpy(&ops[0], &r->range.strviews, sizeof(void*));
  memcpy(&ops[1], &r->range.byteviews, sizeof(void*));
  memcpy(&ops[2], &r->range.lengths, sizeof(void*));
  memcpy(&ops[3], &r->range.encodings, sizeof(void*));
  memcpy(&ops[4], &r->index.strviews, sizeof(void*));
  memcpy(&ops[5], &r->index.byteviews, sizeof(void*));
  memcpy(&ops[6], &r->index.lengths, sizeof(void*));
  memcpy(&ops[7], &r->index.encodings, sizeof(void*));
  for (int i = 0; i < 8; ++i) SET_STRING_ELT(out, i, address_text(ops[i]));
  UNPROTECT(1);
  return out;
}

/* The resolved reader of x: length, state, hook, flags and operations. */
SEXP client_resolve(SEXP x) {
  lexiloom_reader_t r = lexiloom_resolve(x);
  const char* names[] = {"length", "state", "hook", "persistent_views", "concurrent_access",
                         "ops", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(out, 0, Rf_ScalarReal((double)r.length));
  SET_VECTOR_ELT(out, 1, address_scalar(r.state));
  SET_VECTOR_ELT(out, 2, address_scalar(r.reader_state_hook));
  SET_VECTOR_ELT(out, 3, Rf_ScalarInteger(r.flags.persistent_views));
  SET_VECTOR_ELT(out, 4, Rf_ScalarInteger(r.flags.concurrent_access));
  SET_VECTOR_ELT(out, 5, ops_texts(&r));
  UNPROTECT(1);
  return out;
}

/* Resolve and nothing else, and a call of the same shape that does not resolve: the pair
 * lets a test count what resolving alone allocates. */
SEXP client_resolve_only(SEXP x) {
  lexiloom_reader_t r = lexiloom_resolve(x);
  (void)r;
  return R_NilValue;
}

SEXP client_noop(SEXP x) {
  (void)x;
  return R_NilValue;
}

/* ------------------------------------------------------------------------------------
 * Views. */

/* All views of x by the range strviews operation: pointers (as addresses), lengths, codes
 * and the bytes behind each pointer (NULL for a NULL pointer). */
SEXP client_views(SEXP x) {
  lexiloom_reader_t r = lexiloom_resolve(x);
  const R_xlen_t n = r.length;
  const char* names[] = {"ptr", "len", "enc", "bytes", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SEXP ptr = Rf_allocVector(STRSXP, n);
  SET_VECTOR_ELT(out, 0, ptr);
  SEXP len = Rf_allocVector(INTSXP, n);
  SET_VECTOR_ELT(out, 1, len);
  SEXP enc = Rf_allocVector(INTSXP, n);
  SET_VECTOR_ELT(out, 2, enc);
  SEXP bytes = Rf_allocVector(VECSXP, n);
  SET_VECTOR_ELT(out, 3, bytes);
  for (R_xlen_t i = 0; i < n; ++i) {
    const char* p;
    int l;
    cetype_ext_t e;
    r.range.strviews(r.state, i, 1, &p, &l, &e);
    SET_STRING_ELT(ptr, i, address_text(p));
    INTEGER(len)[i] = l;
    INTEGER(enc)[i] = e;
    if (p != NULL && l != NA_INTEGER) {
      SEXP b = Rf_allocVector(RAWSXP, l);
      SET_VECTOR_ELT(bytes, i, b);
      memcpy(RAW(b), p, (size_t)l);
    }
  }
  UNPROTECT(1);
  return out;
}

/* Checks every operation of x's reader against the range strviews view of all elements:
 * ranges from every start, index forms in reverse order with repeats, n = 0 writing
 * nothing, and no writes past the n requested entries. Returns one text per mismatch. */
#define SENTINEL_PTR ((const char*)&state_hook_target)
#define SENTINEL_LEN (-7)
#define SENTINEL_ENC 77

typedef struct {
  const char** p;
  int* l;
  cetype_ext_t* e;
} views_t;

static int alloc_views(views_t* v, R_xlen_t n) {
  v->p = malloc(sizeof(*v->p) * (size_t)(n + 1));
  v->l = malloc(sizeof(*v->l) * (size_t)(n + 1));
  v->e = malloc(sizeof(*v->e) * (size_t)(n + 1));
  return v->p != NULL && v->l != NULL && v->e != NULL;
}

static void free_views(views_t* v) {
  free((void*)v->p);
  free(v->l);
  free(v->e);
}

static void fill_sentinels(views_t* v, R_xlen_t n) {
  for (R_xlen_t k = 0; k <= n; ++k) {
    v->p[k] = SENTINEL_PTR;
    v->l[k] = SENTINEL_LEN;
    v->e[k] = SENTINEL_ENC;
  }
}

typedef struct {
  char text[4096];
  size_t used;
  int count;
  int status; /* the operations' statuses, or-ed */
} report_t;

static void note(report_t* rep, const char* op, R_xlen_t at, const char* what) {
  if (rep->count++ >= 20) return;
  int w = snprintf(rep->text + rep->used, sizeof rep->text - rep->used, "%s[%lld]: %s\n", op,
                   (long long)at, what);
  if (w > 0 && rep->used + (size_t)w < sizeof rep->text) rep->used += (size_t)w;
}

/* Compares n outputs (those the op writes: mask 1 = ptr, 2 = len, 4 = enc) with the
 * reference at positions pos[k], and checks that entry n was left alone. */
static void compare(report_t* rep, const char* op, const views_t* ref, const views_t* got,
                    const R_xlen_t* pos, R_xlen_t start, R_xlen_t n, int mask) {
  for (R_xlen_t k = 0; k < n; ++k) {
    R_xlen_t j = pos != NULL ? pos[k] : start + k;
    if ((mask & 1) && got->p[k] != ref->p[j]) note(rep, op, j, "pointer");
    if ((mask & 2) && got->l[k] != ref->l[j]) note(rep, op, j, "length");
    if ((mask & 4) && got->e[k] != ref->e[j]) note(rep, op, j, "encoding");
  }
  if (got->p[n] != SENTINEL_PTR || got->l[n] != SENTINEL_LEN || got->e[n] != SENTINEL_ENC) {
    note(rep, op, n, "wrote past the requested entries");
  }
  for (R_xlen_t k = 0; k < n; ++k) {
    if (!(mask & 1) && got->p[k] != SENTINEL_PTR) note(rep, op, k, "wrote a pointer");
    if (!(mask & 2) && got->l[k] != SENTINEL_LEN) note(rep, op, k, "wrote a length");
    if (!(mask & 4) && got->e[k] != SENTINEL_ENC) note(rep, op, k, "wrote an encoding");
  }
}

static void check_ranges(report_t* rep, const lexiloom_reader_t* r, const views_t* ref,
                         views_t* got) {
  const R_xlen_t n = r->length;
  for (R_xlen_t s = 0; s <= n; ++s) {
    const R_xlen_t m = n - s;
    fill_sentinels(got, m);
    rep->status |= r->range.strviews(r->state, s, m, got->p, got->l, got->e);
    compare(rep, "range.strviews", ref, got, NULL, s, m, 7);
    fill_sentinels(got, m);
    rep->status |= r->range.byteviews(r->state, s, m, got->p, got->l);
    compare(rep, "range.byteviews", ref, got, NULL, s, m, 3);
    fill_sentinels(got, m);
    rep->status |= r->range.lengths(r->state, s, m, got->l);
    compare(rep, "range.lengths", ref, got, NULL, s, m, 2);
    fill_sentinels(got, m);
    rep->status |= r->range.encodings(r->state, s, m, got->e);
    compare(rep, "range.encodings", ref, got, NULL, s, m, 4);
  }
}

/* Index forms over idx = n-1, ..., 0, then 0, ..., n-1 (every element twice), and with
 * n = 0. */
static void check_indices(report_t* rep, const lexiloom_reader_t* r, const views_t* ref,
                          views_t* got, const R_xlen_t* idx) {
  for (R_xlen_t m = 2 * r->length;; m = 0) {
    fill_sentinels(got, m);
    rep->status |= r->index.strviews(r->state, idx, m, got->p, got->l, got->e);
    compare(rep, "index.strviews", ref, got, idx, 0, m, 7);
    fill_sentinels(got, m);
    rep->status |= r->index.byteviews(r->state, idx, m, got->p, got->l);
    compare(rep, "index.byteviews", ref, got, idx, 0, m, 3);
    fill_sentinels(got, m);
    rep->status |= r->index.lengths(r->state, idx, m, got->l);
    compare(rep, "index.lengths", ref, got, idx, 0, m, 2);
    fill_sentinels(got, m);
    rep->status |= r->index.encodings(r->state, idx, m, got->e);
    compare(rep, "index.encodings", ref, got, idx, 0, m, 4);
    if (m == 0) break;
  }
}

SEXP client_check_ops(SEXP x) {
  lexiloom_reader_t r = lexiloom_resolve(x);
  const R_xlen_t n = r.length;
  report_t rep;
  views_t ref = {NULL, NULL, NULL}, got = {NULL, NULL, NULL};
  R_xlen_t* idx = malloc(sizeof(*idx) * (size_t)(2 * n + 1));
  const int have_ref = alloc_views(&ref, n);
  const int ok = alloc_views(&got, 2 * n) && have_ref && idx != NULL;
  memset(&rep, 0, sizeof rep);
  if (ok) {
    for (R_xlen_t k = 0; k < n; ++k) {
      idx[k] = n - 1 - k;
      idx[n + k] = k;
    }
    rep.status |= r.range.strviews(r.state, 0, n, ref.p, ref.l, ref.e);
    check_ranges(&rep, &r, &ref, &got);
    check_indices(&rep, &r, &ref, &got, idx);
    if (rep.status != 0) note(&rep, "status", 0, "an operation returned non-zero");
  }
  free_views(&ref);
  free_views(&got);
  free(idx);
  if (!ok) Rf_error("client_check_ops: out of memory");
  return Rf_mkString(rep.text);
}

/* ------------------------------------------------------------------------------------
 * Vectors with chosen codes: one element per list entry (a raw vector, or NULL for a
 * NULL pointer), with the given lengths and codes. */
typedef struct {
  R_xlen_t n;
  const char** ptrs;
  int* lens;
  cetype_ext_t* encs;
} parts_t;

static parts_t parts_of(SEXP bytes, SEXP lens, SEXP codes) {
  parts_t parts;
  parts.n = Rf_xlength(bytes);
  parts.ptrs = (const char**)R_alloc((size_t)parts.n + 1, sizeof(char*));
  parts.lens = INTEGER(lens);
  parts.encs = (cetype_ext_t*)R_alloc((size_t)parts.n + 1, 1);
  for (R_xlen_t i = 0; i < parts.n; ++i) {
    SEXP b = VECTOR_ELT(bytes, i);
    parts.ptrs[i] = b == R_NilValue ? NULL : (const char*)RAW(b);
    parts.encs[i] = (cetype_ext_t)INTEGER(codes)[i];
  }
  return parts;
}

SEXP client_charvec_from_views(SEXP bytes, SEXP lens, SEXP codes) {
  parts_t parts = parts_of(bytes, lens, codes);
  return lexiloom_charvec_from_views(parts.n, parts.ptrs, parts.lens, parts.encs);
}

SEXP client_charpack_from_views(SEXP bytes, SEXP lens, SEXP codes) {
  parts_t parts = parts_of(bytes, lens, codes);
  SEXP x = PROTECT(lexiloom_charpack_placeholder());
  lexiloom_charpack_fill_views(x, parts.n, parts.ptrs, parts.lens, parts.encs);
  UNPROTECT(1);
  return x;
}

/* ------------------------------------------------------------------------------------
 * Concurrent reads. The main thread resolves x and copies the expected elements (an
 * ordinary character vector) and codes into plain memory; then every thread reads all
 * views of x several ways, without calling R, and counts the elements that differ. */
typedef struct {
  lexiloom_reader_t reader;
  const char** want_ptr; /* bytes of the expected strings (NULL for NA) */
  const int* want_len;
  const int* want_enc;
  const R_xlen_t* order; /* a permutation of 0..n-1 */
  int chunk;
  long mismatches;
} job_t;

static long check_view(const job_t* job, R_xlen_t i, const char* p, int l, int e) {
  if (e >= 0 && e != job->want_enc[i]) return 1;
  if (job->want_ptr[i] == NULL) return p != NULL || l != NA_INTEGER;
  if (p == NULL || l != job->want_len[i]) return 1;
  return memcmp(p, job->want_ptr[i], (size_t)l) != 0;
}

static long read_all(job_t* job, const char** p, int* l, cetype_ext_t* e) {
  const lexiloom_reader_t* r = &job->reader;
  const R_xlen_t n = r->length;
  long bad = 0;
  for (R_xlen_t s = 0; s < n; s += job->chunk) {
    const R_xlen_t m = n - s < job->chunk ? n - s : job->chunk;
    r->range.strviews(r->state, s, m, p, l, e);
    for (R_xlen_t k = 0; k < m; ++k) bad += check_view(job, s + k, p[k], l[k], e[k]);
    r->index.strviews(r->state, job->order + s, m, p, l, e);
    for (R_xlen_t k = 0; k < m; ++k) bad += check_view(job, job->order[s + k], p[k], l[k], e[k]);
    r->range.byteviews(r->state, s, m, p, l);
    for (R_xlen_t k = 0; k < m; ++k) bad += check_view(job, s + k, p[k], l[k], -1);
    r->index.lengths(r->state, job->order + s, m, l);
    for (R_xlen_t k = 0; k < m; ++k) bad += l[k] != job->want_len[job->order[s + k]];
    r->range.encodings(r->state, s, m, e);
    for (R_xlen_t k = 0; k < m; ++k) bad += e[k] != job->want_enc[s + k];
  }
  return bad;
}

/* The threads wait for one start signal, so that their reads overlap. */
static pthread_mutex_t start_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t start_signal = PTHREAD_COND_INITIALIZER;
static int started_reading = 0;

static void set_start(int value) {
  pthread_mutex_lock(&start_lock);
  started_reading = value;
  pthread_cond_broadcast(&start_signal);
  pthread_mutex_unlock(&start_lock);
}

static void wait_for_start(void) {
  pthread_mutex_lock(&start_lock);
  while (!started_reading) pthread_cond_wait(&start_signal, &start_lock);
  pthread_mutex_unlock(&start_lock);
}

static void* reader_thread(void* arg) {
  job_t* job = arg;
  const char** p = malloc(sizeof(*p) * (size_t)job->chunk);
  int* l = malloc(sizeof(*l) * (size_t)job->chunk);
  cetype_ext_t* e = malloc((size_t)job->chunk);
  wait_for_start();
  if (p == NULL || l == NULL || e == NULL) {
    job->mismatches = -1;
  } else {
    for (int pass = 0; pass < 3; ++pass) job->mismatches += read_all(job, p, l, e);
  }
  free((void*)p);
  free(l);
  free(e);
  return NULL;
}

/* Returns the mismatch count of each thread (-1 when a thread could not run). */
SEXP client_threaded_read(SEXP x, SEXP expected, SEXP codes, SEXP n_threads) {
  const int nt = Rf_asInteger(n_threads);
  lexiloom_reader_t reader = lexiloom_resolve(x);
  const R_xlen_t n = reader.length;
  if (!reader.flags.concurrent_access) Rf_error("reader does not allow concurrent access");
  if (Rf_xlength(expected) != n || Rf_xlength(codes) != n || nt < 1 || nt > 64) {
    Rf_error("bad arguments");
  }
  const char** want_ptr = (const char**)R_alloc((size_t)n + 1, sizeof(char*));
  int* want_len = (int*)R_alloc((size_t)n + 1, sizeof(int));
  R_xlen_t* order = (R_xlen_t*)R_alloc((size_t)n + 1, sizeof(R_xlen_t));
  for (R_xlen_t i = 0; i < n; ++i) {
    SEXP s = STRING_ELT(expected, i);
    want_ptr[i] = s == NA_STRING ? NULL : CHAR(s);
    want_len[i] = s == NA_STRING ? NA_INTEGER : LENGTH(s);
    order[i] = (i * 7919) % n; /* 7919 is prime and does not divide the test sizes */
  }
  SEXP out = PROTECT(Rf_allocVector(INTSXP, nt));
  job_t jobs[64];
  pthread_t threads[64];
  int created[64];
  for (int t = 0; t < nt; ++t) {
    job_t job = {reader, want_ptr, want_len, INTEGER(codes), order, 97 + 61 * t, 0};
    jobs[t] = job;
  }
  set_start(0);
  for (int t = 0; t < nt; ++t) {
    created[t] = pthread_create(&threads[t], NULL, reader_thread, &jobs[t]) == 0;
    if (!created[t]) jobs[t].mismatches = -1;
  }
  set_start(1);
  for (int t = 0; t < nt; ++t) {
    if (created[t]) pthread_join(threads[t], NULL);
  }
  for (int t = 0; t < nt; ++t) INTEGER(out)[t] = (int)jobs[t].mismatches;
  UNPROTECT(1);
  return out;
}
