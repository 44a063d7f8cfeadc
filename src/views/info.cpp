// Introspection: what the library knows about one object and about the reader registry.
// Nothing here resolves, calls a reader_init or materializes.
#include <Rinternals.h>
// After Rinternals.h, which it needs.
#include <R_ext/Altrep.h>

#include <cstring>

#include "frame/compat.h"
#include "views/registry.h"
#include "views/views.h"

namespace lexiloom {
namespace views {
namespace {

// The text of a class name or package: a symbol's print name or a CHARSXP's own text.
const char* class_text(SEXP name) {
  // The result points into R's own string and is not a copy, so it is good only while that string
  // is alive.
  if (TYPEOF(name) == SYMSXP) return CHAR(PRINTNAME(name));
  if (TYPEOF(name) == CHARSXP) return CHAR(name);
  // A name of any other type gives null, which C_lexiloom_info turns into NA.
  return nullptr;
}

// The starting record, and the whole answer for an x that is not a character vector: all flags 0
// and length -1, which an empty character vector (length 0) cannot be confused with.
lexiloom_sexp_info_t empty_info() {
  lexiloom_sexp_info_t info;
  std::memset(&info, 0, sizeof info);
  info.length = -1;
  // Set by hand because C++ does not promise that zeroed bytes form a null pointer.
  info.altrep_class_name = nullptr;
  info.altrep_class_package = nullptr;
  return info;
}

// Null text becomes NA. The result comes back unprotected, so the caller must store or protect it
// before the next allocation.
SEXP utf8_scalar(const char* text) {
  SEXP result = PROTECT(Rf_allocVector(STRSXP, 1));
  SET_STRING_ELT(result, 0, text == nullptr ? NA_STRING : Rf_mkCharCE(text, CE_UTF8));
  UNPROTECT(1); /* result */
  return result;
}

// "package::name", in R's transient memory; NULL unless both texts exist.
const char* qualified_class(const lexiloom_sexp_info_t& info) {
  if (info.altrep_class_name == nullptr || info.altrep_class_package == nullptr) return nullptr;
  const std::size_t package = std::strlen(info.altrep_class_package);
  const std::size_t name = std::strlen(info.altrep_class_name);
  // Three extra bytes: two colons and the terminator. "base" and "wrap_string" need 4 + 11 + 3 =
  // 18.
  char* text = R_alloc(package + name + 3, 1);
  std::memcpy(text, info.altrep_class_package, package);
  std::memcpy(text + package, "::", 2);
  // Copies name + 1 bytes to bring the terminator along; in the 18-byte example, 12 bytes go to
  // offset 6.
  std::memcpy(text + package + 2, info.altrep_class_name, name + 1);
  return text;
}

}  // namespace
}  // namespace views
}  // namespace lexiloom

// Fills the record in stages and returns at the first test x fails, so the fields of later stages
// keep their empty values.
lexiloom_sexp_info_t lexiloom_get_sexp_info(SEXP x) {
  namespace views = lexiloom::views;
  lexiloom_sexp_info_t info = views::empty_info();
  if (TYPEOF(x) != STRSXP) return info;
  info.is_strsxp = 1;
  info.length = Rf_xlength(x);
  // DATAPTR_OR_NULL gives null instead of building the data, so asking does not change the answer.
  // An ordinary vector counts as materialized.
  info.is_materialized = DATAPTR_OR_NULL(x) != nullptr;
  if (!ALTREP(x)) return info;
  info.is_altrep = 1;
  info.altrep_class_name = views::class_text(lexiloom::compat::altrep_class_name(x));
  info.altrep_class_package = views::class_text(lexiloom::compat::altrep_class_package(x));
  const views::RegistryEntry* entry = views::registry_find(x);
  if (entry != nullptr) {
    info.is_registered = 1;
    info.persistent_views = entry->flags.persistent_views;
    info.concurrent_access = entry->flags.concurrent_access;
    // Only the presence of a hook is reported; the hook itself is not touched.
    info.stateful_reader = entry->reader_state_hook != nullptr;
  }
  return info;
}

SEXP C_lexiloom_info(SEXP x) {
  namespace views = lexiloom::views;
  const lexiloom_sexp_info_t info = lexiloom_get_sexp_info(x);
  // Both promises are needed: flags 1 and 0 give FALSE, and so does an unregistered class, whose
  // flags stay 0.
  const bool reentrant = info.persistent_views != 0 && info.concurrent_access != 0;
  // The order fixes the positions 0 to 11 used below, and the empty string ends the list for
  // Rf_mkNamed. A new field needs its name and its index changed together.
  const char* names[] = {"is_strsxp",
                         "length",
                         "is_altrep",
                         "is_materialized",
                         "is_registered",
                         "persistent_views",
                         "concurrent_access",
                         "stateful_reader",
                         "reentrant",
                         "altrep_class_name",
                         "altrep_class_package",
                         "altrep_class",
                         ""};
  SEXP result = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(result, 0, Rf_ScalarLogical(info.is_strsxp != 0));
  // A double, since the length of a long vector does not fit an R integer.
  SET_VECTOR_ELT(result, 1, Rf_ScalarReal(static_cast<double>(info.length)));
  SET_VECTOR_ELT(result, 2, Rf_ScalarLogical(info.is_altrep != 0));
  SET_VECTOR_ELT(result, 3, Rf_ScalarLogical(info.is_materialized != 0));
  SET_VECTOR_ELT(result, 4, Rf_ScalarLogical(info.is_registered != 0));
  SET_VECTOR_ELT(result, 5, Rf_ScalarLogical(info.persistent_views != 0));
  SET_VECTOR_ELT(result, 6, Rf_ScalarLogical(info.concurrent_access != 0));
  SET_VECTOR_ELT(result, 7, Rf_ScalarLogical(info.stateful_reader != 0));
  SET_VECTOR_ELT(result, 8, Rf_ScalarLogical(reentrant));
  SET_VECTOR_ELT(result, 9, views::utf8_scalar(info.altrep_class_name));
  SET_VECTOR_ELT(result, 10, views::utf8_scalar(info.altrep_class_package));
  // The joined text lives in transient memory, but utf8_scalar copies it into an R string before
  // the call ends.
  SET_VECTOR_ELT(result, 11, views::utf8_scalar(views::qualified_class(info)));
  UNPROTECT(1); /* result */
  return result;
}

// Returns the class count and three parallel logical vectors in which element i describes the i-th
// registered class; with no classes they have length zero.
SEXP C_lexiloom_classes() {
  namespace views = lexiloom::views;
  const std::size_t n = views::registry_size();
  const char* names[] = {"n", "persistent_views", "concurrent_access", "reentrant", ""};
  SEXP result = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(result, 0, Rf_ScalarInteger(static_cast<int>(n)));
  SEXP persistent = Rf_allocVector(LGLSXP, static_cast<R_xlen_t>(n));
  // Stored at once, so that the protected result keeps the vector alive through the next
  // allocation.
  SET_VECTOR_ELT(result, 1, persistent);
  SEXP concurrent = Rf_allocVector(LGLSXP, static_cast<R_xlen_t>(n));
  SET_VECTOR_ELT(result, 2, concurrent);
  SEXP reentrant = Rf_allocVector(LGLSXP, static_cast<R_xlen_t>(n));
  SET_VECTOR_ELT(result, 3, reentrant);
  for (std::size_t i = 0; i < n; ++i) {
    const lexiloom_reader_flags_t flags = views::registry_entry(i).flags;
    LOGICAL(persistent)[i] = flags.persistent_views != 0;
    LOGICAL(concurrent)[i] = flags.concurrent_access != 0;
    LOGICAL(reentrant)[i] = flags.persistent_views != 0 && flags.concurrent_access != 0;
  }
  UNPROTECT(1); /* result */
  return result;
}
