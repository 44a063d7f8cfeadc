/* The .Call routines of lexiloomclient. */
#ifndef LEXILOOMCLIENT_H
#define LEXILOOMCLIENT_H

#include <Rinternals.h>

SEXP C_check_lexiloom_abi(void);
SEXP C_lines_charvec(SEXP text, SEXP na);
SEXP C_lines_charpack(SEXP text, SEXP na, SEXP slices);
SEXP C_text_summary(SEXP x);

#endif
