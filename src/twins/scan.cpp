// The scanning twins' engines (see scan.h).
#include "twins/scan.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lexiloom {
namespace twins {

namespace {

constexpr R_xlen_t kRun = 64;

// Whether any of the kRun codes at p is the NA code (255). SSE2 compares 16 codes at once;
// elsewhere a word of 8 codes is tested for an all-ones byte (a zero byte of ~word), the
// words' tests gathered before one branch.
inline bool run_has_na(const cetype_ext_t* p) {
  static_assert(LEXILOOM_ENC_NA == 0xFF, "the tests look for all-ones bytes");
#if defined(__SSE2__)
  const __m128i na = _mm_set1_epi8(static_cast<char>(0xFF));
  __m128i any = _mm_setzero_si128();
  for (int i = 0; i < kRun; i += 16) {
    const __m128i codes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    any = _mm_or_si128(any, _mm_cmpeq_epi8(codes, na));
  }
  return _mm_movemask_epi8(any) != 0;
#else
  uint64_t any = 0;
  for (int i = 0; i < kRun; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, sizeof word);
    any |= (~word - 0x0101010101010101ULL) & word;
  }
  return (any & 0x8080808080808080ULL) != 0;
#endif
}

// Sets dst[k] to 1 where code[k] is NA, for n elements, leaving the others as they are.
// Runs of kRun without NA, the common case, are passed over after one test.
void mark_na_codes(const cetype_ext_t* code, R_xlen_t n, int* dst) {
  R_xlen_t k = 0;
  for (; k + kRun <= n; k += kRun) {
    if (!run_has_na(code + k)) continue;
    for (R_xlen_t j = k; j < k + kRun; ++j) {
      if (code[j] == LEXILOOM_ENC_NA) dst[j] = 1;
    }
  }
  for (; k < n; ++k) {
    if (code[k] == LEXILOOM_ENC_NA) dst[k] = 1;
  }
}

// The same, after finding the first NA code with memchr: a span without NA, the common
// case, is passed over at the speed of memory.
void mark_na_span(const cetype_ext_t* code, R_xlen_t n, int* dst) {
  const void* na = std::memchr(code, LEXILOOM_ENC_NA, static_cast<std::size_t>(n));
  if (na == nullptr) return;
  const R_xlen_t first = static_cast<const cetype_ext_t*>(na) - code;
  mark_na_codes(code + first, n - first, dst + first);
}

// Codes an is.na worker takes from a reader at a time, where the class does not keep them
// in one array.
constexpr R_xlen_t kCodeBlock = 16384;

}  // namespace

void scan_is_na(Column& column, int threads, int* out) {
  // Each part of the result is written as zeros in one pass first: one large fill goes to
  // memory without reading it into the caches, at about twice the speed of writing each
  // element; then only the NA elements are written. The codes are a byte an element.
  if (!column.direct()) {
    std::memset(out, 0, static_cast<std::size_t>(column.size()) * sizeof(int));
    column.scan_codes(threads, [&](int, const Chunk& c) { mark_na_codes(c.code, c.n, out + c.start); },
                      kMinPerStreamingWorker);
    return;
  }
  // The fill and the codes run at the speed of memory, so parts are as for the other
  // streaming passes: at 1e7 elements one thread took 1.0 ms and two 1.35 ms (the result's
  // memory reused; about 10% less on two where its pages came fresh from the kernel).
  const cetype_ext_t* all_codes = column.code_array();
  threads::run(threads, column.size(), kMinPerStreamingWorker, [&](int, R_xlen_t start, R_xlen_t n) {
    std::memset(out + start, 0, static_cast<std::size_t>(n) * sizeof(int));
    if (all_codes != nullptr) {
      mark_na_span(all_codes + start, n, out + start);
      return;
    }
    cetype_ext_t code[kCodeBlock];
    for (R_xlen_t done = 0; done < n; done += kCodeBlock) {
      const R_xlen_t m = n - done < kCodeBlock ? n - done : kCodeBlock;
      column.codes(start + done, m, code);
      mark_na_span(code, m, out + start + done);
    }
  });
}

void scan_nzchar(Column& column, int threads, bool keep_na, int* out) {
  const int na_value = keep_na ? NA_LOGICAL : 1;
  column.scan_lengths(threads, [&](int, const Chunk& c) {
    int* dst = out + c.start;
    for (R_xlen_t k = 0; k < c.n; ++k) dst[k] = c.len[k] == NA_INTEGER ? na_value : c.len[k] > 0;
  }, kMinPerStreamingWorker);
}

namespace {

void scan_nchar_bytes(Column& column, int threads, int na_value, int* out) {
  column.scan_lengths(threads, [&](int, const Chunk& c) {
    int* dst = out + c.start;
    for (R_xlen_t k = 0; k < c.n; ++k) dst[k] = c.len[k] == NA_INTEGER ? na_value : c.len[k];
  }, kMinPerStreamingWorker);
}

}  // namespace

namespace {

// The characters of one element that is not NA, or -1 with *fault set.
long long element_chars(const char* p, int len, cetype_ext_t code, const Locale& locale,
                        int* fault) {
  const auto n = static_cast<std::size_t>(len);
  switch (encoding_of(p, len, code)) {
    case Enc::kUtf8:
      if (utf8_valid(p, n)) return static_cast<long long>(utf8_chars(p, n));
      *fault = kNcharInvalid;
      return -1;
    case Enc::kBytes:
      *fault = kNcharBytes;
      return -1;
    case Enc::kNative: {
      const long long count = native_chars(p, n, locale);
      if (count < 0) *fault = kNcharInvalid;
      return count;
    }
    default:  // ASCII; Latin-1 counts its bytes
      return len;
  }
}

}  // namespace

Fault scan_nchar(Column& column, int threads, const NcharOptions& options, int* out) {
  Faults faults(threads);
  const int na_value = options.keep_na ? NA_INTEGER : 2;
  if (options.bytes) {
    scan_nchar_bytes(column, threads, na_value, out);
    return faults.first();
  }
  column.scan(threads, [&](int part, const Chunk& c) {
    if (faults.before(part, c.start)) return;
    int* dst = out + c.start;
    for (R_xlen_t k = 0; k < c.n; ++k) {
      if (view_is_na(c.ptr[k], c.len[k], c.code[k])) {
        dst[k] = na_value;
      } else {
        int fault = 0;
        const long long count =
            element_chars(c.ptr[k], c.len[k], c.code[k], options.locale, &fault);
        if (count >= 0) {
          dst[k] = static_cast<int>(count);
        } else if (options.allow_na) {
          dst[k] = NA_INTEGER;
        } else {
          faults.note(part, c.start + k, fault);
          return;
        }
      }
    }
  });
  return faults.first();
}

namespace {

inline bool has_affix(const char* p, std::size_t n, const std::string& affix, bool ends) {
  if (affix.size() > n) return false;
  const char* at = ends ? p + (n - affix.size()) : p;
  return same_bytes(at, affix.data(), affix.size());
}

}  // namespace

bool scan_affix(Column& column, int threads, const std::vector<Affix>& affixes,
                const AffixOptions& options, int* out) {
  const std::size_t n_affixes = affixes.size();
  if (n_affixes == 1 && !affixes[0].na && !options.translate) {
    // One affix compared with the raw bytes: nothing to translate, nothing to cycle.
    const std::string& affix = affixes[0].text;
    column.scan(threads, [&](int, const Chunk& c) {
      int* dst = out + c.start;
      for (R_xlen_t k = 0; k < c.n; ++k) {
        dst[k] = view_is_na(c.ptr[k], c.len[k], c.code[k])
                     ? NA_LOGICAL
                     : has_affix(c.ptr[k], static_cast<std::size_t>(c.len[k]), affix, options.ends);
      }
    }, kMinPerStreamingWorker);
    return true;
  }
  std::atomic<bool> untranslatable(false);
  column.scan(threads, [&](int, const Chunk& c) {
    std::string scratch;
    int* dst = out + c.start;
    std::size_t a = static_cast<std::size_t>(c.start % static_cast<R_xlen_t>(n_affixes));
    for (R_xlen_t k = 0; k < c.n; ++k, a = a + 1 == n_affixes ? 0 : a + 1) {
      const Affix& affix = affixes[a];
      if (view_is_na(c.ptr[k], c.len[k], c.code[k])) {
        dst[k] = NA_LOGICAL;
        continue;
      }
      // Every element is translated, also where the affix is NA, as base translates them all.
      const char* text = c.ptr[k];
      std::size_t len = static_cast<std::size_t>(c.len[k]);
      if (options.translate &&
          !utf8_text(c.ptr[k], c.len[k], c.code[k], options.locale, &scratch, &text, &len)) {
        untranslatable.store(true, std::memory_order_relaxed);
        return;
      }
      dst[k] = affix.na ? NA_LOGICAL : has_affix(text, len, affix.text, options.ends);
    }
  });
  return !untranslatable.load();
}

}  // namespace twins
}  // namespace lexiloom
