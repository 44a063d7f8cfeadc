/*
 * Text buffers split into lines, as lexiloom vectors.
 *
 * The lines are described by views (pointer, length, encoding code) that point straight
 * into the caller's buffer: nothing is copied and no R string is made here. lexiloom
 * copies the bytes once, into the charvec's store or the charpack's payload, so the views
 * only have to stay valid for the duration of the lexiloom call. The view arrays come
 * from R_alloc, which R frees when the .Call returns, also when lexiloom raises an error.
 */
#include <limits.h>
#include <string.h>

#include <lexiloom.h>

#include "lexiloomclient.h"

typedef struct {
  R_xlen_t n;
  const char** ptrs;
  int* lens;
  cetype_ext_t* encs;
} line_views_t;

/* The bytes of a raw vector or of a single string (R makes the string UTF-8 first). */
static const char* text_bytes(SEXP text, R_xlen_t* size) {
  if (TYPEOF(text) == RAWSXP) {
    *size = XLENGTH(text);
    return (const char*)RAW(text);
  }
  *size = LENGTH(STRING_ELT(text, 0));
  return CHAR(STRING_ELT(text, 0));
}

static R_xlen_t count_lines(const char* p, const char* end) {
  R_xlen_t n = 0;
  while (p < end) {
    const char* newline = (const char*)memchr(p, '\n', (size_t)(end - p));
    ++n;
    if (newline == NULL) break;
    p = newline + 1;
  }
  return n;
}

/* ASCII lines get the ASCII code, all others are taken as UTF-8. */
static cetype_ext_t line_code(const char* p, int len) {
  int i;
  for (i = 0; i < len; ++i) {
    if ((unsigned char)p[i] >= 0x80) return LEXILOOM_ENC_UTF8;
  }
  return LEXILOOM_ENC_ASCII;
}

/* Views of the lines of text; a line equal to `na` (when given) is NA. A trailing "\r" is
 * dropped, and a final newline does not start another line. */
static line_views_t split_lines(SEXP text, SEXP na) {
  line_views_t v;
  R_xlen_t size, i;
  const char* p = text_bytes(text, &size);
  const char* end = p + size;
  const char* na_text = na == R_NilValue ? NULL : CHAR(STRING_ELT(na, 0));
  size_t na_len = na_text == NULL ? 0 : strlen(na_text);
  v.n = count_lines(p, end);
  v.ptrs = (const char**)R_alloc((size_t)v.n + 1, sizeof(const char*));
  v.lens = (int*)R_alloc((size_t)v.n + 1, sizeof(int));
  v.encs = (cetype_ext_t*)R_alloc((size_t)v.n + 1, sizeof(cetype_ext_t));
  for (i = 0; i < v.n; ++i) {
    const char* newline = (const char*)memchr(p, '\n', (size_t)(end - p));
    const char* stop = newline == NULL ? end : newline;
    R_xlen_t len = stop - p;
    if (len > 0 && p[len - 1] == '\r') --len;
    if (len > INT_MAX) Rf_error("line %lld is longer than R strings can be", (long long)i + 1);
    if (na_text != NULL && (size_t)len == na_len && memcmp(p, na_text, na_len) == 0) {
      v.ptrs[i] = NULL;
      v.lens[i] = NA_INTEGER;
      v.encs[i] = LEXILOOM_ENC_NA;
    } else {
      v.ptrs[i] = p;
      v.lens[i] = (int)len;
      v.encs[i] = line_code(p, (int)len);
    }
    p = stop + 1;
  }
  return v;
}

SEXP C_lines_charvec(SEXP text, SEXP na) {
  line_views_t v = split_lines(text, na);
  return lexiloom_charvec_from_views(v.n, v.ptrs, v.lens, v.encs);
}

/* Fills from slices: one slice per non-NA line, each still inside the buffer, so lexiloom
 * gathers the bytes without the client joining them first. */
static void fill_from_line_slices(SEXP x, const line_views_t* v) {
  R_xlen_t i, k = 0;
  const void** slice_ptrs = (const void**)R_alloc((size_t)v->n + 1, sizeof(const void*));
  uint64_t* slice_sizes = (uint64_t*)R_alloc((size_t)v->n + 1, sizeof(uint64_t));
  for (i = 0; i < v->n; ++i) {
    if (v->ptrs[i] == NULL) continue;
    slice_ptrs[k] = v->ptrs[i];
    slice_sizes[k] = (uint64_t)v->lens[i];
    ++k;
  }
  lexiloom_charpack_fill_slices(x, v->n, v->lens, v->encs, k, slice_ptrs, slice_sizes);
}

SEXP C_lines_charpack(SEXP text, SEXP na, SEXP slices) {
  line_views_t v = split_lines(text, na);
  /* The placeholder must stay protected: the fill allocates its payload. */
  SEXP x = PROTECT(lexiloom_charpack_placeholder());
  if (Rf_asLogical(slices) == TRUE) {
    fill_from_line_slices(x, &v);
  } else {
    lexiloom_charpack_fill_views(x, v.n, v.ptrs, v.lens, v.encs);
  }
  UNPROTECT(1); /* x */
  return x;
}
