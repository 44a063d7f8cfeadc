/* Routine registration, and the ABI check that .onLoad runs once. */
#include <R_ext/Rdynload.h>
#include <lexiloom.h>

#include "lexiloomclient.h"

SEXP C_check_lexiloom_abi(void) {
  int loaded = lexiloom_abi_version();
  if (loaded != LEXILOOM_ABI_VERSION) {
    Rf_error("lexiloomclient was built for lexiloom ABI %d but lexiloom ABI %d is loaded; "
             "reinstall lexiloomclient", LEXILOOM_ABI_VERSION, loaded);
  }
  return R_NilValue;
}

/* Through void (*)(void), the generic function type, so compilers see an intended cast. */
#define CALLDEF(name, n) {#name, (DL_FUNC)(void (*)(void))&name, n}

static const R_CallMethodDef call_routines[] = {
    CALLDEF(C_check_lexiloom_abi, 0),
    CALLDEF(C_lines_charvec, 2),
    CALLDEF(C_lines_charpack, 3),
    CALLDEF(C_text_summary, 1),
    CALLDEF(C_read_column, 6),
    CALLDEF(C_count_containing, 3),
    CALLDEF(C_longest, 1),
    CALLDEF(C_read_csv_column, 7),
    {NULL, NULL, 0}};

void R_init_lexiloomclient(DllInfo* dll) {
  R_registerRoutines(dll, NULL, call_routines, NULL, NULL);
  R_useDynamicSymbols(dll, FALSE);
}
