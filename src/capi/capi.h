// The C interface for other packages: the published table and charvec construction.
#ifndef LEXILOOM_CAPI_CAPI_H
#define LEXILOOM_CAPI_CAPI_H

#include <Rinternals.h>
#include <R_ext/Rdynload.h>
#include <lexiloom.h>

int lexiloom_abi_version();

// Publishes the C-callable table under "lexiloom".
void lexiloom_register_callables();

SEXP lexiloom_charvec_from_views_impl(R_xlen_t n, const char* const* ptrs, const int* lens,
                                      const cetype_ext_t* encs);
SEXP lexiloom_charvec_alloc_na_impl(R_xlen_t n);

#endif
