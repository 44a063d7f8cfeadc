/*
 * Failure paths of lexiloom_charvec_from_views, driven from a client in a child R process:
 *  - the charvec wrap that from_views binds through R_GetCCallable is replaced by one that
 *    raises an R error before or after it hands the store over;
 *  - the address space is capped so that building the store runs out of memory;
 *  - mallinfo2() tells how much heap is in use, so a test can see that nothing stays
 *    behind after many failed calls.
 */
#include <lexiloom.h>

#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

static lexiloom_charvec_wrap_fn real_wrap = NULL;
static int wrap_mode = 0; /* 0 pass through, 1 fail before the hand-over, 2 fail after it */
static int wrap_calls = 0;

static SEXP faulty_wrap(lexiloom_store_t* src) {
  SEXP x;
  ++wrap_calls;
  if (wrap_mode == 1) Rf_error("faulty wrap: refused before taking over");
  x = real_wrap(src);
  if (wrap_mode == 2) Rf_error("faulty wrap: refused after taking over");
  return x;
}

SEXP faults_install_wrap(void) {
  real_wrap = (lexiloom_charvec_wrap_fn)(void (*)(void))R_GetCCallable(
      "lexiloom", "lexiloom_charvec_wrap_v1");
  R_RegisterCCallable("lexiloom", "lexiloom_charvec_wrap_v1",
                      (DL_FUNC)(void (*)(void))faulty_wrap);
  return R_NilValue;
}

SEXP faults_restore_wrap(void) {
  R_RegisterCCallable("lexiloom", "lexiloom_charvec_wrap_v1",
                      (DL_FUNC)(void (*)(void))real_wrap);
  return R_NilValue;
}

SEXP faults_set_mode(SEXP mode) {
  wrap_mode = Rf_asInteger(mode);
  return R_NilValue;
}

SEXP faults_alloc_na(SEXP n) { return lexiloom_charvec_alloc_na((R_xlen_t)Rf_asReal(n)); }

SEXP faults_wrap_calls(void) { return Rf_ScalarInteger(wrap_calls); }

SEXP faults_heap_in_use(void) {
  struct mallinfo2 mi = mallinfo2();
  return Rf_ScalarReal((double)mi.uordblks + (double)mi.hblkhd);
}

/* A deliberate leak, to show that heap_in_use sees one. The pointer goes to a global so
 * that the compiler cannot drop the allocation. */
char* faults_last_leak = NULL;

SEXP faults_leak(SEXP bytes) {
  size_t n = (size_t)Rf_asReal(bytes);
  faults_last_leak = (char*)malloc(n);
  if (faults_last_leak != NULL) memset(faults_last_leak, 1, n);
  return R_NilValue;
}

/* n views of len bytes each (len <= 256), all pointing into one static buffer. */
typedef struct {
  R_xlen_t n;
  const char** ptrs;
  int* lens;
  cetype_ext_t* encs;
  rlim_t saved_limit;
  int limited;
} many_views_t;

static char letters[256];

static void many_views_make(many_views_t* v, R_xlen_t n, int len) {
  R_xlen_t i;
  if (len < 0 || len > 256) Rf_error("client: len must be 0..256");
  memset(v, 0, sizeof *v);
  memset(letters, 'q', sizeof letters);
  v->n = n;
  v->ptrs = (const char**)malloc((size_t)n * sizeof(char*) + 1);
  v->lens = (int*)malloc((size_t)n * sizeof(int) + 1);
  v->encs = (cetype_ext_t*)malloc((size_t)n + 1);
  if (v->ptrs == NULL || v->lens == NULL || v->encs == NULL) Rf_error("client: out of memory");
  for (i = 0; i < n; ++i) {
    v->ptrs[i] = letters;
    v->lens[i] = len;
    v->encs[i] = LEXILOOM_ENC_ASCII;
  }
}

/* Current size of this process's address space, in bytes. */
static rlim_t address_space_in_use(void) {
  unsigned long pages = 0;
  FILE* f = fopen("/proc/self/statm", "r");
  if (f == NULL) Rf_error("client: cannot read /proc/self/statm");
  if (fscanf(f, "%lu", &pages) != 1) pages = 0;
  fclose(f);
  return (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE);
}

static void set_address_space_limit(rlim_t soft) {
  struct rlimit lim;
  getrlimit(RLIMIT_AS, &lim);
  lim.rlim_cur = soft;
  setrlimit(RLIMIT_AS, &lim);
}

static SEXP many_views_exec(void* data) {
  many_views_t* v = (many_views_t*)data;
  return lexiloom_charvec_from_views(v->n, v->ptrs, v->lens, v->encs);
}

/* Lifts the cap first, so that R can report the error, then frees the client's arrays. */
static void many_views_cleanup(void* data) {
  many_views_t* v = (many_views_t*)data;
  if (v->limited) set_address_space_limit(v->saved_limit);
  free((void*)v->ptrs);
  free(v->lens);
  free(v->encs);
}

/* from_views over n views of len bytes; with margin > 0, under an address-space cap of
 * what is in use now plus margin bytes. */
SEXP faults_from_views(SEXP n, SEXP len, SEXP margin) {
  many_views_t v;
  double extra = Rf_asReal(margin);
  many_views_make(&v, (R_xlen_t)Rf_asReal(n), Rf_asInteger(len));
  if (extra > 0) {
    struct rlimit lim;
    getrlimit(RLIMIT_AS, &lim);
    v.saved_limit = lim.rlim_cur;
    v.limited = 1;
    set_address_space_limit(address_space_in_use() + (rlim_t)extra);
  }
  return R_ExecWithCleanup(many_views_exec, &v, many_views_cleanup, &v);
}
