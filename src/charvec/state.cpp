// The charvec serialized state: the "LXV" raw writer and its validating reader (layout in
// charvec/state.h), plus the plain-vector state for materialized vectors and for native
// strings that cannot be written portably.
//
// The reader checks the whole header and every length and code before it allocates
// anything, so a damaged or foreign state is refused without leaving anything behind.
#include <cstring>
#include <stdexcept>

#include "charvec/charvec.h"
#include "charvec/pressure.h"
#include "charvec/state.h"
#include "frame/bridge.h"
#include "frame/load_objects.h"
#include "store/builder.h"

namespace lexiloom {
namespace charvec_detail {
namespace {

using charvec::components::RecordTable;

constexpr uint64_t kHeaderBytes = 13;
constexpr unsigned char kMagic[3] = {'L', 'X', 'V'};
constexpr unsigned char kVersionNativeAny = '1';
constexpr unsigned char kVersionNativeUtf8 = '2';
constexpr unsigned char kLittleEndian = 1;
constexpr unsigned char kBigEndian = 2;

void put_le(unsigned char* at, uint64_t value, int width) {
  for (int b = 0; b < width; ++b) at[b] = static_cast<unsigned char>(value >> (8 * b));
}

uint64_t get_field(const unsigned char* at, int width, bool big_endian) {
  uint64_t value = 0;
  for (int b = 0; b < width; ++b) {
    const int shift = 8 * (big_endian ? width - 1 - b : b);
    value |= static_cast<uint64_t>(at[b]) << shift;
  }
  return value;
}

// The 32-bit length field of element i, read as unsigned: a length with the top bit set is
// beyond R's largest string.
uint64_t length_at(const charvec_serialized_layout& layout, R_xlen_t i) {
  return get_field(layout.lengths_at + 4 * i, 4, layout.byte_swapped);
}

// ---- writer ---------------------------------------------------------------------------

// What the writer puts down for record i. A dead record, whatever its other fields hold,
// is written as the NA element (length 0, code 255) and its pointer is never read.
struct WrittenRecord {
  uint64_t len;
  cetype_ext_t code;
};

WrittenRecord written_record(const RecordTable& records, uint64_t i) {
  if (records.is_na(i)) return {0, kCodeNA};
  const int32_t len = records.lengths[i];
  return {len < 0 ? 0u : static_cast<uint64_t>(len), records.encodings[i]};
}

// The state when native strings cannot be written portably: an ordinary vector.
SEXP plain_vector_state(const Store& store) {
  const R_xlen_t n = static_cast<R_xlen_t>(store.records.length);
  SEXP state = PROTECT(Rf_allocVector(STRSXP, n));
  for (R_xlen_t i = 0; i < n; ++i) {
    SEXP e;
    if (!make_element(store, i, &e)) {
      UNPROTECT(1); /* state */
      throw std::runtime_error(kStringSizeMessage);
    }
    SET_STRING_ELT(state, i, e);
  }
  UNPROTECT(1); /* state */
  return state;
}

// 13 + 5n + T, refusing sizes that overflow or exceed R_xlen_t.
uint64_t raw_state_size(const RecordTable& records) {
  uint64_t payload = 0;
  for (uint64_t i = 0; i < records.length; ++i) {
    if (__builtin_add_overflow(payload, written_record(records, i).len, &payload)) {
      throw std::runtime_error("serialized_state payload overflow");
    }
  }
  uint64_t size = 0;
  if (__builtin_mul_overflow(records.length, uint64_t{5}, &size) ||
      __builtin_add_overflow(size, kHeaderBytes, &size) ||
      __builtin_add_overflow(size, payload, &size)) {
    throw std::runtime_error("serialized_state overflow");
  }
  if (size > static_cast<uint64_t>(INT64_MAX)) {
    throw std::runtime_error("serialized_state length exceeds R_xlen_t");
  }
  return size;
}

// Header, lengths, codes, payload: three sequential passes over the records.
void write_raw_state(const RecordTable& records, unsigned char* out) {
  const uint64_t n = records.length;
  std::memcpy(out, kMagic, 3);
  out[3] = kVersionNativeUtf8;
  out[4] = kLittleEndian;
  put_le(out + 5, n, 8);
  unsigned char* lengths = out + kHeaderBytes;
  unsigned char* codes = lengths + 4 * n;
  unsigned char* payload = codes + n;
  for (uint64_t i = 0; i < n; ++i) put_le(lengths + 4 * i, written_record(records, i).len, 4);
  for (uint64_t i = 0; i < n; ++i) codes[i] = written_record(records, i).code;
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t len = written_record(records, i).len;
    if (len == 0) continue;
    std::memcpy(payload, records.ptrs[i], static_cast<std::size_t>(len));
    payload += len;
  }
}

SEXP raw_state(const Store& store) {
  const uint64_t size = raw_state_size(store.records);
  SEXP state = Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(size));
  write_raw_state(store.records, RAW(state));
  return state;
}

// ---- reader ---------------------------------------------------------------------------

// How code 0 is read: a version '2' state promises UTF-8 bytes, which stay native only
// when the native encoding is UTF-8; a version '1' state keeps code 0 as it is.
class NativeCodeRule {
 public:
  explicit NativeCodeRule(bool native_utf8) : mode_(native_utf8 ? kUndecided : kKeep) {}
  cetype_ext_t apply(cetype_ext_t code) {
    if (code != kCodeNative) return code;
    if (mode_ == kUndecided) mode_ = lexiloom_native_is_utf8_impl() ? kKeep : kRelabel;
    return mode_ == kKeep ? kCodeNative : kCodeUtf8;
  }

 private:
  enum Mode { kUndecided, kKeep, kRelabel } mode_;
};

}  // namespace

charvec_serialized_layout charvec_parse_serialized(SEXP state) {
  if (TYPEOF(state) != RAWSXP) throw std::runtime_error("invalid serialized_state type");
  const uint64_t size = static_cast<uint64_t>(Rf_xlength(state));
  if (size < kHeaderBytes) throw std::runtime_error("serialized_state is truncated");
  const unsigned char* bytes = RAW_RO(state);
  if (std::memcmp(bytes, kMagic, 3) != 0 ||
      (bytes[3] != kVersionNativeAny && bytes[3] != kVersionNativeUtf8)) {
    throw std::runtime_error("invalid serialized_state format");
  }
  if (bytes[4] != kLittleEndian && bytes[4] != kBigEndian) {
    throw std::runtime_error("invalid serialized_state endian flag");
  }
  const bool big_endian = bytes[4] == kBigEndian;
  const int64_t count = static_cast<int64_t>(get_field(bytes + 5, 8, big_endian));
  if (count < 0) throw std::runtime_error("serialized_state length exceeds R_xlen_t");
  const uint64_t n = static_cast<uint64_t>(count);
  uint64_t records_bytes = 0;
  if (n > 0) {
    uint64_t header_rest = 0;
    if (__builtin_mul_overflow(n, uint64_t{5}, &records_bytes) ||
        __builtin_add_overflow(records_bytes, uint64_t{8}, &header_rest)) {
      throw std::runtime_error("serialized_state header overflow");
    }
    // Compared against what follows the fixed header, so the sum cannot wrap.
    if (size - kHeaderBytes < records_bytes) {
      throw std::runtime_error("serialized_state header is truncated");
    }
  }
  const unsigned char* lengths_at = bytes + kHeaderBytes;
  return {static_cast<R_xlen_t>(count), big_endian, bytes[3] == kVersionNativeUtf8, lengths_at,
          lengths_at + 4 * n, lengths_at + records_bytes, bytes + size};
}

void charvec_check_records(const charvec_serialized_layout& layout) {
  const uint64_t available = static_cast<uint64_t>(layout.end_at - layout.payload_at);
  uint64_t used = 0;
  for (R_xlen_t i = 0; i < layout.count; ++i) {
    const uint64_t len = length_at(layout, i);
    if (!string_size_fits(len)) {
      throw std::runtime_error("serialized string size exceeds R string size");
    }
    const cetype_ext_t code = layout.encodings_at[i];
    if (!is_valid_code(code)) {
      throw std::runtime_error("invalid string encoding in serialized_state");
    }
    if (code == kCodeNA) {
      if (len != 0) throw std::runtime_error("serialized NA string must have zero length");
      continue;
    }
    if (available - used < len) throw std::runtime_error("serialized_state payload is truncated");
    used += len;
  }
  if (used != available) throw std::runtime_error("serialized_state has trailing bytes");
}

Store* unserialize_store(const charvec_serialized_layout& layout) {
  charvec_check_records(layout);
  if (layout.count < 0) throw std::runtime_error("charvec builder: negative length");
  store::StringBuilder builder;
  builder.reserve(static_cast<uint64_t>(layout.count), 0);
  NativeCodeRule native_rule(layout.native_utf8);
  const unsigned char* cursor = layout.payload_at;
  for (R_xlen_t i = 0; i < layout.count; ++i) {
    const cetype_ext_t code = layout.encodings_at[i];
    if (code == kCodeNA) {
      builder.append(nullptr, 0, kCodeNA);
      continue;
    }
    const uint64_t len = length_at(layout, i);
    builder.append(reinterpret_cast<const char*>(cursor), len, native_rule.apply(code));
    cursor += len;
  }
  return builder.release_store();
}

}  // namespace charvec_detail

namespace charvec_altrep {

SEXP Serialized_state(SEXP x) {
  return lexiloom_sexp_guard("charvec Serialized_state", [&]() -> SEXP {
    SEXP data2 = charvec_detail::materialized_vector(x);
    if (data2 != R_NilValue) return data2;
    const Store& store = charvec_detail::require_store(x);
    if (has_native_code(store.records.encodings, store.records.length) &&
        !lexiloom_native_is_utf8_impl()) {
      return charvec_detail::plain_vector_state(store);
    }
    return charvec_detail::raw_state(store);
  });
}

SEXP Unserialize(SEXP, SEXP state) {
  if (TYPEOF(state) == STRSXP) return state;
  return charvec_detail::new_store_charvec("lexiloom charvec Unserialize", [&]() -> Store* {
    const charvec_detail::charvec_serialized_layout layout =
        charvec_detail::charvec_parse_serialized(state);
    return charvec_detail::unserialize_store(layout);
  });
}

}  // namespace charvec_altrep
}  // namespace lexiloom
