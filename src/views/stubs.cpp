// TEMPORARY stand-ins until the reader registry, resolve, introspection and the two class
// readers land.
#include "views/views.h"
#include "charvec/charvec.h"
#include "charpack/charpack.h"

// Registering a class or unregistering one accepts its arguments and keeps nothing, and the four
// charvec and charpack routines just return R's NULL. Resolve and the introspection routines raise
// an R error.
void lexiloom_register_altrep(R_altrep_class_t, const lexiloom_reader_hooks_t*,
                              const lexiloom_reader_range_ops_t*,
                              const lexiloom_reader_index_ops_t*, lexiloom_reader_flags_t) {}
void lexiloom_unregister_altrep(R_altrep_class_t) {}
// Rf_error jumps out and does not return, so no reader value has to be made up here.
lexiloom_reader_t lexiloom_resolve(SEXP) { Rf_error("resolve is not implemented yet"); }
lexiloom_sexp_info_t lexiloom_get_sexp_info(SEXP) { Rf_error("not implemented yet"); }
SEXP C_lexiloom_info(SEXP) { Rf_error("not implemented yet"); }
SEXP C_lexiloom_classes() { Rf_error("not implemented yet"); }
SEXP C_register_charvec() { return R_NilValue; }
SEXP C_unregister_charvec() { return R_NilValue; }
SEXP C_register_charpack() { return R_NilValue; }
SEXP C_unregister_charpack() { return R_NilValue; }
