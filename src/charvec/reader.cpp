// The charvec reader: views straight out of the record table of a store-backed charvec.
//
// The reader state is the Store. Its three parallel arrays already hold exactly what a
// view is made of, so range forms are block copies and index forms gathers; nothing is
// tested or converted. The operations only read the store, which is why the class
// declares persistent views and concurrent access.
#include <cstring>

#include "charvec/charvec.h"
#include "views/views.h"

namespace lexiloom {
namespace charvec_altrep {
namespace {

const charvec::components::RecordTable& records_of(void* state) {
  return static_cast<const Store*>(state)->records;
}

}  // namespace

void* reader_init(SEXP x) {
  if (charvec_detail::is_materialized(x)) return nullptr;
  return charvec_detail::store_of(x);
}

// The index forms copy the array pointers into locals first: the code output is a byte
// array, and a store through it may alias the record table, which would make the compiler
// reload the three array pointers for every element.
lexiloom_status_t reader_strviews_index(void* state, const R_xlen_t* idx, R_xlen_t n,
                                        const char** ptr_out, int* len_out, cetype_ext_t* enc_out) {
  const charvec::components::RecordTable& records = records_of(state);
  const char* const* ptrs = records.ptrs;
  const int32_t* lengths = records.lengths;
  const cetype_ext_t* encodings = records.encodings;
  for (R_xlen_t k = 0; k < n; ++k) {
    const R_xlen_t i = idx[k];
    ptr_out[k] = ptrs[i];
    len_out[k] = lengths[i];
    enc_out[k] = encodings[i];
  }
  return 0;
}

lexiloom_status_t reader_strviews_range(void* state, R_xlen_t start, R_xlen_t n,
                                        const char** ptr_out, int* len_out, cetype_ext_t* enc_out) {
  if (n <= 0) return 0;
  const charvec::components::RecordTable& records = records_of(state);
  std::memcpy(static_cast<void*>(ptr_out), records.ptrs + start, n * sizeof(*ptr_out));
  std::memcpy(len_out, records.lengths + start, n * sizeof(*len_out));
  std::memcpy(enc_out, records.encodings + start, n * sizeof(*enc_out));
  return 0;
}

lexiloom_status_t reader_byteviews_index(void* state, const R_xlen_t* idx, R_xlen_t n,
                                         const char** ptr_out, int* len_out) {
  const charvec::components::RecordTable& records = records_of(state);
  for (R_xlen_t k = 0; k < n; ++k) {
    ptr_out[k] = records.ptrs[idx[k]];
    len_out[k] = records.lengths[idx[k]];
  }
  return 0;
}

lexiloom_status_t reader_byteviews_range(void* state, R_xlen_t start, R_xlen_t n,
                                         const char** ptr_out, int* len_out) {
  if (n <= 0) return 0;
  const charvec::components::RecordTable& records = records_of(state);
  std::memcpy(static_cast<void*>(ptr_out), records.ptrs + start, n * sizeof(*ptr_out));
  std::memcpy(len_out, records.lengths + start, n * sizeof(*len_out));
  return 0;
}

lexiloom_status_t reader_lengths_index(void* state, const R_xlen_t* idx, R_xlen_t n, int* len_out) {
  const charvec::components::RecordTable& records = records_of(state);
  for (R_xlen_t k = 0; k < n; ++k) len_out[k] = records.lengths[idx[k]];
  return 0;
}

lexiloom_status_t reader_lengths_range(void* state, R_xlen_t start, R_xlen_t n, int* len_out) {
  if (n <= 0) return 0;
  std::memcpy(len_out, records_of(state).lengths + start, n * sizeof(*len_out));
  return 0;
}

const cetype_ext_t* reader_code_array(void* state) { return records_of(state).encodings; }

lexiloom_status_t reader_encodings_index(void* state, const R_xlen_t* idx, R_xlen_t n,
                                         cetype_ext_t* enc_out) {
  const cetype_ext_t* encodings = reader_code_array(state);
  for (R_xlen_t k = 0; k < n; ++k) enc_out[k] = encodings[idx[k]];
  return 0;
}

lexiloom_status_t reader_encodings_range(void* state, R_xlen_t start, R_xlen_t n,
                                         cetype_ext_t* enc_out) {
  if (n <= 0) return 0;
  std::memcpy(enc_out, reader_code_array(state) + start, n * sizeof(*enc_out));
  return 0;
}

}  // namespace charvec_altrep
}  // namespace lexiloom

SEXP C_register_charvec() {
  namespace cv = lexiloom::charvec_altrep;
  return lexiloom::views::register_own_reader(cv::class_t, LEXILOOM_OWN_READER(cv));
}

SEXP C_unregister_charvec() {
  return lexiloom::views::unregister_own_reader(lexiloom::charvec_altrep::class_t);
}
