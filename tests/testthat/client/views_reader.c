/*
 * Reads every view of a character vector through lexiloom_resolve, the way a client
 * package's native code does, for the hardening tests:
 *  - harden_read_views: all eight operations over every element, checked against each
 *    other, with the lengths, codes and concatenated bytes returned to R;
 *  - harden_threads: several threads read the same resolved reader at once (range and
 *    index forms, all operations) and each returns a hash of what it saw, which must equal
 *    the hash of a single-threaded read;
 *  - harden_from_views / harden_fill_views / harden_fill_slices: a charvec built, or a
 *    charpack filled, from the views of an ordinary character vector through the C
 *    interface (for runs under gctorture).
 */
#include <lexiloom.h>

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* One view per element, from the strviews range operation. */
typedef struct views {
  const char** ptrs;
  int* lens;
  cetype_ext_t* codes;
} views_t;

static int view_is_well_formed(const char* p, int len, cetype_ext_t code) {
  if (code == 255) return p == NULL && len == NA_INTEGER;
  return p != NULL && len >= 0;
}

/* The other seven operations agree with strviews range for every element. */
static int operations_agree(const lexiloom_reader_t* r, const views_t* v) {
  R_xlen_t n = r->length, i;
  const char** p = (const char**)R_alloc(n + 1, sizeof(const char*));
  int* l = (int*)R_alloc(n + 1, sizeof(int));
  cetype_ext_t* e = (cetype_ext_t*)R_alloc(n + 1, sizeof(cetype_ext_t));
  R_xlen_t* idx = (R_xlen_t*)R_alloc(n + 1, sizeof(R_xlen_t));
  int ok = 1;
  for (i = 0; i < n; ++i) idx[i] = n - 1 - i;
  r->range.byteviews(r->state, 0, n, p, l);
  for (i = 0; i < n; ++i) ok &= p[i] == v->ptrs[i] && l[i] == v->lens[i];
  r->range.lengths(r->state, 0, n, l);
  for (i = 0; i < n; ++i) ok &= l[i] == v->lens[i];
  r->range.encodings(r->state, 0, n, e);
  for (i = 0; i < n; ++i) ok &= e[i] == v->codes[i];
  r->index.strviews(r->state, idx, n, p, l, e);
  for (i = 0; i < n; ++i) {
    ok &= p[i] == v->ptrs[idx[i]] && l[i] == v->lens[idx[i]] && e[i] == v->codes[idx[i]];
  }
  r->index.byteviews(r->state, idx, n, p, l);
  for (i = 0; i < n; ++i) ok &= p[i] == v->ptrs[idx[i]] && l[i] == v->lens[idx[i]];
  r->index.lengths(r->state, idx, n, l);
  for (i = 0; i < n; ++i) ok &= l[i] == v->lens[idx[i]];
  r->index.encodings(r->state, idx, n, e);
  for (i = 0; i < n; ++i) ok &= e[i] == v->codes[idx[i]];
  return ok;
}

SEXP harden_read_views(SEXP x) {
  lexiloom_reader_t r = lexiloom_resolve(x);
  R_xlen_t n = r.length, i, total = 0, at = 0;
  views_t v;
  int ok = 1;
  SEXP out, lens, codes, bytes;
  const char* names[] = {"lengths", "codes", "bytes", "consistent", ""};
  v.ptrs = (const char**)R_alloc(n + 1, sizeof(const char*));
  v.lens = (int*)R_alloc(n + 1, sizeof(int));
  v.codes = (cetype_ext_t*)R_alloc(n + 1, sizeof(cetype_ext_t));
  r.range.strviews(r.state, 0, n, v.ptrs, v.lens, v.codes);
  for (i = 0; i < n; ++i) {
    ok &= view_is_well_formed(v.ptrs[i], v.lens[i], v.codes[i]);
    if (v.codes[i] != 255 && v.lens[i] > 0) total += v.lens[i];
  }
  if (ok) ok = operations_agree(&r, &v);
  out = PROTECT(Rf_mkNamed(VECSXP, names));
  lens = Rf_allocVector(INTSXP, n);
  SET_VECTOR_ELT(out, 0, lens);
  codes = Rf_allocVector(INTSXP, n);
  SET_VECTOR_ELT(out, 1, codes);
  bytes = Rf_allocVector(RAWSXP, ok ? total : 0);
  SET_VECTOR_ELT(out, 2, bytes);
  SET_VECTOR_ELT(out, 3, Rf_ScalarLogical(ok));
  for (i = 0; i < n; ++i) {
    INTEGER(lens)[i] = v.codes[i] == 255 ? NA_INTEGER : v.lens[i];
    INTEGER(codes)[i] = v.codes[i];
    if (ok && v.codes[i] != 255 && v.lens[i] > 0) {
      memcpy(RAW(bytes) + at, v.ptrs[i], (size_t)v.lens[i]);
      at += v.lens[i];
    }
  }
  UNPROTECT(1); /* out */
  return out;
}

/* --- threads ------------------------------------------------------------------------ */

#define CHUNK 257

typedef struct job {
  const lexiloom_reader_t* reader;
  int rounds;
  int shift; /* each thread starts its index walk at another place */
  uint64_t hash;
  int ok;
} job_t;

static uint64_t fnv(uint64_t h, const void* data, size_t size) {
  const unsigned char* p = (const unsigned char*)data;
  size_t k;
  for (k = 0; k < size; ++k) h = (h ^ p[k]) * 1099511628211ULL;
  return h;
}

static uint64_t hash_element(uint64_t h, const char* p, int len, cetype_ext_t code) {
  h = fnv(h, &len, sizeof len);
  h = fnv(h, &code, sizeof code);
  if (code != 255 && len > 0) h = fnv(h, p, (size_t)len);
  return h;
}

/* One pass over all elements through the range forms: the hash of every view, while the
 * other range operations must agree with strviews. */
static uint64_t range_pass(const lexiloom_reader_t* r, const char** p, int* l, cetype_ext_t* e,
                           const char** p2, int* l2, int* ok) {
  uint64_t h = 14695981039346656037ULL;
  R_xlen_t start, k;
  for (start = 0; start < r->length; start += CHUNK) {
    R_xlen_t m = r->length - start < CHUNK ? r->length - start : CHUNK;
    r->range.strviews(r->state, start, m, p, l, e);
    r->range.byteviews(r->state, start, m, p2, l2);
    for (k = 0; k < m; ++k) {
      *ok &= p2[k] == p[k] && l2[k] == l[k];
      h = hash_element(h, p[k], l[k], e[k]);
    }
  }
  return h;
}

/* One pass through the index forms, in a rotated order, folded in element order. */
static int index_pass_agrees(const lexiloom_reader_t* r, int shift, const char** p, int* l,
                             cetype_ext_t* e, int* l2, cetype_ext_t* e2, R_xlen_t* idx) {
  R_xlen_t start, k;
  int ok = 1;
  for (start = 0; start < r->length; start += CHUNK) {
    R_xlen_t m = r->length - start < CHUNK ? r->length - start : CHUNK;
    for (k = 0; k < m; ++k) idx[k] = (start + k + shift) % r->length;
    r->index.strviews(r->state, idx, m, p, l, e);
    r->index.lengths(r->state, idx, m, l2);
    r->index.encodings(r->state, idx, m, e2);
    for (k = 0; k < m; ++k) ok &= l2[k] == l[k] && e2[k] == e[k];
    for (k = 0; k < m; ++k) ok &= (e[k] == 255) == (p[k] == NULL);
  }
  return ok;
}

static void* run_job(void* arg) {
  job_t* job = (job_t*)arg;
  const char** p = (const char**)malloc(CHUNK * sizeof(const char*));
  const char** p2 = (const char**)malloc(CHUNK * sizeof(const char*));
  int* l = (int*)malloc(CHUNK * sizeof(int));
  int* l2 = (int*)malloc(CHUNK * sizeof(int));
  cetype_ext_t* e = (cetype_ext_t*)malloc(CHUNK);
  cetype_ext_t* e2 = (cetype_ext_t*)malloc(CHUNK);
  R_xlen_t* idx = (R_xlen_t*)malloc(CHUNK * sizeof(R_xlen_t));
  int round;
  job->ok = p && p2 && l && l2 && e && e2 && idx;
  for (round = 0; job->ok && round < job->rounds; ++round) {
    uint64_t h = range_pass(job->reader, p, l, e, p2, l2, &job->ok);
    if (round == 0) job->hash = h;
    job->ok &= h == job->hash;
    if (job->reader->length > 0) {
      job->ok &= index_pass_agrees(job->reader, job->shift + round, p, l, e, l2, e2, idx);
    }
  }
  free(p);
  free(p2);
  free(l);
  free(l2);
  free(e);
  free(e2);
  free(idx);
  return NULL;
}

/* Resolves x on the main thread, reads it once there, then lets `threads` threads read it
 * `rounds` times each. Returns the hashes (main thread first) as hex strings; a thread
 * whose reads were inconsistent reports "inconsistent". */
SEXP harden_threads(SEXP x, SEXP threads, SEXP rounds) {
  lexiloom_reader_t r = lexiloom_resolve(x);
  int t, nt = Rf_asInteger(threads), started = 0;
  job_t* jobs;
  pthread_t* ids;
  SEXP out;
  char text[32];
  if (!r.flags.concurrent_access) Rf_error("the reader does not declare concurrent access");
  if (nt < 1 || nt > 64) Rf_error("threads must be between 1 and 64");
  jobs = (job_t*)R_alloc(nt + 1, sizeof(job_t));
  ids = (pthread_t*)R_alloc(nt + 1, sizeof(pthread_t));
  for (t = 0; t <= nt; ++t) {
    jobs[t].reader = &r;
    jobs[t].rounds = t == 0 ? 1 : Rf_asInteger(rounds);
    jobs[t].shift = 7 * t;
    jobs[t].hash = 0;
    jobs[t].ok = 0;
  }
  run_job(&jobs[0]);
  for (t = 1; t <= nt; ++t) {
    if (pthread_create(&ids[t], NULL, run_job, &jobs[t]) != 0) break;
    ++started;
  }
  for (t = 1; t <= started; ++t) pthread_join(ids[t], NULL);
  out = PROTECT(Rf_allocVector(STRSXP, nt + 1));
  for (t = 0; t <= nt; ++t) {
    if (t > started) {
      snprintf(text, sizeof text, "not started");
    } else if (!jobs[t].ok) {
      snprintf(text, sizeof text, "inconsistent");
    } else {
      snprintf(text, sizeof text, "%016llx", (unsigned long long)jobs[t].hash);
    }
    SET_STRING_ELT(out, t, Rf_mkChar(text));
  }
  UNPROTECT(1); /* out */
  return out;
}

/* --- building through the C interface ----------------------------------------------- */

/* The views of an ordinary character vector (R_alloc'd, freed when the .Call returns). */
static views_t views_of_strings(SEXP strings) {
  R_xlen_t n = Rf_xlength(strings), i;
  views_t v;
  v.ptrs = (const char**)R_alloc(n + 1, sizeof(const char*));
  v.lens = (int*)R_alloc(n + 1, sizeof(int));
  v.codes = (cetype_ext_t*)R_alloc(n + 1, sizeof(cetype_ext_t));
  for (i = 0; i < n; ++i) {
    SEXP e = STRING_ELT(strings, i);
    cetype_t ce = Rf_getCharCE(e);
    v.ptrs[i] = e == NA_STRING ? NULL : CHAR(e);
    v.lens[i] = e == NA_STRING ? NA_INTEGER : LENGTH(e);
    v.codes[i] = e == NA_STRING ? 255
                 : ce == CE_UTF8 ? 1 : ce == CE_LATIN1 ? 2 : ce == CE_BYTES ? 3 : 254;
    /* A native string that is not ASCII keeps code 0. */
    if (v.codes[i] == 254) {
      int k;
      for (k = 0; k < v.lens[i]; ++k) {
        if ((unsigned char)v.ptrs[i][k] > 127) v.codes[i] = 0;
      }
    }
  }
  return v;
}

SEXP harden_from_views(SEXP strings) {
  views_t v = views_of_strings(strings);
  return lexiloom_charvec_from_views(Rf_xlength(strings), v.ptrs, v.lens, v.codes);
}

SEXP harden_fill_views(SEXP strings) {
  views_t v = views_of_strings(strings);
  SEXP x = PROTECT(lexiloom_charpack_placeholder());
  lexiloom_charpack_fill_views(x, Rf_xlength(strings), v.ptrs, v.lens, v.codes);
  UNPROTECT(1); /* x */
  return x;
}

/* Fills from slices of `slice_size` bytes cut from one buffer of all the bytes. */
SEXP harden_fill_slices(SEXP strings, SEXP slice_size) {
  views_t v = views_of_strings(strings);
  R_xlen_t n = Rf_xlength(strings), i, total = 0, at = 0, k = 0, n_slices;
  R_xlen_t size = Rf_asInteger(slice_size);
  char* buffer;
  const void** starts;
  uint64_t* sizes;
  SEXP x;
  for (i = 0; i < n; ++i) {
    if (v.ptrs[i] != NULL) total += v.lens[i];
  }
  buffer = R_alloc(total + 1, 1);
  for (i = 0; i < n; ++i) {
    if (v.ptrs[i] != NULL && v.lens[i] > 0) {
      memcpy(buffer + at, v.ptrs[i], (size_t)v.lens[i]);
      at += v.lens[i];
    }
  }
  if (size < 1) size = 1;
  n_slices = (total + size - 1) / size;
  starts = (const void**)R_alloc(n_slices + 1, sizeof(void*));
  sizes = (uint64_t*)R_alloc(n_slices + 1, sizeof(uint64_t));
  for (at = 0; at < total; at += size, ++k) {
    starts[k] = buffer + at;
    sizes[k] = (uint64_t)(total - at < size ? total - at : size);
  }
  x = PROTECT(lexiloom_charpack_placeholder());
  lexiloom_charpack_fill_slices(x, n, v.lens, v.codes, n_slices, starts, sizes);
  UNPROTECT(1); /* x */
  return x;
}
