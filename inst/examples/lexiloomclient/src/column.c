/*
 * One column of a delimited text file, as a charpack or a charvec.
 *
 * The file is read whole into a raw vector, then scanned once: each field of the wanted
 * column is classified (ASCII, UTF-8, or an error naming the line) and appended to a
 * lexiloom builder. The builder needs no row count in advance and owns what it holds, so
 * an error on line 1,000,000 leaks nothing.
 */
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <lexiloom.h>

#include "lexiloomclient.h"

/* The bytes of the file at `path` as a new, unprotected raw vector. The vector is made
 * before the file is opened, so no R error can leave the file open. */
static SEXP read_file(const char* path) {
  struct stat info;
  SEXP bytes;
  FILE* f;
  size_t got;
  if (stat(path, &info) != 0) Rf_error("cannot open '%s'", path);
  bytes = PROTECT(Rf_allocVector(RAWSXP, (R_xlen_t)info.st_size));
  f = fopen(path, "rb");
  if (f == NULL) Rf_error("cannot open '%s'", path);
  got = fread(RAW(bytes), 1, (size_t)info.st_size, f);
  fclose(f);
  if (got != (size_t)info.st_size) Rf_error("cannot read '%s'", path);
  UNPROTECT(1); /* bytes */
  return bytes;
}

/* Appends one field: NA when it equals `na`, else under the code its bytes call for. */
static void append_field(SEXP b, const char* p, size_t len, const char* na, size_t na_len,
                         R_xlen_t line) {
  lexiloom_text_class_t cls;
  if (na != NULL && len == na_len && memcmp(p, na, na_len) == 0) {
    lexiloom_builder_append_na(b);
    return;
  }
  cls = lexiloom_classify_text(p, len);
  if (cls == LEXILOOM_TEXT_HAS_NUL) Rf_error("line %lld: the field holds a zero byte", (long long)line);
  if (cls == LEXILOOM_TEXT_INVALID_UTF8) Rf_error("line %lld: the field is not UTF-8", (long long)line);
  /* append1 refuses fields longer than R strings can be. */
  lexiloom_builder_append1(b, p, len, lexiloom_text_code(cls));
}

SEXP C_read_column(SEXP path, SEXP column, SEXP sep, SEXP na, SEXP skip, SEXP kind) {
  SEXP bytes = PROTECT(read_file(Rf_translateChar(STRING_ELT(path, 0))));
  const char* p = (const char*)RAW(bytes);
  const char* end = p + XLENGTH(bytes);
  const char delim = CHAR(STRING_ELT(sep, 0))[0];
  const int wanted = Rf_asInteger(column) - 1;
  const char* na_text = na == R_NilValue ? NULL : CHAR(STRING_ELT(na, 0));
  const size_t na_len = na_text == NULL ? 0 : strlen(na_text);
  R_xlen_t line = 0, to_skip = (R_xlen_t)Rf_asInteger(skip);
  SEXP b = PROTECT(lexiloom_builder_new()), x;
  while (p < end) {
    const char* newline = (const char*)memchr(p, '\n', (size_t)(end - p));
    const char* stop = newline == NULL ? end : newline;
    const char* field = p;
    int k = 0;
    ++line;
    if (stop > p && stop[-1] == '\r') --stop;
    if (line > to_skip) {
      /* Walk to the wanted field; a line with fewer fields gives NA. */
      while (k < wanted) {
        const char* d = (const char*)memchr(field, delim, (size_t)(stop - field));
        if (d == NULL) break;
        field = d + 1;
        ++k;
      }
      if (k < wanted) {
        lexiloom_builder_append_na(b);
      } else {
        const char* d = (const char*)memchr(field, delim, (size_t)(stop - field));
        append_field(b, field, (size_t)((d == NULL ? stop : d) - field), na_text, na_len, line);
      }
    }
    if (newline == NULL) break;
    p = newline + 1;
  }
  x = lexiloom_builder_finish(b, Rf_asLogical(kind) == TRUE ? LEXILOOM_FINISH_CHARPACK
                                                           : LEXILOOM_FINISH_CHARVEC);
  UNPROTECT(2); /* b, bytes */
  return x;
}
