// The Arrow bridge: character vectors out to and in from the Arrow C Data Interface.
//
// Out (export.cpp): a filled narrow charpack becomes a utf8 array whose offsets and data
// buffers point into its payload; everything else gets buffers made in one pass over its
// reader. Every exported array holds its buffers through one preserved R list; the release
// callbacks (releases.cpp) hand that list back to R on the main thread only.
// In (import.cpp): utf8, large_utf8, string_view and the three binary types become a
// charpack (bytes copied once, into the payload) or a charvec, after a validation pass that
// leaves nothing behind when it fails.
#ifndef LEXILOOM_ARROW_ARROW_H
#define LEXILOOM_ARROW_ARROW_H

#include <Rinternals.h>
#include <lexiloom_arrow.h>

#include <cstdint>

namespace lexiloom {
namespace arrow {

// The buffers of one exported array, held alive by `keep` (a list of R objects).
struct ExportBuffers {
  SEXP keep;
  const void* validity;  // NULL when there is no NA
  const void* offsets;
  const void* data;
  int64_t length;
  bool large;   // 64-bit offsets
  bool binary;  // binary types rather than UTF-8 ones
};

// Releases: the thread that loaded the library is R's main thread; releases elsewhere are
// queued and drained on it.
void remember_main_thread();
void drain_releases();
// Hands `chunks` arrays sharing `buffers` to the structs given; keep must be protected by
// the caller. Returns false (nothing written) when memory for the bookkeeping is short.
bool publish_chunks(const ExportBuffers& buffers, int64_t chunk_size, ArrowArray* const* arrays,
                    int64_t n_arrays);
void publish_schema(const ExportBuffers& buffers, ArrowSchema* schema);
int64_t pending_release_count();

// Export of x in the Arrow format given ("" chooses), buffers in a protected-by-caller list.
ExportBuffers export_buffers(SEXP x, const char* format);

}  // namespace arrow
}  // namespace lexiloom

// C interface (published from the table in capi/callables.cpp).
void lexiloom_to_arrow_impl(SEXP x, const char* format, ArrowArray* out_array,
                            ArrowSchema* out_schema);
void lexiloom_charpack_fill_arrow_impl(SEXP x, const ArrowArray* array, const ArrowSchema* schema);

// .Call routines.
SEXP C_lexiloom_to_arrow(SEXP x, SEXP format, SEXP arrays, SEXP schema, SEXP chunk_size);
SEXP C_lexiloom_from_arrow(SEXP arrays, SEXP schema, SEXP as_charvec);
SEXP C_arrow_drain_releases();
SEXP C_arrow_pending_releases();

#endif
