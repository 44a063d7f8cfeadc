/*
 * Out-of-memory probes for the hardening tests, run in child R processes:
 *  - harden_cap_address_space: caps the process's address space at what it uses now plus
 *    a margin, so that a large allocation fails at once instead of being granted by
 *    overcommit and then eating the machine;
 *  - harden_vm_size: the process's address space in use, in bytes;
 *  - harden_from_views_zero: lexiloom_charvec_from_views over n views whose arrays are
 *    read-only mappings of zero pages (every element NA), so a huge count costs the
 *    client no memory;
 *  - harden_fill_huge: fills a charpack from n views (or n slices) that all cover one
 *    read-only zero mapping of len bytes, so the payload asked for is n * len bytes.
 * The last two map their inputs first and then, when `margin` is positive, cap the
 * address space at what is in use plus margin (mappings count against the cap too).
 */
#include <lexiloom.h>

#include <stdio.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

static double address_space_in_use(void) {
  unsigned long pages = 0;
  FILE* f = fopen("/proc/self/statm", "r");
  if (f == NULL) Rf_error("client: cannot read /proc/self/statm");
  if (fscanf(f, "%lu", &pages) != 1) pages = 0;
  fclose(f);
  return (double)pages * (double)sysconf(_SC_PAGESIZE);
}

SEXP harden_vm_size(void) { return Rf_ScalarReal(address_space_in_use()); }

static void cap_address_space(double margin) {
  struct rlimit lim;
  getrlimit(RLIMIT_AS, &lim);
  lim.rlim_cur = (rlim_t)(address_space_in_use() + margin);
  if (setrlimit(RLIMIT_AS, &lim) != 0) Rf_error("client: setrlimit failed");
}

SEXP harden_cap_address_space(SEXP margin) {
  cap_address_space(Rf_asReal(margin));
  return R_NilValue;
}

/* A read-only private mapping of zero pages; nothing is committed for it. */
static void* zero_pages(size_t bytes) {
  void* p = mmap(NULL, bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? NULL : p;
}

typedef struct zero_views {
  R_xlen_t n;
  size_t sizes[3];
  void* maps[3];
  SEXP target;     /* the charpack to fill, or R NULL */
  int use_slices;  /* fill from slices rather than views */
  int len;         /* the length of every view */
} zero_views_t;

static void zero_views_release(void* data) {
  zero_views_t* z = (zero_views_t*)data;
  int k;
  for (k = 0; k < 3; ++k) {
    if (z->maps[k] != NULL) munmap(z->maps[k], z->sizes[k]);
    z->maps[k] = NULL;
  }
}

static void zero_views_map(zero_views_t* z, size_t ptr_bytes, size_t len_bytes,
                           size_t enc_bytes) {
  int k;
  z->sizes[0] = ptr_bytes + 1;
  z->sizes[1] = len_bytes + 1;
  z->sizes[2] = enc_bytes + 1;
  for (k = 0; k < 3; ++k) z->maps[k] = zero_pages(z->sizes[k]);
  if (z->maps[0] == NULL || z->maps[1] == NULL || z->maps[2] == NULL) {
    zero_views_release(z);
    Rf_error("client: cannot map the input arrays");
  }
}

static SEXP from_views_exec(void* data) {
  zero_views_t* z = (zero_views_t*)data;
  return lexiloom_charvec_from_views(z->n, (const char* const*)z->maps[0],
                                     (const int*)z->maps[1], (const cetype_ext_t*)z->maps[2]);
}

SEXP harden_from_views_zero(SEXP n, SEXP margin) {
  zero_views_t z = {0};
  z.n = (R_xlen_t)Rf_asReal(n);
  zero_views_map(&z, (size_t)z.n * sizeof(char*), (size_t)z.n * sizeof(int), (size_t)z.n);
  if (Rf_asReal(margin) > 0) cap_address_space(Rf_asReal(margin));
  return R_ExecWithCleanup(from_views_exec, &z, zero_views_release, &z);
}

/* The views (or slices) of harden_fill_huge, in R_alloc'd arrays, over maps[0]. */
static SEXP fill_huge_exec(void* data) {
  zero_views_t* z = (zero_views_t*)data;
  R_xlen_t i;
  const char** ptrs = (const char**)R_alloc(z->n + 1, sizeof(const char*));
  int* lens = (int*)R_alloc(z->n + 1, sizeof(int));
  cetype_ext_t* encs = (cetype_ext_t*)R_alloc(z->n + 1, 1);
  uint64_t* sizes = (uint64_t*)R_alloc(z->n + 1, sizeof(uint64_t));
  for (i = 0; i < z->n; ++i) {
    ptrs[i] = (const char*)z->maps[0];
    lens[i] = z->len;
    encs[i] = LEXILOOM_ENC_BYTES;
    sizes[i] = (uint64_t)z->len;
  }
  if (z->use_slices) {
    lexiloom_charpack_fill_slices(z->target, z->n, lens, encs, z->n, (const void* const*)ptrs,
                                  sizes);
  } else {
    lexiloom_charpack_fill_views(z->target, z->n, ptrs, lens, encs);
  }
  return z->target;
}

SEXP harden_fill_huge(SEXP x, SEXP slices, SEXP n, SEXP len, SEXP margin) {
  zero_views_t z = {0};
  z.n = (R_xlen_t)Rf_asReal(n);
  z.len = Rf_asInteger(len);
  z.target = x;
  z.use_slices = Rf_asLogical(slices) == TRUE;
  z.sizes[0] = (size_t)z.len + 1;
  z.maps[0] = zero_pages(z.sizes[0]);
  if (z.maps[0] == NULL) Rf_error("client: cannot map the string bytes");
  if (Rf_asReal(margin) > 0) cap_address_space(Rf_asReal(margin));
  return R_ExecWithCleanup(fill_huge_exec, &z, zero_views_release, &z);
}
