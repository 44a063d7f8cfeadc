// The reader registry: one entry per ALTREP class that offers reader operations, kept in
// registration order. Used on R's main thread only; it has no lock.
#ifndef LEXILOOM_VIEWS_REGISTRY_H
#define LEXILOOM_VIEWS_REGISTRY_H

#include <Rinternals.h>
// After Rinternals.h, which it needs.
#include <R_ext/Altrep.h>
#include <lexiloom.h>

#include <cstddef>

namespace lexiloom {
namespace views {

// A copy of one class's registration records.
struct RegistryEntry {
  R_altrep_class_t cls;
  lexiloom_reader_init_fn reader_init;
  void* reader_state_hook;
  lexiloom_reader_range_ops_t range;
  lexiloom_reader_index_ops_t index;
  lexiloom_reader_flags_t flags;
};

// The first entry whose class x inherits from, in registration order; NULL when none
// does (always for a vector that is not ALTREP).
const RegistryEntry* registry_find(SEXP x);

// The entries, in registration order. Pointers stay valid until the next registration
// or unregistration.
std::size_t registry_size();
const RegistryEntry& registry_entry(std::size_t i);

}  // namespace views
}  // namespace lexiloom

#endif
