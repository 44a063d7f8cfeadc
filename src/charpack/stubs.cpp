// TEMPORARY stand-ins until the charpack class lands.
#include "charpack/charpack.h"

namespace lexiloom {
namespace charpack_altrep {
// The functions below either give a neutral answer or raise an R error. Rf_error jumps out and
// does not return, so the value-returning functions that call it need no return statement.
R_altrep_class_t class_t;
R_xlen_t Length(SEXP) { return 0; }
SEXP Elt(SEXP, R_xlen_t) { Rf_error("charpack is not implemented yet"); }
void Set_elt(SEXP, R_xlen_t, SEXP) { Rf_error("charpack is not implemented yet"); }
void* Dataptr(SEXP, Rboolean) { Rf_error("charpack is not implemented yet"); }
// NULL tells R that no data pointer is available without work, so callers go element by element;
// Dataptr has no such way out and must raise an error.
const void* Dataptr_or_null(SEXP) { return nullptr; }
// 0 means "may contain NA", so R keeps its own NA checks; 1 would be a promise.
int No_NA(SEXP) { return 0; }
Rboolean Inspect(SEXP, int, int, int, void (*)(SEXP, int, int, int)) { return FALSE; }
// For Duplicate, Extract_subset and Serialized_state, a null pointer is ALTREP's "not handled": R
// then takes its default path.
SEXP Duplicate(SEXP, Rboolean) { return nullptr; }
SEXP Extract_subset(SEXP, SEXP, SEXP) { return nullptr; }
SEXP Serialized_state(SEXP) { return nullptr; }
SEXP Unserialize(SEXP, SEXP) { Rf_error("charpack is not implemented yet"); }
SEXP strings(SEXP) { Rf_error("charpack is not implemented yet"); }
SEXP materialize(SEXP) { Rf_error("charpack is not implemented yet"); }
}  // namespace charpack_altrep
}  // namespace lexiloom

SEXP lexiloom_charpack_placeholder_impl() { Rf_error("charpack is not implemented yet"); }
int lexiloom_is_charpack_impl(SEXP) { return 0; }
// With no return value, an error is the only way to tell the caller that nothing was written.
void lexiloom_charpack_fill_views_impl(SEXP, R_xlen_t, const char* const*, const int*,
                                       const cetype_ext_t*) {
  Rf_error("charpack is not implemented yet");
}
void lexiloom_charpack_fill_slices_impl(SEXP, R_xlen_t, const int*, const cetype_ext_t*,
                                        R_xlen_t, const void* const*, const uint64_t*) {
  Rf_error("charpack is not implemented yet");
}
SEXP lexiloom_charpack_fill_materialized_na_impl(SEXP, R_xlen_t) {
  Rf_error("charpack is not implemented yet");
}
SEXP C_charpack_placeholder() { Rf_error("not implemented yet"); }
SEXP C_charpack_fill_from(SEXP, SEXP, SEXP, SEXP) { Rf_error("not implemented yet"); }
SEXP C_charpack_fill_materialized_na(SEXP, SEXP) { Rf_error("not implemented yet"); }
// Answers FALSE instead of raising an error, in step with lexiloom_is_charpack_impl, so R code can
// test any object.
SEXP C_is_charpack(SEXP) { return Rf_ScalarLogical(FALSE); }
SEXP C_charpack_state(SEXP) { Rf_error("not implemented yet"); }
SEXP C_charpack_data1(SEXP) { Rf_error("not implemented yet"); }
SEXP C_charpack_serialized_state(SEXP) { Rf_error("not implemented yet"); }
SEXP C_charpack_from_state(SEXP) { Rf_error("not implemented yet"); }
