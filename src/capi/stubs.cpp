// TEMPORARY stand-ins until the charvec construction interface lands.
#include "capi/capi.h"

SEXP lexiloom_charvec_from_views_impl(R_xlen_t, const char* const*, const int*,
                                      const cetype_ext_t*) {
  Rf_error("not implemented yet");
}
SEXP lexiloom_charvec_alloc_na_impl(R_xlen_t) { Rf_error("not implemented yet"); }
