// The serialized state of a charpack: a filled charpack's state is its payload, byte for
// byte; a materialized one writes its character vector and an unfilled one its ordinary
// (empty) form. Reading validates every offset and code before the raw vector read from
// the stream becomes the new object's payload.
//
// Code 0 means "native encoding". A process whose native encoding is not UTF-8 writes such
// payloads as ordinary strings, and relabels code 0 as UTF-8 (1) when it reads a raw state,
// since any raw state carrying code 0 was written where native meant UTF-8.
#include "charpack/charpack.h"
#include "charpack/payload.h"
#include "frame/load_objects.h"
#include "store/encoding.h"

namespace lexiloom {
namespace charpack_detail {
namespace {

// The state of a filled charpack's payload.
SEXP state_of_payload(SEXP payload) {
  const PayloadView view = payload_view(RAW(payload));
  if (has_native_code(view.codes, view.count) && !lexiloom_native_is_utf8_impl()) {
    return charpack_altrep::strings(payload);
  }
  return payload;
}

// Why `size` bytes at `base` are not a valid payload, or NULL when they are.
const char* state_problem(const unsigned char* base, uint64_t size) {
  if (size < kHeaderSize) return "state is truncated";
  const uint64_t header = load_field<uint64_t>(base);
  const uint64_t n = header_count(header);
  const uint64_t width = offset_width(header_is_wide(header));
  if ((size - kHeaderSize) / (width + 1) < n) return "state is truncated";
  const uint64_t byte_area = size - kHeaderSize - n * (width + 1);
  const PayloadView view = payload_view(base);
  uint64_t previous = 0;
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t end = element_end(view, i);
    if (end < previous || end > byte_area) {
      return "end offsets are out of order or past the payload";
    }
    if (!string_size_fits(end - previous)) return "string size exceeds R string size";
    const cetype_ext_t code = element_code(view, i);
    if (!is_valid_code(code)) return "invalid string encoding";
    if (code == kCodeNA && end != previous) return "NA string must have zero length";
    previous = end;
  }
  if (byte_area != previous) return "state has trailing bytes";
  return nullptr;
}

// Runs only after the state passed every check, so a rejected state is left untouched.
void relabel_native_codes(SEXP state) {
  const PayloadView view = payload_view(RAW(state));
  if (!has_native_code(view.codes, view.count) || lexiloom_native_is_utf8_impl()) return;
  unsigned char* codes = RAW(state) + kHeaderSize + view.count * view.width;
  for (uint64_t i = 0; i < view.count; ++i) {
    if (codes[i] == kCodeNative) codes[i] = kCodeUtf8;
  }
}

// Validates a state and makes it the payload of a new filled charpack; a character
// vector state comes back unchanged.
SEXP charpack_from_state(SEXP state) {
  if (TYPEOF(state) == STRSXP) return state;
  if (TYPEOF(state) != RAWSXP) {
    Rf_error("lexiloom charpack Unserialize: invalid serialized_state type");
  }
  if (ALTREP(state)) {
    Rf_error("lexiloom charpack Unserialize: serialized_state must be an ordinary raw vector");
  }
  const char* problem = state_problem(RAW(state), static_cast<uint64_t>(Rf_xlength(state)));
  if (problem != nullptr) Rf_error("lexiloom charpack Unserialize: %s", problem);
  relabel_native_codes(state);
  return new_filled_charpack(state);
}

}  // namespace
}  // namespace charpack_detail

namespace charpack_altrep {

SEXP Serialized_state(SEXP x) {
  SEXP done = materialized_of(x);
  if (done != R_NilValue) return done;
  SEXP payload = payload_of(x);
  if (payload == R_NilValue) return nullptr;
  return charpack_detail::state_of_payload(payload);
}

SEXP Unserialize(SEXP, SEXP state) { return charpack_detail::charpack_from_state(state); }

}  // namespace charpack_altrep
}  // namespace lexiloom

namespace detail = lexiloom::charpack_detail;

SEXP C_charpack_serialized_state(SEXP x) {
  if (!detail::is_charpack(x) || lexiloom::charpack_altrep::payload_of(x) == R_NilValue) {
    Rf_error("lexiloom charpack serialized_state: x must be a filled charpack");
  }
  return detail::state_of_payload(lexiloom::charpack_altrep::payload_of(x));
}

// Works on a copy: the caller's vector is never relabelled or adopted as a payload.
SEXP C_charpack_from_state(SEXP state) {
  if (TYPEOF(state) != RAWSXP) {
    Rf_error("lexiloom charpack from_state: state must be a raw vector");
  }
  SEXP copy = PROTECT(Rf_duplicate(state));
  SEXP result = detail::charpack_from_state(copy);
  UNPROTECT(1); /* copy */
  return result;
}
