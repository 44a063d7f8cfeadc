// Resolve: turns a character vector into a reader, through the registry, through base R's
// string wrappers, or over R's own array of strings (strarray_reader).
#include <Rinternals.h>
// After Rinternals.h, which it needs.
#include <R_ext/Altrep.h>

#include "frame/compat.h"
#include "frame/load_objects.h"
#include "store/encoding.h"
#include "views/registry.h"
#include "views/views.h"

namespace lexiloom {
namespace views {
namespace {

// strarray_reader: the state is the vector's array of CHARSXP pointers. These operations
// call R's accessors, so the reader does not declare concurrent access.
const SEXP* strarray_of(void* state) { return static_cast<const SEXP*>(state); }

void strarray_byteview(SEXP e, const char** ptr, int* len) {
  if (e == NA_STRING) {
    *ptr = nullptr;
    *len = NA_INTEGER;
  } else {
    *ptr = R_CHAR(e);
    *len = LENGTH(e);
  }
}

cetype_ext_t strarray_code(SEXP e) { return e == NA_STRING ? kCodeNA : ext_encoding_of(e); }

int strarray_length(SEXP e) { return e == NA_STRING ? NA_INTEGER : LENGTH(e); }

// The element view rule: pointer, length and code of one element.
void strarray_element_view(SEXP e, const char** ptr, int* len, cetype_ext_t* enc) {
  strarray_byteview(e, ptr, len);
  *enc = strarray_code(e);
}

lexiloom_status_t strarray_strviews_index(void* state, const R_xlen_t* idx, R_xlen_t n,
                                          const char** ptr_out, int* len_out,
                                          cetype_ext_t* enc_out) {
  const SEXP* elts = strarray_of(state);
  for (R_xlen_t k = 0; k < n; ++k) {
    strarray_element_view(elts[idx[k]], &ptr_out[k], &len_out[k], &enc_out[k]);
  }
  return 0;
}

lexiloom_status_t strarray_strviews_range(void* state, R_xlen_t start, R_xlen_t n,
                                          const char** ptr_out, int* len_out,
                                          cetype_ext_t* enc_out) {
  const SEXP* elts = strarray_of(state) + start;
  for (R_xlen_t k = 0; k < n; ++k) {
    strarray_element_view(elts[k], &ptr_out[k], &len_out[k], &enc_out[k]);
  }
  return 0;
}

lexiloom_status_t strarray_byteviews_index(void* state, const R_xlen_t* idx, R_xlen_t n,
                                           const char** ptr_out, int* len_out) {
  const SEXP* elts = strarray_of(state);
  for (R_xlen_t k = 0; k < n; ++k) strarray_byteview(elts[idx[k]], &ptr_out[k], &len_out[k]);
  return 0;
}

lexiloom_status_t strarray_byteviews_range(void* state, R_xlen_t start, R_xlen_t n,
                                           const char** ptr_out, int* len_out) {
  const SEXP* elts = strarray_of(state) + start;
  for (R_xlen_t k = 0; k < n; ++k) strarray_byteview(elts[k], &ptr_out[k], &len_out[k]);
  return 0;
}

lexiloom_status_t strarray_lengths_index(void* state, const R_xlen_t* idx, R_xlen_t n,
                                         int* len_out) {
  const SEXP* elts = strarray_of(state);
  for (R_xlen_t k = 0; k < n; ++k) len_out[k] = strarray_length(elts[idx[k]]);
  return 0;
}

lexiloom_status_t strarray_lengths_range(void* state, R_xlen_t start, R_xlen_t n, int* len_out) {
  const SEXP* elts = strarray_of(state) + start;
  for (R_xlen_t k = 0; k < n; ++k) len_out[k] = strarray_length(elts[k]);
  return 0;
}

lexiloom_status_t strarray_encodings_index(void* state, const R_xlen_t* idx, R_xlen_t n,
                                           cetype_ext_t* enc_out) {
  const SEXP* elts = strarray_of(state);
  for (R_xlen_t k = 0; k < n; ++k) enc_out[k] = strarray_code(elts[idx[k]]);
  return 0;
}

lexiloom_status_t strarray_encodings_range(void* state, R_xlen_t start, R_xlen_t n,
                                           cetype_ext_t* enc_out) {
  const SEXP* elts = strarray_of(state) + start;
  for (R_xlen_t k = 0; k < n; ++k) enc_out[k] = strarray_code(elts[k]);
  return 0;
}

// A reader over an array of CHARSXP pointers.
lexiloom_reader_t strarray_reader(R_xlen_t length, const void* elts) {
  lexiloom_reader_t reader;
  reader.length = length;
  reader.state = const_cast<void*>(elts);
  reader.reader_state_hook = nullptr;
  reader.range = {strarray_strviews_range, strarray_byteviews_range, strarray_lengths_range,
                  strarray_encodings_range};
  reader.index = {strarray_strviews_index, strarray_byteviews_index, strarray_lengths_index,
                  strarray_encodings_index};
  reader.flags = {1, 0};
  return reader;
}

// A reader made of a registered class's operations and the state its reader_init gave.
lexiloom_reader_t registered_reader(R_xlen_t length, void* state, const RegistryEntry& entry) {
  lexiloom_reader_t reader;
  reader.length = length;
  reader.state = state;
  reader.reader_state_hook = entry.reader_state_hook;
  reader.range = entry.range;
  reader.index = entry.index;
  reader.flags = entry.flags;
  return reader;
}

// The last resort: x's own array of strings. For an ALTREP x this asks its class for the
// data pointer, which materializes the own classes.
lexiloom_reader_t fallback_reader(SEXP x, R_xlen_t length) {
  return strarray_reader(length, STRING_PTR_RO(x));
}

bool is_string_wrapper(SEXP x) {
  return ALTREP(x) && compat::altrep_class_name(x) == wrap_string_symbol &&
         compat::altrep_class_package(x) == base_symbol;
}

enum class Lookup { kUnregistered, kDeclined, kGranted };

// Asks the registered class of x, if any, for a reader. The entry is copied before its
// reader_init runs, since a class's code may register or unregister classes, which moves
// the registry's entries.
Lookup ask_registry(SEXP x, R_xlen_t length, lexiloom_reader_t* reader) {
  const RegistryEntry* found = registry_find(x);
  if (found == nullptr) return Lookup::kUnregistered;
  const RegistryEntry entry = *found;
  void* state = entry.reader_init(x);
  if (state == nullptr) return Lookup::kDeclined;
  *reader = registered_reader(length, state, entry);
  return Lookup::kGranted;
}

// A vector found inside one or more wrappers: its registered reader, else its data
// pointer when it has one without materializing, else the fallback on x.
lexiloom_reader_t resolve_wrapped(SEXP x, SEXP inner, R_xlen_t length) {
  lexiloom_reader_t reader;
  if (ask_registry(inner, length, &reader) == Lookup::kGranted) return reader;
  const void* elts = DATAPTR_OR_NULL(inner);
  if (elts != nullptr) return strarray_reader(length, elts);
  return fallback_reader(x, length);
}

// Looks through at most eight layers of base R's string wrappers around an unregistered
// ALTREP x.
lexiloom_reader_t resolve_through_wrappers(SEXP x, R_xlen_t length) {
  constexpr int kWrapperBudget = 8;
  SEXP cur = x;
  int budget = kWrapperBudget;
  while (is_string_wrapper(cur)) {
    SEXP inner = R_altrep_data1(cur);
    if (TYPEOF(inner) != STRSXP || Rf_xlength(inner) != length) {
      return fallback_reader(x, length);
    }
    if (!ALTREP(inner)) return strarray_reader(length, DATAPTR_RO(inner));
    if (--budget == 0) return fallback_reader(x, length);
    cur = inner;
  }
  if (cur == x) return fallback_reader(x, length);
  return resolve_wrapped(x, cur, length);
}

}  // namespace
}  // namespace views
}  // namespace lexiloom

lexiloom_reader_t lexiloom_resolve(SEXP x) {
  namespace views = lexiloom::views;
  if (TYPEOF(x) != STRSXP) Rf_error("lexiloom_resolve: x must be a character vector");
  if (!ALTREP(x)) return views::strarray_reader(Rf_xlength(x), DATAPTR_RO(x));
  const R_xlen_t length = Rf_xlength(x);
  lexiloom_reader_t reader;
  switch (views::ask_registry(x, length, &reader)) {
    case views::Lookup::kGranted:
      return reader;
    case views::Lookup::kDeclined:
      return views::fallback_reader(x, length);
    case views::Lookup::kUnregistered:
      break;
  }
  return views::resolve_through_wrappers(x, length);
}
