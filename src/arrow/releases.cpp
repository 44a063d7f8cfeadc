// Exported arrays and their release callbacks.
//
// An export makes one Shared record per vector: a preserved R list that keeps the buffers
// alive, and a count of the arrays (one, or one per chunk of a stream) that point into it.
// Each array's release may run on any thread. It frees only plain C++ memory; when it drops
// the last array of a Shared record it lets go of the R list at once if it runs on R's main
// thread, and otherwise links the record into a mutex-guarded list of pending releases
// that the main thread drains at the next bridge call (and after each top-level R call once
// the R functions have been used). A release never calls R off the main thread and never
// allocates.
#include <atomic>
#include <mutex>
#include <new>
#include <thread>

#include "arrow/arrow.h"

namespace lexiloom {
namespace arrow {
namespace {

struct Shared {
  std::atomic<int64_t> arrays;
  SEXP keep;     // preserved with R_PreserveObject
  Shared* next;  // link in the pending list
};

struct ChunkPrivate {
  const void* buffers[3];
  Shared* shared;
};

std::thread::id main_thread;
std::mutex pending_mutex;
Shared* pending_head = nullptr;
int64_t pending_count = 0;

// Called on the main thread only.
void let_go(Shared* shared) {
  R_ReleaseObject(shared->keep);
  delete shared;
}

void drop_array(Shared* shared) {
  if (shared->arrays.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (std::this_thread::get_id() == main_thread) {
    let_go(shared);
    return;
  }
  std::lock_guard<std::mutex> lock(pending_mutex);
  shared->next = pending_head;
  pending_head = shared;
  ++pending_count;
}

void release_array(ArrowArray* array) {
  if (array == nullptr || array->release == nullptr) return;
  ChunkPrivate* priv = static_cast<ChunkPrivate*>(array->private_data);
  Shared* shared = priv->shared;
  delete priv;
  array->release = nullptr;
  array->private_data = nullptr;
  drop_array(shared);
}

// The schema's texts are static: nothing to free.
void release_schema(ArrowSchema* schema) {
  if (schema != nullptr) schema->release = nullptr;
}

// Nulls among the `length` bits from bit `offset` of a validity bitmap.
int64_t count_nulls(const unsigned char* validity, int64_t offset, int64_t length) {
  if (validity == nullptr) return 0;
  int64_t valid = 0;
  int64_t i = offset;
  const int64_t end = offset + length;
  for (; i < end && (i & 7) != 0; ++i) valid += (validity[i >> 3] >> (i & 7)) & 1;
  for (; i + 8 <= end; i += 8) valid += __builtin_popcount(validity[i >> 3]);
  for (; i < end; ++i) valid += (validity[i >> 3] >> (i & 7)) & 1;
  return length - valid;
}

}  // namespace

void remember_main_thread() { main_thread = std::this_thread::get_id(); }

void drain_releases() {
  Shared* list;
  {
    std::lock_guard<std::mutex> lock(pending_mutex);
    list = pending_head;
    pending_head = nullptr;
    pending_count = 0;
  }
  while (list != nullptr) {
    Shared* next = list->next;
    let_go(list);
    list = next;
  }
}

int64_t pending_release_count() {
  std::lock_guard<std::mutex> lock(pending_mutex);
  return pending_count;
}

bool publish_chunks(const ExportBuffers& buffers, int64_t chunk_size, ArrowArray* const* arrays,
                    int64_t n_arrays) {
  // All bookkeeping first, so that a shortage leaves nothing behind and nothing written.
  // The caller has preserved buffers.keep already; from here on nothing calls R except
  // R_ReleaseObject on the main thread.
  Shared* shared = new (std::nothrow) Shared;
  ChunkPrivate** privs = new (std::nothrow) ChunkPrivate*[n_arrays > 0 ? n_arrays : 1];
  bool ok = shared != nullptr && privs != nullptr;
  int64_t made = 0;
  while (ok && made < n_arrays) {
    privs[made] = new (std::nothrow) ChunkPrivate;
    ok = privs[made] != nullptr;
    if (ok) ++made;
  }
  if (!ok) {
    for (int64_t j = 0; j < made; ++j) delete privs[j];
    delete[] privs;
    delete shared;
    return false;
  }
  shared->arrays.store(n_arrays, std::memory_order_relaxed);
  shared->keep = buffers.keep;
  shared->next = nullptr;
  const unsigned char* validity = static_cast<const unsigned char*>(buffers.validity);
  for (int64_t j = 0; j < n_arrays; ++j) {
    const int64_t offset = j * chunk_size;
    const int64_t remaining = buffers.length - offset;
    const int64_t length = remaining < chunk_size ? remaining : chunk_size;
    ChunkPrivate* priv = privs[j];
    priv->buffers[0] = buffers.validity;
    priv->buffers[1] = buffers.offsets;
    priv->buffers[2] = buffers.data;
    priv->shared = shared;
    ArrowArray* out = arrays[j];
    out->length = length;
    out->null_count = count_nulls(validity, offset, length);
    out->offset = offset;
    out->n_buffers = 3;
    out->n_children = 0;
    out->buffers = priv->buffers;
    out->children = nullptr;
    out->dictionary = nullptr;
    out->private_data = priv;
    out->release = release_array;
  }
  delete[] privs;
  if (n_arrays == 0) {
    // Nothing points into the buffers: let go of them now.
    let_go(shared);
  }
  return true;
}

void publish_schema(const ExportBuffers& buffers, ArrowSchema* schema) {
  const char* format = buffers.binary ? (buffers.large ? "Z" : "z") : (buffers.large ? "U" : "u");
  schema->format = format;
  schema->name = "";
  schema->metadata = nullptr;
  schema->flags = ARROW_FLAG_NULLABLE;
  schema->n_children = 0;
  schema->children = nullptr;
  schema->dictionary = nullptr;
  schema->private_data = nullptr;
  schema->release = release_schema;
}

}  // namespace arrow
}  // namespace lexiloom

SEXP C_arrow_drain_releases() {
  lexiloom::arrow::drain_releases();
  return R_NilValue;
}

SEXP C_arrow_pending_releases() {
  return Rf_ScalarReal(static_cast<double>(lexiloom::arrow::pending_release_count()));
}
