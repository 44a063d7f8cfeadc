/* The .Call routines of lexiloomclient. */
#ifndef LEXILOOMCLIENT_H
#define LEXILOOMCLIENT_H

#include <Rinternals.h>

SEXP C_check_lexiloom_abi(void);
SEXP C_lines_charvec(SEXP text, SEXP na);
/* A TRUE `slices` passes one slice per non-NA line; FALSE or NA passes the line views instead. */
SEXP C_lines_charpack(SEXP text, SEXP na, SEXP slices);
SEXP C_text_summary(SEXP x);
SEXP C_read_column(SEXP path, SEXP column, SEXP sep, SEXP na, SEXP skip, SEXP kind);

#ifdef __cplusplus
extern "C" {
#endif
/* C_count_containing and C_longest are defined in C++ but listed in init.c's C table, so without C
   linkage their mangled names would not link. */
SEXP C_count_containing(SEXP x, SEXP pattern, SEXP threads);
SEXP C_longest(SEXP x);
SEXP C_read_csv_column(SEXP path, SEXP column, SEXP sep, SEXP na, SEXP skip, SEXP charpack,
                       SEXP threads);
#ifdef __cplusplus
}
#endif

#endif
