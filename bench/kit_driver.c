/*
 * Native side of bench/kit.R: text classification against memchr over the same bytes, and
 * the string builder against lexiloom_charvec_from_views and the charpack views fill on
 * the same views. Every function returns the best of `reps` timed runs per variant.
 */
#include <string.h>
#include <time.h>

#include <lexiloom.h>

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

static volatile size_t sink;

/* The views of the lines of a raw vector (newline-terminated), in R_alloc memory. */
typedef struct {
  R_xlen_t n;
  const char** ptrs;
  int* lens;
  cetype_ext_t* encs;
} views_t;

static views_t line_views(SEXP text) {
  views_t v;
  const char* p = (const char*)RAW(text);
  const char* end = p + XLENGTH(text);
  const char* q;
  R_xlen_t n = 0;
  for (q = p; q < end; ++q) n += *q == '\n';
  v.n = n;
  v.ptrs = (const char**)R_alloc((size_t)n + 1, sizeof(char*));
  v.lens = (int*)R_alloc((size_t)n + 1, sizeof(int));
  v.encs = (cetype_ext_t*)R_alloc((size_t)n + 1, 1);
  for (n = 0; n < v.n; ++n) {
    const char* nl = (const char*)memchr(p, '\n', (size_t)(end - p));
    v.ptrs[n] = p;
    v.lens[n] = (int)(nl - p);
    v.encs[n] = LEXILOOM_ENC_ASCII;
    p = nl + 1;
  }
  return v;
}

#define BEST(var, body)                  \
  do {                                   \
    double t0_ = now(), d_;              \
    body;                                \
    d_ = now() - t0_;                    \
    if (d_ < (var)) (var) = d_;          \
  } while (0)

/* c(classify, memchr) over one buffer. */
SEXP kit_bench_classify_buffer(SEXP text, SEXP reps) {
  const char* p = (const char*)RAW(text);
  size_t size = (size_t)XLENGTH(text);
  double tc = 1e30, tm = 1e30;
  int r;
  SEXP out;
  for (r = 0; r < Rf_asInteger(reps); ++r) {
    BEST(tc, sink += (size_t)lexiloom_classify_text(p, size));
    BEST(tm, sink += (size_t)(memchr(p, 0, size) != NULL));
  }
  out = Rf_allocVector(REALSXP, 2);
  REAL(out)[0] = tc;
  REAL(out)[1] = tm;
  return out;
}

/* c(classify_views, memchr per view) over the lines of text. */
SEXP kit_bench_classify_views(SEXP text, SEXP reps) {
  views_t v = line_views(text);
  double tc = 1e30, tm = 1e30;
  int r;
  R_xlen_t i;
  lexiloom_text_class_t why;
  SEXP out;
  for (r = 0; r < Rf_asInteger(reps); ++r) {
    BEST(tc, sink += (size_t)lexiloom_classify_views(v.n, v.ptrs, v.lens, v.encs, &why));
    BEST(tm, for (i = 0; i < v.n; ++i) sink += (size_t)(memchr(v.ptrs[i], 0, (size_t)v.lens[i]) != NULL));
  }
  out = Rf_allocVector(REALSXP, 2);
  REAL(out)[0] = tc;
  REAL(out)[1] = tm;
  return out;
}

/* Builds a vector from the views with one of the variants; returns it. */
static SEXP build(const views_t* v, int variant) {
  SEXP x, b;
  R_xlen_t i;
  switch (variant) {
    case 0: return lexiloom_charvec_from_views(v->n, v->ptrs, v->lens, v->encs);
    case 1: case 2: case 4: case 5:
      b = PROTECT(lexiloom_builder_new());
      if (variant == 1 || variant == 4) {
        for (i = 0; i < v->n; ++i) lexiloom_builder_append1(b, v->ptrs[i], (size_t)v->lens[i], v->encs[i]);
      } else {
        for (i = 0; i < v->n; i += 4096) {
          R_xlen_t m = v->n - i < 4096 ? v->n - i : 4096;
          lexiloom_builder_append(b, m, v->ptrs + i, v->lens + i, v->encs + i);
        }
      }
      x = lexiloom_builder_finish(b, variant < 3 ? LEXILOOM_FINISH_CHARVEC : LEXILOOM_FINISH_CHARPACK);
      UNPROTECT(1);
      return x;
    default:
      x = PROTECT(lexiloom_charpack_placeholder());
      lexiloom_charpack_fill_views(x, v->n, v->ptrs, v->lens, v->encs);
      UNPROTECT(1);
      return x;
  }
}

/* Best times of: charvec from views, builder one at a time -> charvec, builder in batches
 * of 4096 -> charvec, charpack views fill, builder one at a time -> charpack, builder in
 * batches -> charpack. Collects garbage before each run, outside the timing. */
SEXP kit_bench_build(SEXP text, SEXP reps) {
  views_t v = line_views(text);
  double best[6] = {1e30, 1e30, 1e30, 1e30, 1e30, 1e30};
  int r, variant;
  SEXP out;
  for (r = 0; r < Rf_asInteger(reps); ++r) {
    for (variant = 0; variant < 6; ++variant) {
      R_gc();
      BEST(best[variant], sink += (size_t)XLENGTH(build(&v, variant == 3 ? 6 : variant)));
    }
  }
  out = Rf_allocVector(REALSXP, 6);
  memcpy(REAL(out), best, sizeof best);
  return out;
}
