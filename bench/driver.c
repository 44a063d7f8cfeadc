/*
 * Native driver of the benchmark suite. It is compiled at run time with R CMD SHLIB against
 * the INSTALLED lexiloom header and binds the C-callables through the header's wrappers,
 * exactly as a client package would.
 *
 * What it does:
 *   - makes the input: n distinct ASCII strings of 16 to 24 bytes in one malloc'd buffer,
 *     with the pointer/length/code arrays and a list of byte slices over the buffer; a tag
 *     is written into every string so that inputs of different tags share no string;
 *   - builds character vectors from the input: base R (Rf_mkCharLenCE + SET_STRING_ELT),
 *     charvec from views, charpack views fill, charpack slices fill;
 *   - reads every element's bytes: the base loop, resolve + range or index string views,
 *     and a plain memcpy of a charvec's record arrays (the floor for a range read);
 *   - a monotonic clock and the process's resident memory figures.
 * Every read folds the views it gets into the same checksum (sum of lengths, sum of first
 * bytes, sum of codes), so the compiler cannot drop the work and the variants can be
 * checked against each other.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>

#include <lexiloom.h>

/* ------------------------------------------------------------------------------------ */
/* Input */

typedef struct bench_input {
  R_xlen_t n;
  char* bytes;          /* all strings back to back */
  uint64_t total;       /* bytes in use */
  const char** ptrs;    /* per element */
  int* lens;
  cetype_ext_t* encs;
  R_xlen_t n_slices;    /* the buffer cut into fixed-size slices, as a file reader would */
  const void** slice_ptrs;
  uint64_t* slice_sizes;
} bench_input;

static void input_free(bench_input* in) {
  if (in == NULL) return;
  free(in->bytes);
  free((void*)in->ptrs);
  free(in->lens);
  free(in->encs);
  free((void*)in->slice_ptrs);
  free(in->slice_sizes);
  free(in);
}

static void input_finalize(SEXP ptr) {
  input_free((bench_input*)R_ExternalPtrAddr(ptr));
  R_ClearExternalPtr(ptr);
}

static bench_input* input_of(SEXP ptr) {
  if (TYPEOF(ptr) != EXTPTRSXP || R_ExternalPtrAddr(ptr) == NULL) {
    Rf_error("bench: not a live input");
  }
  return (bench_input*)R_ExternalPtrAddr(ptr);
}

static uint64_t mix64(uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

static const char digits32[] = "0123456789abcdefghijklmnopqrstuv";

/* String i of tag t: 16 + (hash % 9) bytes; two tag digits and six index digits in base 32
 * make it distinct (up to 2^30 elements and 1024 tags), lower-case letters fill the rest. */
static int write_string(char* out, uint64_t i, uint64_t tag) {
  uint64_t h = mix64(i * 1024 + tag);
  int len = 16 + (int)(h % 9);
  out[0] = digits32[(tag >> 5) & 31];
  out[1] = digits32[tag & 31];
  for (int k = 0; k < 6; k++) out[2 + k] = digits32[(i >> (5 * (5 - k))) & 31];
  for (int k = 8; k < len; k++) {
    h = mix64(h);
    out[k] = (char)('a' + h % 26);
  }
  return len;
}

static void input_fill_slices(bench_input* in, uint64_t slice_size) {
  R_xlen_t k = (R_xlen_t)((in->total + slice_size - 1) / slice_size);
  in->slice_ptrs = (const void**)malloc(sizeof(void*) * (size_t)(k > 0 ? k : 1));
  in->slice_sizes = (uint64_t*)malloc(sizeof(uint64_t) * (size_t)(k > 0 ? k : 1));
  if (in->slice_ptrs == NULL || in->slice_sizes == NULL) return;
  for (R_xlen_t j = 0; j < k; j++) {
    uint64_t from = (uint64_t)j * slice_size;
    uint64_t to = from + slice_size < in->total ? from + slice_size : in->total;
    in->slice_ptrs[j] = in->bytes + from;
    in->slice_sizes[j] = to - from;
  }
  in->n_slices = k;
}

/* bench_input_new(n, tag, slice_size): an external pointer to a new input. */
SEXP bench_input_new(SEXP n_, SEXP tag_, SEXP slice_size_) {
  R_xlen_t n = (R_xlen_t)Rf_asReal(n_);
  uint64_t tag = (uint64_t)Rf_asInteger(tag_);
  uint64_t slice_size = (uint64_t)Rf_asReal(slice_size_);
  if (n < 0 || n >= ((R_xlen_t)1 << 30) || tag >= 1024 || slice_size == 0) {
    Rf_error("bench: bad input arguments");
  }
  bench_input* in = (bench_input*)calloc(1, sizeof(bench_input));
  if (in == NULL) Rf_error("bench: out of memory");
  in->n = n;
  in->bytes = (char*)malloc((size_t)n * 24 + 1);
  in->ptrs = (const char**)malloc(sizeof(char*) * (size_t)n + 1);
  in->lens = (int*)malloc(sizeof(int) * (size_t)n + 1);
  in->encs = (cetype_ext_t*)malloc((size_t)n + 1);
  if (!in->bytes || !in->ptrs || !in->lens || !in->encs) {
    input_free(in);
    Rf_error("bench: out of memory");
  }
  char* cursor = in->bytes;
  for (R_xlen_t i = 0; i < n; i++) {
    int len = write_string(cursor, (uint64_t)i, tag);
    in->ptrs[i] = cursor;
    in->lens[i] = len;
    in->encs[i] = LEXILOOM_ENC_ASCII;
    cursor += len;
  }
  in->total = (uint64_t)(cursor - in->bytes);
  input_fill_slices(in, slice_size);
  if (in->slice_ptrs == NULL || in->slice_sizes == NULL) {
    input_free(in);
    Rf_error("bench: out of memory");
  }
  SEXP ptr = PROTECT(R_MakeExternalPtr(in, R_NilValue, R_NilValue));
  R_RegisterCFinalizerEx(ptr, input_finalize, TRUE);
  UNPROTECT(1);
  return ptr;
}

/* The input as an ordinary R list (n, total bytes, number of slices), for reports. */
SEXP bench_input_info(SEXP ptr) {
  bench_input* in = input_of(ptr);
  SEXP out = PROTECT(Rf_allocVector(REALSXP, 3));
  REAL(out)[0] = (double)in->n;
  REAL(out)[1] = (double)in->total;
  REAL(out)[2] = (double)in->n_slices;
  UNPROTECT(1);
  return out;
}

/* Frees the input now rather than at the next garbage collection. */
SEXP bench_input_free(SEXP ptr) {
  if (TYPEOF(ptr) == EXTPTRSXP) input_finalize(ptr);
  return R_NilValue;
}

/* ------------------------------------------------------------------------------------ */
/* Construction */

SEXP bench_build_base(SEXP ptr) {
  bench_input* in = input_of(ptr);
  SEXP x = PROTECT(Rf_allocVector(STRSXP, in->n));
  for (R_xlen_t i = 0; i < in->n; i++) {
    SET_STRING_ELT(x, i, Rf_mkCharLenCE(in->ptrs[i], in->lens[i], CE_NATIVE));
  }
  UNPROTECT(1);
  return x;
}

SEXP bench_build_charvec(SEXP ptr) {
  bench_input* in = input_of(ptr);
  return lexiloom_charvec_from_views(in->n, in->ptrs, in->lens, in->encs);
}

SEXP bench_build_charpack_views(SEXP ptr) {
  bench_input* in = input_of(ptr);
  SEXP x = PROTECT(lexiloom_charpack_placeholder());
  lexiloom_charpack_fill_views(x, in->n, in->ptrs, in->lens, in->encs);
  UNPROTECT(1);
  return x;
}

SEXP bench_build_charpack_slices(SEXP ptr) {
  bench_input* in = input_of(ptr);
  SEXP x = PROTECT(lexiloom_charpack_placeholder());
  lexiloom_charpack_fill_slices(x, in->n, in->lens, in->encs, in->n_slices, in->slice_ptrs,
                                in->slice_sizes);
  UNPROTECT(1);
  return x;
}

/* ------------------------------------------------------------------------------------ */
/* Reading */

typedef struct checksum {
  uint64_t bytes;  /* sum of lengths of non-NA elements */
  uint64_t first;  /* sum of the first byte of every non-empty element */
  uint64_t codes;  /* sum of encoding codes */
} checksum;

static inline void fold_views(checksum* sum, R_xlen_t n, const char** ptr, const int* len,
                              const cetype_ext_t* enc) {
  for (R_xlen_t k = 0; k < n; k++) {
    if (len[k] > 0) {
      sum->bytes += (uint64_t)len[k];
      sum->first += (unsigned char)ptr[k][0];
    }
    sum->codes += enc[k];
  }
}

static SEXP checksum_sexp(const checksum* sum) {
  SEXP out = PROTECT(Rf_allocVector(REALSXP, 3));
  REAL(out)[0] = (double)sum->bytes;
  REAL(out)[1] = (double)sum->first;
  REAL(out)[2] = (double)sum->codes;
  UNPROTECT(1);
  return out;
}

#define BENCH_MAX_BATCH 65536

static R_xlen_t batch_of(SEXP batch_) {
  int b = Rf_asInteger(batch_);
  if (b == NA_INTEGER || b < 1 || b > BENCH_MAX_BATCH) Rf_error("bench: bad batch size");
  return (R_xlen_t)b;
}

/* The base loop: what native code does today with an ordinary character vector. */
SEXP bench_read_base(SEXP x) {
  if (TYPEOF(x) != STRSXP) Rf_error("bench: x must be a character vector");
  checksum sum = {0, 0, 0};
  R_xlen_t n = XLENGTH(x);
  for (R_xlen_t i = 0; i < n; i++) {
    SEXP s = STRING_ELT(x, i);
    if (s == NA_STRING) {
      sum.codes += LEXILOOM_ENC_NA;
      continue;
    }
    const char* p = R_CHAR(s);
    int len = LENGTH(s);
    cetype_t ce = Rf_getCharCE(s);
    if (len > 0) {
      sum.bytes += (uint64_t)len;
      sum.first += (unsigned char)p[0];
    }
    sum.codes += (uint64_t)ce;
  }
  return checksum_sexp(&sum);
}

static const char* view_ptrs[BENCH_MAX_BATCH];
static int view_lens[BENCH_MAX_BATCH];
static cetype_ext_t view_encs[BENCH_MAX_BATCH];
static R_xlen_t view_idx[BENCH_MAX_BATCH];

typedef void (*fold_fn)(checksum* sum, R_xlen_t n, const char** ptr, const int* len,
                        const cetype_ext_t* enc);

/* Lengths, pointer values and codes, without touching the string bytes. */
static void fold_views_shallow(checksum* sum, R_xlen_t n, const char** ptr, const int* len,
                               const cetype_ext_t* enc) {
  for (R_xlen_t k = 0; k < n; k++) {
    if (len[k] > 0) sum->bytes += (uint64_t)len[k];
    sum->first += (uint64_t)(uintptr_t)ptr[k];
    sum->codes += enc[k];
  }
}

static SEXP read_range(SEXP x, SEXP batch_, fold_fn fold) {
  R_xlen_t batch = batch_of(batch_);
  lexiloom_reader_t r = lexiloom_resolve(x);
  checksum sum = {0, 0, 0};
  for (R_xlen_t start = 0; start < r.length; start += batch) {
    R_xlen_t k = r.length - start < batch ? r.length - start : batch;
    r.range.strviews(r.state, start, k, view_ptrs, view_lens, view_encs);
    fold(&sum, k, view_ptrs, view_lens, view_encs);
  }
  return checksum_sexp(&sum);
}

SEXP bench_read_range(SEXP x, SEXP batch_) { return read_range(x, batch_, fold_views); }

/* The same range read with the shallow fold: the reader's own cost, without the client's
 * reads of the strings. */
SEXP bench_read_range_shallow(SEXP x, SEXP batch_) {
  return read_range(x, batch_, fold_views_shallow);
}

/* Index form over consecutive positions, so that it reads the same elements in the same
 * order as the base loop; filling the positions is part of the client's work. */
SEXP bench_read_index(SEXP x, SEXP batch_) {
  R_xlen_t batch = batch_of(batch_);
  lexiloom_reader_t r = lexiloom_resolve(x);
  checksum sum = {0, 0, 0};
  for (R_xlen_t start = 0; start < r.length; start += batch) {
    R_xlen_t k = r.length - start < batch ? r.length - start : batch;
    for (R_xlen_t j = 0; j < k; j++) view_idx[j] = start + j;
    r.index.strviews(r.state, view_idx, k, view_ptrs, view_lens, view_encs);
    fold_views(&sum, k, view_ptrs, view_lens, view_encs);
  }
  return checksum_sexp(&sum);
}

/* The floor for a range read of a charvec: copy the same 13 bytes per element straight
 * from its record arrays, then fold them the same way. */
SEXP bench_read_memcpy(SEXP x, SEXP batch_) {
  R_xlen_t batch = batch_of(batch_);
  lexiloom_store_t* store = lexiloom_charvec_get_store(x);
  if (store == NULL) Rf_error("bench: x must be a fresh charvec");
  R_xlen_t n = (R_xlen_t)store->records.length;
  checksum sum = {0, 0, 0};
  for (R_xlen_t start = 0; start < n; start += batch) {
    R_xlen_t k = n - start < batch ? n - start : batch;
    memcpy(view_ptrs, store->records.ptrs + start, sizeof(char*) * (size_t)k);
    memcpy(view_lens, store->records.lengths + start, sizeof(int) * (size_t)k);
    memcpy(view_encs, store->records.encodings + start, (size_t)k);
    fold_views(&sum, k, view_ptrs, view_lens, view_encs);
  }
  return checksum_sexp(&sum);
}

/* ------------------------------------------------------------------------------------ */
/* Clock and memory */

SEXP bench_now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return Rf_ScalarReal((double)ts.tv_sec + (double)ts.tv_nsec * 1e-9);
}

static double status_kb(const char* key) {
  FILE* f = fopen("/proc/self/status", "r");
  if (f == NULL) return NA_REAL;
  char line[256];
  size_t key_len = strlen(key);
  double value = NA_REAL;
  while (fgets(line, sizeof line, f) != NULL) {
    if (strncmp(line, key, key_len) == 0 && line[key_len] == ':') {
      value = strtod(line + key_len + 1, NULL);
      break;
    }
  }
  fclose(f);
  return value;
}

/* c(VmRSS, VmHWM) in bytes. */
SEXP bench_memory(void) {
  SEXP out = PROTECT(Rf_allocVector(REALSXP, 2));
  REAL(out)[0] = status_kb("VmRSS") * 1024.0;
  REAL(out)[1] = status_kb("VmHWM") * 1024.0;
  UNPROTECT(1);
  return out;
}

/* Seconds to touch `mib` MiB of memory fresh from the kernel, one byte per 4 KiB page: the
 * page-fault cost of this machine at this moment, reported beside the results because it
 * weighs on every operation that allocates large buffers. */
SEXP bench_first_touch(SEXP mib_) {
  size_t size = (size_t)Rf_asInteger(mib_) << 20;
  char* p = (char*)mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return Rf_ScalarReal(NA_REAL);
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  for (size_t off = 0; off < size; off += 4096) ((volatile char*)p)[off] = 1;
  clock_gettime(CLOCK_MONOTONIC, &t1);
  munmap(p, size);
  return Rf_ScalarReal((double)(t1.tv_sec - t0.tv_sec) + (double)(t1.tv_nsec - t0.tv_nsec) * 1e-9);
}

/* Resets the peak (VmHWM) to the current resident size; FALSE where the kernel refuses. */
SEXP bench_reset_peak(void) {
  FILE* f = fopen("/proc/self/clear_refs", "w");
  if (f == NULL) return Rf_ScalarLogical(FALSE);
  int ok = fputs("5", f) >= 0;
  ok = (fclose(f) == 0) && ok;
  return Rf_ScalarLogical(ok);
}
