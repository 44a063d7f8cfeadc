// Export of character vectors as Arrow arrays.
//
// A filled charpack is exported from its payload: the string-byte area is the data buffer,
// and for a narrow payload of fewer than 2^32 elements on a little-endian machine the 4
// bytes before the end offsets are the (zero) high half of the header, so payload + 4 is
// already the n + 1 int32 offsets starting at 0 that utf8 wants, whenever the bytes fit
// 32-bit signed offsets. Only a validity bitmap is made, and only when there is an NA.
// Everything else (large offsets, charvecs, ordinary vectors, elements that need
// translating to UTF-8) gets offsets and bytes made in one pass over the vector's reader.
//
// Every failure is an R error raised before any struct is written; the buffers are R raw
// vectors, so an error part-way through leaves nothing that R does not collect.
#include <cstring>

#include "arrow/arrow.h"
#include "charpack/charpack.h"
#include "charpack/payload.h"
#include "frame/load_objects.h"
#include "store/element.h"
#include "store/encoding.h"
#include "views/views.h"

namespace lexiloom {
namespace arrow {
namespace {

const char* const kOp = "lexiloom to_arrow";

enum Request { kAuto, kUtf8, kLargeUtf8, kBinary, kLargeBinary };

Request parse_format(const char* format) {
  if (format == nullptr || format[0] == '\0') return kAuto;
  if (std::strcmp(format, "u") == 0) return kUtf8;
  if (std::strcmp(format, "U") == 0) return kLargeUtf8;
  if (std::strcmp(format, "z") == 0) return kBinary;
  if (std::strcmp(format, "Z") == 0) return kLargeBinary;
  Rf_error("%s: format must be \"\", \"u\", \"U\", \"z\" or \"Z\", not \"%s\"", kOp, format);
}

bool is_binary(Request request) { return request == kBinary || request == kLargeBinary; }

constexpr uint64_t kMaxSmallTotal = 2147483647;  // int32 offsets

// Whether 64-bit offsets are needed for `total` string bytes under the request.
bool needs_large(Request request, uint64_t total) {
  if (request == kLargeUtf8 || request == kLargeBinary) return true;
  if (total <= kMaxSmallTotal) return false;
  if (request == kAuto) return true;
  Rf_error("%s: %llu string bytes do not fit the 32-bit offsets of %s; ask for %s", kOp,
           static_cast<unsigned long long>(total), request == kUtf8 ? "utf8" : "binary",
           request == kUtf8 ? "large_utf8" : "large_binary");
}

bool little_endian() {
  const uint16_t one = 1;
  unsigned char first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

// What an element's code asks of a UTF-8 export.
bool needs_translation(cetype_ext_t code, bool native_utf8) {
  return code == kCodeLatin1 || (code == kCodeNative && !native_utf8);
}

[[noreturn]] void bytes_element_error(R_xlen_t i) {
  Rf_error(
      "%s: element %lld (0-based; %lld 1-based) is marked as bytes, which utf8 cannot "
      "hold; ask for binary or large_binary",
      kOp, static_cast<long long>(i), static_cast<long long>(i) + 1);
}

SEXP new_raw(uint64_t size) { return Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(size)); }

// The validity bitmap of n codes (bit i set when element i is not NA), in a new raw vector.
SEXP validity_from_codes(const unsigned char* codes, uint64_t n) {
  SEXP bitmap = new_raw((n + 7) / 8);
  unsigned char* bits = RAW(bitmap);
  std::memset(bits, 0, static_cast<size_t>((n + 7) / 8));
  for (uint64_t i = 0; i < n; ++i) {
    if (codes[i] != kCodeNA) bits[i >> 3] |= static_cast<unsigned char>(1u << (i & 7));
  }
  return bitmap;
}

// Latin-1 to UTF-8: bytes from 0x80 take two bytes.
uint64_t latin1_utf8_length(const char* p, int len) {
  uint64_t extra = 0;
  for (int k = 0; k < len; ++k) extra += static_cast<unsigned char>(p[k]) >> 7;
  return static_cast<uint64_t>(len) + extra;
}

unsigned char* latin1_to_utf8(const char* p, int len, unsigned char* out) {
  for (int k = 0; k < len; ++k) {
    const unsigned char c = static_cast<unsigned char>(p[k]);
    if (c < 0x80) {
      *out++ = c;
    } else {
      *out++ = static_cast<unsigned char>(0xC0 | (c >> 6));
      *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// A native string of a session whose encoding is not UTF-8, translated by R. The result
// lives in R_alloc memory until the caller resets the R_alloc stack.
const char* native_to_utf8(const char* p, int len) {
  SEXP s = PROTECT(Rf_mkCharLenCE(p, len, CE_NATIVE));
  const char* out = Rf_translateCharUTF8(s);
  UNPROTECT(1); /* s */
  return out;
}

struct Made {
  SEXP validity = R_NilValue;
  SEXP offsets = R_NilValue;
  SEXP data = R_NilValue;
  SEXP source = R_NilValue;  // what data points into, when not `data`
};

SEXP keep_list(const Made& made) {
  SEXP keep = Rf_allocVector(VECSXP, 4);
  SET_VECTOR_ELT(keep, 0, made.source);
  SET_VECTOR_ELT(keep, 1, made.validity);
  SET_VECTOR_ELT(keep, 2, made.offsets);
  SET_VECTOR_ELT(keep, 3, made.data);
  return keep;
}

void write_offset(unsigned char* offsets, bool large, uint64_t i, uint64_t value) {
  if (large) {
    const int64_t v = static_cast<int64_t>(value);
    std::memcpy(offsets + i * 8, &v, 8);
  } else {
    const int32_t v = static_cast<int32_t>(value);
    std::memcpy(offsets + i * 4, &v, 4);
  }
}

// The payload path: a filled charpack whose elements need no translation. Returns false
// (nothing made) when the payload holds elements this export has to translate or refuse,
// which the reader path then handles.
bool export_payload(SEXP payload, Request request, ExportBuffers* out) {
  using namespace charpack_detail;
  const PayloadView view = payload_view(RAW(payload));
  const uint64_t n = view.count;
  unsigned char seen[256] = {0};
  for (uint64_t i = 0; i < n; ++i) seen[view.codes[i]] = 1;
  const bool has_na = seen[kCodeNA] != 0;
  if (!is_binary(request)) {
    if (seen[kCodeBytes] || seen[kCodeLatin1]) return false;
    if (seen[kCodeNative] && !lexiloom_native_is_utf8_impl()) return false;
  }
  const uint64_t total = n == 0 ? 0 : element_end(view, n - 1);
  const bool large = needs_large(request, total);

  Made made;
  made.source = payload;
  int nprotect = 0;
  const void* offsets;
  if (!large && view.width == 4 && little_endian() && n < (uint64_t{1} << 32)) {
    offsets = RAW(payload) + 4;
  } else {
    const uint64_t width = large ? 8 : 4;
    made.offsets = PROTECT(new_raw((n + 1) * width));
    ++nprotect;
    unsigned char* at = RAW(made.offsets);
    write_offset(at, large, 0, 0);
    for (uint64_t i = 0; i < n; ++i) write_offset(at, large, i + 1, element_end(view, i));
    offsets = at;
  }
  if (has_na) {
    made.validity = PROTECT(validity_from_codes(view.codes, n));
    ++nprotect;
  }
  out->keep = keep_list(made);
  UNPROTECT(nprotect);
  out->validity = has_na ? RAW(made.validity) : nullptr;
  out->offsets = offsets;
  out->data = view.bytes;
  out->length = static_cast<int64_t>(n);
  out->large = large;
  out->binary = is_binary(request);
  return true;
}

constexpr R_xlen_t kBatch = 2048;

struct ViewBatch {
  const char** ptrs;
  int* lens;
  cetype_ext_t* codes;
};

bool view_is_na(const ViewBatch& b, R_xlen_t k) {
  return lexiloom::view_is_na(b.ptrs, b.lens, b.codes, static_cast<std::size_t>(k));
}

// Fills b with the views of elements start..start+m-1; a registered class's reader may fail,
// and then nothing it wrote is read.
void read_batch(const lexiloom_reader_t& reader, R_xlen_t start, R_xlen_t m, ViewBatch& b) {
  const lexiloom_status_t status =
      reader.range.strviews(reader.state, start, m, b.ptrs, b.lens, b.codes);
  if (status != 0) {
    Rf_error("%s: the vector's reader failed with status %d", kOp, static_cast<int>(status));
  }
}

// The second pass writes what the first one measured; a reader that reports other strings
// the second time (longer, shorter, or NA where there was none) is refused, before a byte
// goes past the buffer.
[[noreturn]] void other_strings_error() {
  Rf_error("%s: the vector's reader gave other strings on a second read", kOp);
}
void check_room(const unsigned char* cursor, const unsigned char* end, uint64_t len) {
  if (len > static_cast<uint64_t>(end - cursor)) other_strings_error();
}

// The reader path: any character vector, through its reader. Pass one checks every element
// and sizes the buffers; pass two writes them.
void export_reader(SEXP x, Request request, ExportBuffers* out) {
  const lexiloom_reader_t reader = lexiloom_resolve(x);
  const R_xlen_t n = reader.length;
  const bool binary = is_binary(request);
  const bool native_utf8 = lexiloom_native_is_utf8_impl() != 0;
  ViewBatch b;
  b.ptrs = reinterpret_cast<const char**>(R_alloc(kBatch, sizeof(const char*)));
  b.lens = reinterpret_cast<int*>(R_alloc(kBatch, sizeof(int)));
  b.codes = reinterpret_cast<cetype_ext_t*>(R_alloc(kBatch, sizeof(cetype_ext_t)));

  uint64_t total = 0;
  bool has_na = false;
  for (R_xlen_t start = 0; start < n; start += kBatch) {
    const R_xlen_t m = n - start < kBatch ? n - start : kBatch;
    read_batch(reader, start, m, b);
    for (R_xlen_t k = 0; k < m; ++k) {
      if (view_is_na(b, k)) {
        has_na = true;
        continue;
      }
      const cetype_ext_t code = b.codes[k];
      if (binary || !needs_translation(code, native_utf8)) {
        if (!binary && code == kCodeBytes) bytes_element_error(start + k);
        total += static_cast<uint64_t>(b.lens[k]);
      } else if (code == kCodeLatin1) {
        total += latin1_utf8_length(b.ptrs[k], b.lens[k]);
      } else {
        const void* vmax = vmaxget();
        total += std::strlen(native_to_utf8(b.ptrs[k], b.lens[k]));
        vmaxset(vmax);
      }
    }
  }
  const bool large = needs_large(request, total);

  Made made;
  made.offsets = PROTECT(new_raw((static_cast<uint64_t>(n) + 1) * (large ? 8 : 4)));
  made.data = PROTECT(new_raw(total));
  made.validity = PROTECT(has_na ? new_raw((static_cast<uint64_t>(n) + 7) / 8) : R_NilValue);
  unsigned char* offsets = RAW(made.offsets);
  unsigned char* data = RAW(made.data);
  unsigned char* bits = has_na ? RAW(made.validity) : nullptr;
  if (bits != nullptr) std::memset(bits, 0, static_cast<size_t>((n + 7) / 8));
  unsigned char* cursor = data;
  const unsigned char* const end = data + total;
  write_offset(offsets, large, 0, 0);
  for (R_xlen_t start = 0; start < n; start += kBatch) {
    const R_xlen_t m = n - start < kBatch ? n - start : kBatch;
    read_batch(reader, start, m, b);
    for (R_xlen_t k = 0; k < m; ++k) {
      const uint64_t i = static_cast<uint64_t>(start + k);
      if (!view_is_na(b, k)) {
        if (bits != nullptr) bits[i >> 3] |= static_cast<unsigned char>(1u << (i & 7));
        const cetype_ext_t code = b.codes[k];
        if (binary || !needs_translation(code, native_utf8)) {
          check_room(cursor, end, static_cast<uint64_t>(b.lens[k]));
          std::memcpy(cursor, b.ptrs[k], static_cast<size_t>(b.lens[k]));
          cursor += b.lens[k];
        } else if (code == kCodeLatin1) {
          check_room(cursor, end, latin1_utf8_length(b.ptrs[k], b.lens[k]));
          cursor = latin1_to_utf8(b.ptrs[k], b.lens[k], cursor);
        } else {
          const void* vmax = vmaxget();
          const char* utf8 = native_to_utf8(b.ptrs[k], b.lens[k]);
          const size_t len = std::strlen(utf8);
          check_room(cursor, end, len);
          std::memcpy(cursor, utf8, len);
          cursor += len;
          vmaxset(vmax);
        }
      } else if (bits == nullptr) {
        other_strings_error();
      }
      write_offset(offsets, large, i + 1, static_cast<uint64_t>(cursor - data));
    }
  }
  if (cursor != end) other_strings_error();
  out->keep = keep_list(made);
  UNPROTECT(3); /* validity, data, offsets */
  out->validity = bits;
  out->offsets = offsets;
  out->data = data;
  out->length = static_cast<int64_t>(n);
  out->large = large;
  out->binary = binary;
}

}  // namespace

ExportBuffers export_buffers(SEXP x, const char* format) {
  if (TYPEOF(x) != STRSXP) Rf_error("%s: x must be a character vector", kOp);
  const Request request = parse_format(format);
  ExportBuffers out;
  if (charpack_detail::is_charpack(x) && charpack_altrep::materialized_of(x) == R_NilValue) {
    SEXP payload = charpack_altrep::payload_of(x);
    if (payload == R_NilValue) {
      // An unfilled placeholder exports as an empty array and stays fillable: resolving it
      // would materialize it for good.
      SEXP empty = PROTECT(Rf_allocVector(STRSXP, 0));
      export_reader(empty, request, &out);
      UNPROTECT(1); /* empty */
      return out;
    }
    if (export_payload(payload, request, &out)) return out;
  }
  export_reader(x, request, &out);
  return out;
}

}  // namespace arrow
}  // namespace lexiloom

namespace arw = lexiloom::arrow;

namespace {

// Exports x into the given structs; `arrays` are filled as consecutive chunks of
// chunk_size elements. All checks and R allocations come before the first write.
void export_into(SEXP x, const char* format, ArrowArray* const* arrays, int64_t n_arrays,
                 int64_t chunk_size, ArrowSchema* schema) {
  arw::drain_releases();
  arw::ExportBuffers buffers = arw::export_buffers(x, format);
  PROTECT(buffers.keep);
  const int64_t wanted = buffers.length == 0 ? 1 : (buffers.length - 1) / chunk_size + 1;
  if (n_arrays != wanted) {
    Rf_error("lexiloom to_arrow: %lld arrays given for %lld chunks",
             static_cast<long long>(n_arrays), static_cast<long long>(wanted));
  }
  R_PreserveObject(buffers.keep);
  if (!arw::publish_chunks(buffers, chunk_size, arrays, n_arrays)) {
    R_ReleaseObject(buffers.keep);
    Rf_error("lexiloom to_arrow: out of memory");
  }
  arw::publish_schema(buffers, schema);
  UNPROTECT(1); /* buffers.keep */
}

// The struct behind an external pointer made by nanoarrow's allocators, which must not
// hold a live value yet.
template <class Struct>
Struct* fresh_struct(SEXP xptr, const char* what) {
  if (TYPEOF(xptr) != EXTPTRSXP || R_ExternalPtrAddr(xptr) == nullptr) {
    Rf_error("lexiloom to_arrow: %s must be an external pointer to an Arrow struct", what);
  }
  Struct* s = static_cast<Struct*>(R_ExternalPtrAddr(xptr));
  if (s->release != nullptr) Rf_error("lexiloom to_arrow: %s already holds a value", what);
  return s;
}

}  // namespace

void lexiloom_to_arrow_impl(SEXP x, const char* format, ArrowArray* out_array,
                            ArrowSchema* out_schema) {
  if (out_array == nullptr || out_schema == nullptr) {
    Rf_error("lexiloom to_arrow: out_array and out_schema must not be NULL");
  }
  ArrowArray* arrays[1] = {out_array};
  export_into(x, format, arrays, 1, INT64_MAX, out_schema);
}

SEXP C_lexiloom_to_arrow(SEXP x, SEXP format, SEXP arrays, SEXP schema, SEXP chunk_size) {
  if (TYPEOF(format) != STRSXP || XLENGTH(format) != 1 || STRING_ELT(format, 0) == NA_STRING) {
    Rf_error("lexiloom to_arrow: format must be a single string");
  }
  if (TYPEOF(arrays) != VECSXP) Rf_error("lexiloom to_arrow: arrays must be a list");
  const double chunk = Rf_asReal(chunk_size);
  if (!(chunk >= 1 && chunk <= 9007199254740992.0)) {
    Rf_error("lexiloom to_arrow: chunk_size must be a positive whole number");
  }
  const R_xlen_t n_arrays = XLENGTH(arrays);
  ArrowArray** structs =
      reinterpret_cast<ArrowArray**>(R_alloc(n_arrays > 0 ? n_arrays : 1, sizeof(ArrowArray*)));
  for (R_xlen_t j = 0; j < n_arrays; ++j) {
    structs[j] = fresh_struct<ArrowArray>(VECTOR_ELT(arrays, j), "arrays[[j]]");
  }
  ArrowSchema* out_schema = fresh_struct<ArrowSchema>(schema, "schema");
  export_into(x, CHAR(STRING_ELT(format, 0)), structs, n_arrays, static_cast<int64_t>(chunk),
              out_schema);
  return R_NilValue;
}
