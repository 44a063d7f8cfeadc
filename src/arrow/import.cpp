// Import of Arrow string and binary arrays into a charpack or a charvec.
//
// Pass one checks every array and element and decides each element's code (ASCII 254 or
// UTF-8 1 for the UTF-8 types, bytes 3 for the binary ones, 255 for nulls); any failure is
// an R error raised before anything is allocated but scratch memory from R_alloc, so
// nothing half-built is left behind. Pass two writes the charpack payload (offsets and codes
// in one pass, the bytes copied once, in runs as long as the source allows) or fills the
// builder engine for a charvec (the bytes copied once, into one block of their exact size).
#include <lexiloom_text.h>

#include <cstring>

#include "arrow/arrow.h"
#include "charvec/charvec.h"
#include "charpack/charpack.h"
#include "charpack/payload.h"
#include "store/builder.h"
#include "store/element.h"
#include "store/encoding.h"

namespace lexiloom {
namespace arrow {
namespace {

// Where an element's bytes are found: through 32-bit offsets, 64-bit offsets or 16-byte view
// records. Code that tests for one value treats the rest as a group, so a new value needs a look
// at load_offset and element_bytes.
enum class Layout { kOffsets32, kOffsets64, kViews };

// One array, as the import reads it.
struct Source {
  // Borrowed: element_bytes and is_null go back to this struct for its offset and buffers in both
  // passes, so it must stay alive and unchanged until the import is done. The import never calls
  // its release.
  const ArrowArray* array;
  Layout layout;
  const unsigned char* validity;  // NULL when the array has no nulls
  const void* offsets_or_views;
  // May be NULL in an offsets layout as long as every element that is not null is empty.
  const unsigned char* data;  // offsets layouts
  int64_t n_data;             // views layout: data buffers, then their sizes
  const int64_t* data_sizes;
};

struct Format {
  Layout layout;
  bool utf8;
};

const char* const kFormats =
    "utf8 \"u\", large_utf8 \"U\", string_view \"vu\", binary \"z\", large_binary \"Z\", "
    "binary_view \"vz\"";

// Accepts one type letter, or 'v' and then one letter: "vu" leaves kind at "u", while "v" alone
// leaves it empty and fails. *out may have been written even when the result is false, so use it
// after true only.
bool parse_format(const char* format, Format* out) {
  if (format == nullptr) return false;
  const bool view = format[0] == 'v';
  const char* kind = view ? format + 1 : format;
  // The order matters: kind[1] is read once kind[0] is known not to be the terminator, so an empty
  // or one-letter string is not read past its end.
  if (kind[0] == '\0' || kind[1] != '\0') return false;
  switch (kind[0]) {
    case 'u':
      out->utf8 = true;
      out->layout = view ? Layout::kViews : Layout::kOffsets32;
      return true;
    case 'z':
      out->utf8 = false;
      out->layout = view ? Layout::kViews : Layout::kOffsets32;
      return true;
    case 'U':
      out->utf8 = true;
      out->layout = Layout::kOffsets64;
      // The large types have no view form, so "vU" is refused here although its letter is known.
      return !view;
    case 'Z':
      out->utf8 = false;
      out->layout = Layout::kOffsets64;
      return !view;
    default:
      return false;
  }
}

// Rf_error jumps out without running C++ destructors, so callers may hold nothing that needs one;
// the checking pass keeps to plain values and R_alloc memory.
[[noreturn]] void malformed(const char* prefix, int64_t chunk, const char* what) {
  Rf_error("%s: malformed array (chunk %lld, 0-based): %s", prefix, static_cast<long long>(chunk),
           what);
}

[[noreturn]] void element_error(const char* prefix, int64_t i, const char* what) {
  Rf_error("%s: element %lld (0-based; %lld 1-based) %s", prefix, static_cast<long long>(i),
           static_cast<long long>(i) + 1, what);
}

// Checks the struct itself, not its elements, and picks out the buffers the layout uses. The tests
// run from the outside in: each pointer or count is verified before a later line relies on it.
Source open_source(const ArrowArray* array, const Format& format, int64_t chunk,
                   const char* prefix) {
  // A NULL release callback is how the Arrow C data interface marks a struct that was already
  // released.
  if (array == nullptr || array->release == nullptr) malformed(prefix, chunk, "released or NULL");
  if (array->length < 0 || array->offset < 0) malformed(prefix, chunk, "negative length or offset");
  if (array->dictionary != nullptr) malformed(prefix, chunk, "has a dictionary");
  const bool views = format.layout == Layout::kViews;
  // A view array has validity, views, any number of data buffers and, last, their sizes, so 3 is
  // its minimum: 5 buffers mean 2 data buffers. The offsets layouts have exactly validity, offsets
  // and data.
  if (views ? array->n_buffers < 3 : array->n_buffers != 3) {
    malformed(prefix, chunk, "wrong number of buffers");
  }
  if (array->buffers == nullptr) malformed(prefix, chunk, "no buffers");
  Source s;
  s.array = array;
  s.layout = format.layout;
  // A count of 0 lets the bitmap be ignored. A negative count means "not computed" in Arrow: the
  // bitmap is then used if there is one, and without one every element counts as valid.
  s.validity =
      array->null_count == 0 ? nullptr : static_cast<const unsigned char*>(array->buffers[0]);
  if (array->null_count > 0 && s.validity == nullptr) {
    malformed(prefix, chunk, "nulls counted but no validity bitmap");
  }
  s.offsets_or_views = array->buffers[1];
  // An empty array may come without this buffer, since no element of it is ever looked up.
  if (array->length > 0 && s.offsets_or_views == nullptr) {
    malformed(prefix, chunk, views ? "no views buffer" : "no offsets buffer");
  }
  s.data = views ? nullptr : static_cast<const unsigned char*>(array->buffers[2]);
  s.n_data = views ? array->n_buffers - 3 : 0;
  s.data_sizes =
      views ? static_cast<const int64_t*>(array->buffers[array->n_buffers - 1]) : nullptr;
  if (views && s.n_data > 0 && s.data_sizes == nullptr) {
    malformed(prefix, chunk, "no variadic buffer sizes");
  }
  return s;
}

// Validity bits are numbered from the lowest bit of each byte, and a 0 bit means null. The array's
// offset applies here too: with offset 3, element 7 is bit 10, which is bit 2 of byte 1.
bool is_null(const Source& s, int64_t j) {
  if (s.validity == nullptr) return false;
  const int64_t bit = s.array->offset + j;
  return ((s.validity[bit >> 3] >> (bit & 7)) & 1) == 0;
}

// `at` counts from the start of the buffer, so the caller has already added the array's offset.
// Anything but kOffsets32 is read as 64-bit; view arrays must not come here.
int64_t load_offset(const Source& s, int64_t at) {
  if (s.layout == Layout::kOffsets32) {
    int32_t v;
    // memcpy rather than a cast, so that the buffer need not be aligned for its integer type.
    std::memcpy(&v, static_cast<const unsigned char*>(s.offsets_or_views) + at * 4, 4);
    return v;
  }
  int64_t v;
  std::memcpy(&v, static_cast<const unsigned char*>(s.offsets_or_views) + at * 8, 8);
  return v;
}

// Gives empty elements a pointer that is not NULL, even when the array has no data buffer.
const unsigned char kNoBytes[1] = {0};

// The bytes of element j (not null). Returns false when the array contradicts itself
// there; *what says how.
bool element_bytes(const Source& s, int64_t j, const unsigned char** ptr, int64_t* len,
                   const char** what) {
  // The array's offset shifts the index into the offsets or views, not the data: stored offsets
  // already count from the start of the data buffer.
  const int64_t at = s.array->offset + j;
  if (s.layout != Layout::kViews) {
    const int64_t start = load_offset(s, at);
    const int64_t end = load_offset(s, at + 1);
    if (start < 0 || end < start) {
      *what = "offsets are negative or decrease";
      return false;
    }
    *len = end - start;
    if (*len > 0 && s.data == nullptr) {
      *what = "no data buffer";
      return false;
    }
    *ptr = *len > 0 ? s.data + start : kNoBytes;
    return true;
  }
  // A view record is 16 bytes and starts with the size. Up to 12 bytes of text follow it directly;
  // a longer text has a 4-byte prefix there, then the data buffer's index at byte 8 and the
  // position in it at byte 12.
  const unsigned char* view = static_cast<const unsigned char*>(s.offsets_or_views) + at * 16;
  int32_t size;
  std::memcpy(&size, view, 4);
  if (size < 0) {
    *what = "a view has a negative size";
    return false;
  }
  *len = size;
  if (size <= 12) {
    *ptr = size > 0 ? view + 4 : kNoBytes;
    return true;
  }
  int32_t index, offset;
  std::memcpy(&index, view + 8, 4);
  std::memcpy(&offset, view + 12, 4);
  // The index is tested before it is used to read data_sizes, which open_source has made sure
  // exists when there are data buffers. The sum is taken in 64 bits: offset 2147483000 plus size
  // 1000 would overflow an int32_t.
  if (index < 0 || index >= s.n_data || offset < 0 ||
      static_cast<int64_t>(offset) + size > s.data_sizes[index] ||
      s.array->buffers[2 + index] == nullptr) {
    *what = "a view points outside its data buffers";
    return false;
  }
  *ptr = static_cast<const unsigned char*>(s.array->buffers[2 + index]) + offset;
  return true;
}

// The checked arrays, the codes of all their elements and the byte total.
struct Checked {
  // Both this array and codes come from R_alloc, so nobody frees them: R reclaims them when the
  // enclosing call ends, also after an error.
  Source* sources;
  int64_t n_sources;
  int64_t n;
  cetype_ext_t* codes;
  uint64_t total;
};

// Pass one. It opens all arrays first, because the element count sizes the codes, and then visits
// the elements. The later pass relies on its results without testing again.
Checked check_arrays(const ArrowArray* const* arrays, int64_t n_arrays, const ArrowSchema* schema,
                     const char* prefix) {
  if (schema == nullptr || schema->release == nullptr) {
    Rf_error("%s: the schema is released or NULL", prefix);
  }
  if (schema->dictionary != nullptr) {
    Rf_error("%s: dictionary-encoded arrays are not supported; decode them first", prefix);
  }
  Format format;
  if (!parse_format(schema->format, &format)) {
    Rf_error("%s: format \"%s\" is not a string or binary type (%s)", prefix,
             schema->format == nullptr ? "" : schema->format, kFormats);
  }
  Checked c;
  c.n_sources = n_arrays;
  // At least one item is requested, so that an import of no arrays still gets a real pointer.
  c.sources = reinterpret_cast<Source*>(R_alloc(n_arrays > 0 ? n_arrays : 1, sizeof(Source)));
  c.n = 0;
  for (int64_t k = 0; k < n_arrays; ++k) {
    c.sources[k] = open_source(arrays[k], format, k, prefix);
    c.n += arrays[k]->length;
    // Tested before the codes are allocated, so that too large a count ends in this message and
    // not in a huge allocation.
    if (c.n > static_cast<int64_t>(charpack_detail::kMaxNarrowCount)) {
      Rf_error("%s: too many elements for an R vector", prefix);
    }
  }
  // The item size of 1 relies on cetype_ext_t being one byte wide.
  c.codes = reinterpret_cast<cetype_ext_t*>(R_alloc(c.n > 0 ? c.n : 1, 1));
  c.total = 0;
  int64_t i = 0;
  for (int64_t k = 0; k < n_arrays; ++k) {
    const Source& s = c.sources[k];
    // j restarts with each array while i runs on across all of them. The codes and element errors
    // use i; malformed reports the array's number k instead.
    for (int64_t j = 0; j < s.array->length; ++j, ++i) {
      // A null's offsets or view are not examined, so whatever lies under a null cannot fail the
      // import, and it adds nothing to the total.
      if (is_null(s, j)) {
        c.codes[i] = kCodeNA;
        continue;
      }
      const unsigned char* p;
      int64_t len;
      const char* what;
      if (!element_bytes(s, j, &p, &len, &what)) malformed(prefix, k, what);
      // Just the 64-bit offsets can get here: 32-bit offsets and view sizes cannot give a length
      // above 2147483647.
      if (len > static_cast<int64_t>(kMaxStringBytes))
        element_error(prefix, i, "is longer than R's limit of 2147483647 bytes");
      if (format.utf8) {
        switch (
            lexiloom_classify_text(reinterpret_cast<const char*>(p), static_cast<size_t>(len))) {
          case LEXILOOM_TEXT_ASCII:
            c.codes[i] = kCodeAscii;
            break;
          case LEXILOOM_TEXT_UTF8:
            c.codes[i] = kCodeUtf8;
            break;
          // This case and the next need no break, because element_error does not return.
          case LEXILOOM_TEXT_INVALID_UTF8:
            element_error(prefix, i, "is not valid UTF-8");
          case LEXILOOM_TEXT_HAS_NUL:
            element_error(prefix, i, "contains a zero byte, which R strings cannot hold");
        }
      } else {
        if (len != 0 && std::memchr(p, 0, static_cast<size_t>(len)) != nullptr) {
          element_error(prefix, i, "contains a zero byte, which R strings cannot hold");
        }
        c.codes[i] = kCodeBytes;
      }
      c.total += static_cast<uint64_t>(len);
    }
  }
  return c;
}

// Writes the payload of the checked arrays; returns it unprotected.
SEXP build_payload(const Checked& c, const char* prefix) {
  using namespace charpack_detail;
  const uint64_t n = static_cast<uint64_t>(c.n);
  PayloadWriter out;
  SEXP payload = new_payload(n, c.total, false, prefix, &out);
  unsigned char* cursor = out.bytes;
  // Bytes are copied in runs: consecutive elements whose bytes lie back to back in the
  // source are copied with one memcpy.
  const unsigned char* run = nullptr;
  // A run stays open across nulls and empty elements. Elements at source bytes 0-3, a null without
  // bytes, then 3-7 and 7-9 become one memcpy of 9 bytes. Texts held inside view records never
  // join, since the next record's size field lies between them.
  size_t run_len = 0;
  uint64_t end = 0;
  uint64_t i = 0;
  for (int64_t k = 0; k < c.n_sources; ++k) {
    const Source& s = c.sources[k];
    for (int64_t j = 0; j < s.array->length; ++j, ++i) {
      const cetype_ext_t code = c.codes[i];
      if (code != kCodeNA) {
        const unsigned char* p;
        int64_t len;
        const char* what;
        // The result is ignored because pass one has already accepted this element; that holds
        // only while the source buffers do not change between the passes.
        element_bytes(s, j, &p, &len, &what);
        if (len > 0) {
          if (run != nullptr && run + run_len == p) {
            run_len += static_cast<size_t>(len);
          } else {
            // The cursor lags behind `end` by the open run: it moves when a run is copied, whereas
            // `end` already counts the bytes still waiting.
            if (run_len != 0) std::memcpy(cursor, run, run_len);
            cursor += run_len;
            run = p;
            run_len = static_cast<size_t>(len);
          }
          end += static_cast<uint64_t>(len);
        }
      }
      // Each element records where its bytes end, so a null or empty one repeats the previous end:
      // lengths 3, null, 2 give 3, 3, 5.
      out.set(i, end, code);
    }
  }
  // The loop copies a run when the next one starts, so the last is still waiting here. Without any
  // bytes, run is NULL and there is nothing to copy.
  if (run_len != 0) std::memcpy(cursor, run, run_len);
  return payload;
}

// The store of the checked arrays: one block of exactly the byte total, filled by the
// builder engine in element order, then handed over without another copy.
charvec::Store* build_store(const Checked& c) {
  store::StringBuilder builder;
  builder.reserve(static_cast<uint64_t>(c.n), c.total);
  int64_t i = 0;
  for (int64_t k = 0; k < c.n_sources; ++k) {
    const Source& s = c.sources[k];
    for (int64_t j = 0; j < s.array->length; ++j, ++i) {
      const cetype_ext_t code = c.codes[i];
      if (code == kCodeNA) {
        // Nulls are appended too, so that positions in the store match those in the arrays.
        builder.append(nullptr, 0, kCodeNA);
        continue;
      }
      const unsigned char* p;
      int64_t len;
      const char* what;
      element_bytes(s, j, &p, &len, &what);
      builder.append(reinterpret_cast<const char*>(p), static_cast<uint64_t>(len), code);
    }
  }
  return builder.release_store();
}

}  // namespace
}  // namespace arrow
}  // namespace lexiloom

namespace arw = lexiloom::arrow;

// Fills x from a single array. x is touched last, after the checks and the payload have succeeded,
// so an import that fails before then leaves it unfilled.
void lexiloom_charpack_fill_arrow_impl(SEXP x, const ArrowArray* array, const ArrowSchema* schema) {
  const char* const prefix = "lexiloom charpack fill_arrow";
  arw::drain_releases();
  lexiloom::charpack_detail::charpack_check_unfilled(x, "fill_arrow");
  if (array == nullptr) Rf_error("%s: array must not be NULL", prefix);
  // A list of one lets this share check_arrays with the chunked import; a malformed array is
  // therefore reported as chunk 0.
  const ArrowArray* arrays[1] = {array};
  const arw::Checked checked = arw::check_arrays(arrays, 1, schema, prefix);
  SEXP payload = PROTECT(arw::build_payload(checked, prefix));
  lexiloom::charpack_altrep::set_payload(x, payload);
  UNPROTECT(1); /* payload */
}

// Joins the list's arrays, in order, into one vector; all of them are read by the one schema. An
// empty list gives an empty vector.
SEXP C_lexiloom_from_arrow(SEXP arrays, SEXP schema, SEXP as_charvec) {
  const char* const prefix = "lexiloom from_arrow";
  arw::drain_releases();
  if (TYPEOF(arrays) != VECSXP) Rf_error("%s: arrays must be a list", prefix);
  if (TYPEOF(schema) != EXTPTRSXP) Rf_error("%s: schema must be an external pointer", prefix);
  const R_xlen_t k = XLENGTH(arrays);
  const ArrowArray** structs =
      reinterpret_cast<const ArrowArray**>(R_alloc(k > 0 ? k : 1, sizeof(const ArrowArray*)));
  for (R_xlen_t j = 0; j < k; ++j) {
    SEXP a = VECTOR_ELT(arrays, j);
    if (TYPEOF(a) != EXTPTRSXP) Rf_error("%s: arrays must hold external pointers", prefix);
    // A cleared external pointer yields NULL here, which open_source reports together with the
    // array's position.
    structs[j] = static_cast<const ArrowArray*>(R_ExternalPtrAddr(a));
  }
  const arw::Checked checked = arw::check_arrays(
      structs, k, static_cast<const ArrowSchema*>(R_ExternalPtrAddr(schema)), prefix);
  // NA counts as not TRUE and so gives a charpack, like FALSE.
  if (Rf_asLogical(as_charvec) == TRUE) {
    // The builder runs inside this call, so the lambda can hold `checked` by reference; the
    // R_alloc memory behind it also lasts until the .Call returns.
    return lexiloom::charvec_detail::new_store_charvec(
        "lexiloom charvec from views", [&] { return arw::build_store(checked); });
  }
  // build_payload returns its result unprotected, and making the charpack around it may allocate
  // and so trigger a collection.
  SEXP payload = PROTECT(arw::build_payload(checked, prefix));
  SEXP out = lexiloom::charpack_detail::new_filled_charpack(payload);
  UNPROTECT(1); /* payload */
  return out;
}
