// The reader registry: registration, unregistration and lookup.
//
// The entries are plain records (class handle, function pointers, flags), so the array is
// plain memory grown with realloc; nothing in an entry is owned by the registry.
#include "views/registry.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "frame/bridge.h"
#include "views/own_reader.h"
#include "views/views.h"

namespace lexiloom {
namespace views {
namespace {

// A growable array of entries, released when the library is unloaded.
struct ReaderRegistry {
  // The first `count` slots are filled and those up to `capacity` are uninitialized memory, so no
  // loop may run past `count`.
  RegistryEntry* entries = nullptr;
  std::size_t count = 0;
  std::size_t capacity = 0;

  ReaderRegistry() = default;
  // A copy would share the array, and both destructors would free it.
  ReaderRegistry(const ReaderRegistry&) = delete;
  ReaderRegistry& operator=(const ReaderRegistry&) = delete;
  ~ReaderRegistry() { std::free(entries); }

  // Doubles the capacity (the first growth makes room for one entry); throws on failure
  // and leaves the array as it was.
  void grow() {
    constexpr std::size_t kMaxEntries = static_cast<std::size_t>(-1) / sizeof(RegistryEntry);
    // Keeps the doubled capacity times the entry size within std::size_t, so the byte count below
    // cannot wrap around.
    if (capacity > kMaxEntries / 2) throw std::length_error("reader registry is full");
    // Capacities run 1, 2, 4, 8: the fifth registration finds 4 slots full and grows to 8.
    const std::size_t wanted = capacity == 0 ? 1 : capacity * 2;
    // Held in a local first, because a failed realloc returns null while the old block stays
    // valid. Success may move the block, which ends the life of pointers to entries.
    void* grown = std::realloc(entries, wanted * sizeof(RegistryEntry));
    if (grown == nullptr) throw std::bad_alloc();
    entries = static_cast<RegistryEntry*>(grown);
    capacity = wanted;
  }
};

// Built on first use, so registration does not depend on the order in which static objects are
// initialized.
ReaderRegistry& reader_registry() {
  static ReaderRegistry registry;
  return registry;
}

bool same_class(R_altrep_class_t a, R_altrep_class_t b) { return a.ptr == b.ptr; }

// Each record pointer is tested before its fields are read. A null reader_state_hook passes, as
// the own readers register without one.
bool has_missing_callback(R_altrep_class_t cls, const lexiloom_reader_hooks_t* hooks,
                          const lexiloom_reader_range_ops_t* range_ops,
                          const lexiloom_reader_index_ops_t* index_ops) {
  if (cls.ptr == nullptr || hooks == nullptr || hooks->reader_init == nullptr) return true;
  if (range_ops == nullptr || range_ops->strviews == nullptr || range_ops->byteviews == nullptr ||
      range_ops->lengths == nullptr || range_ops->encodings == nullptr) {
    return true;
  }
  return index_ops == nullptr || index_ops->strviews == nullptr ||
         index_ops->byteviews == nullptr || index_ops->lengths == nullptr ||
         index_ops->encodings == nullptr;
}

// The position of the entry holding exactly this class handle, or `count` when none does.
std::size_t position_of(const ReaderRegistry& registry, R_altrep_class_t cls) {
  // Compares handles exactly, whereas registry_find asks R whether an object inherits from the
  // class.
  std::size_t i = 0;
  while (i < registry.count && !same_class(registry.entries[i].cls, cls)) ++i;
  return i;
}

}  // namespace

const RegistryEntry* registry_find(SEXP x) {
  if (!ALTREP(x)) return nullptr;
  const ReaderRegistry& registry = reader_registry();
  for (std::size_t i = 0; i < registry.count; ++i) {
    if (R_altrep_inherits(x, registry.entries[i].cls)) return &registry.entries[i];
  }
  return nullptr;
}

std::size_t registry_size() { return reader_registry().count; }

// The index is not checked: i must be below registry_size().
const RegistryEntry& registry_entry(std::size_t i) { return reader_registry().entries[i]; }

// The records are copied into the registry, so `reader` may be a temporary. The two ones are
// persistent_views and concurrent_access.
SEXP register_own_reader(R_altrep_class_t cls, const OwnReader& reader) {
  lexiloom_register_altrep(cls, &reader.hooks, &reader.range, &reader.index,
                           lexiloom_reader_flags_t{1, 1});
  return R_NilValue;
}

SEXP unregister_own_reader(R_altrep_class_t cls) {
  lexiloom_unregister_altrep(cls);
  return R_NilValue;
}

}  // namespace views
}  // namespace lexiloom

using lexiloom::views::RegistryEntry;

void lexiloom_register_altrep(R_altrep_class_t cls, const lexiloom_reader_hooks_t* hooks,
                              const lexiloom_reader_range_ops_t* range_ops,
                              const lexiloom_reader_index_ops_t* index_ops,
                              lexiloom_reader_flags_t flags) {
  namespace views = lexiloom::views;
  // All checks come before the first change, so a refused registration leaves the registry as it
  // was.
  if (views::has_missing_callback(cls, hooks, range_ops, index_ops)) {
    Rf_error("lexiloom_register_altrep: reader callbacks must be non-NULL");
  }
  views::ReaderRegistry& registry = views::reader_registry();
  if (views::position_of(registry, cls) < registry.count) {
    Rf_error("lexiloom_register_altrep: ALTREP class is already registered");
  }
  if (registry.count == registry.capacity) {
    // grow() reports failure by C++ exceptions; the guard turns them into an R error carrying this
    // prefix.
    lexiloom_guard_prefixed("lexiloom_register_altrep", [&] { registry.grow(); });
  }
  // Taken only after growth, which may have moved the array.
  RegistryEntry& entry = registry.entries[registry.count];
  entry.cls = cls;
  entry.reader_init = hooks->reader_init;
  entry.reader_state_hook = hooks->reader_state_hook;
  entry.range = *range_ops;
  entry.index = *index_ops;
  entry.flags = flags;
  // Raised last, once the slot is completely filled.
  ++registry.count;
}

void lexiloom_unregister_altrep(R_altrep_class_t cls) {
  lexiloom::views::ReaderRegistry& registry = lexiloom::views::reader_registry();
  const std::size_t i = lexiloom::views::position_of(registry, cls);
  // Unregistering a class that is not there does nothing.
  if (i == registry.count) return;
  // Closes the gap and keeps registration order, which decides the match in registry_find. With 4
  // entries and i = 1, two entries move down; for the last entry, zero bytes move. The ranges can
  // overlap, hence memmove.
  std::memmove(&registry.entries[i], &registry.entries[i + 1],
               (registry.count - i - 1) * sizeof(RegistryEntry));
  // The capacity stays, so the next registration reuses the freed slot without growing.
  --registry.count;
}
