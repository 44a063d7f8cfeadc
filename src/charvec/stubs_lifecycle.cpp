// TEMPORARY stand-ins until materialization, editing and the serialized state land.
#include "charvec/charvec.h"
#include "charpack/charpack.h"

namespace lexiloom {
namespace charvec_altrep {
// Rf_error jumps out and does not return, so no result is needed here.
SEXP Materialize(SEXP) { Rf_error("charvec materialization is not implemented yet"); }
SEXP MaterializeGuarded(SEXP x) { return Materialize(x); }
void* Dataptr(SEXP, Rboolean) { Rf_error("charvec materialization is not implemented yet"); }
void string_Set_elt(SEXP, R_xlen_t, SEXP) { Rf_error("charvec assignment is not implemented yet"); }
// A C null pointer, unlike R_NilValue, tells R that the method declines, and R then subsets the
// vector in its ordinary way.
SEXP Extract_subset(SEXP, SEXP, SEXP) { return nullptr; }
// Null again means declined: R makes an ordinary copy itself.
SEXP Duplicate(SEXP, Rboolean) { return nullptr; }
// With a null state R writes the vector as a plain string vector, so Unserialize is not involved.
SEXP Serialized_state(SEXP) { return nullptr; }
SEXP Unserialize(SEXP, SEXP) { Rf_error("charvec unserialize is not implemented yet"); }
}  // namespace charvec_altrep
}  // namespace lexiloom

SEXP C_lexiloom_materialize(SEXP) { Rf_error("not implemented yet"); }
SEXP C_charvec_assign(SEXP, SEXP, SEXP) { Rf_error("not implemented yet"); }
SEXP C_charvec_compact(SEXP) { Rf_error("not implemented yet"); }
