// .Call glue of the hashing twins: resolve, decide how base would compare (from the
// encodings present), run the engine under the error bridge, then raise base's error or
// build the result. The R wrappers (R/twins-hash.R) have checked the arguments and sent
// anything that is not a character vector to base R.
#include "twins/hash_calls.h"

#include <Rversion.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <unordered_map>

#include "charpack/charpack.h"
#include "frame/bridge.h"
#include "frame/pages.h"
#include "frame/threads.h"
#include "store/encoding.h"
#include "twins/column.h"
#include "twins/hash.h"
#include "twins/twins.h"
#include "views/views.h"

namespace lexiloom {
namespace twins {
namespace {

constexpr const char* kBytesTranslation =
    "translating strings with \"bytes\" encoding is not allowed";

NativeText session_native_text() {
  if (!current_locale().utf8) return NativeText::kEscapeAll;
#if R_VERSION >= R_Version(4, 3, 0)
  return NativeText::kAsIs;
#else
  return NativeText::kEscapeInvalid;
#endif
}

// The Column of a character vector, or of nothing for NULL (no incomparables).
struct Resolved {
  lexiloom_reader_t reader;
  bool present;
};

Resolved resolve_optional(SEXP x) {
  Resolved r{};
  r.present = x != R_NilValue;
  if (r.present) r.reader = lexiloom_resolve(x);
  return r;
}

// Runs body(incomparables or null) with the incomparables made before and freed after.
template <class Body>
void with_incomparables(const Resolved& inc, NativeText native, Body body) {
  std::unique_ptr<Incomparables, void (*)(Incomparables*)> made(nullptr, incomparables_free);
  if (inc.present) {
    Column values(inc.reader);
    made.reset(incomparables_new(values, native));
  }
  body(static_cast<const Incomparables*>(made.get()));
}

// duplicated() into `out` (one int per element of x).
void duplicated_into(SEXP x, SEXP incomparables, bool from_last, int threads, int* out) {
  const lexiloom_reader_t reader = lexiloom_resolve(x);
  const Resolved inc = resolve_optional(incomparables);
  lexiloom_guard_prefixed("lexiloom ll_duplicated", [&] {
    Column column(reader);
    const MarkSummary s = summarize_marks(column, threads);
    HashOptions o{(!s.bytes && s.known) ? Equality::kSeql : Equality::kSameString,
                  session_native_text(), threads};
    with_incomparables(inc, o.native, [&](const Incomparables* made) {
      duplicated(column, o, from_last, made, out);
    });
  });
}

}  // namespace
}  // namespace twins
}  // namespace lexiloom

namespace twins = lexiloom::twins;
namespace pages = lexiloom::pages;

SEXP C_ll_duplicated(SEXP x, SEXP incomparables, SEXP from_last, SEXP threads) {
  SEXP out = PROTECT(pages::alloc_filled_vector(LGLSXP, Rf_xlength(x)));
  twins::duplicated_into(x, incomparables, Rf_asLogical(from_last) == TRUE,
                         twins::thread_count(threads), LOGICAL(out));
  UNPROTECT(1); /* out */
  return out;
}

SEXP C_ll_unique_positions(SEXP x, SEXP incomparables, SEXP from_last, SEXP threads) {
  const R_xlen_t n = Rf_xlength(x);
  SEXP dup = PROTECT(pages::alloc_filled_vector(LGLSXP, n));
  const int* flags = LOGICAL(dup);
  twins::duplicated_into(x, incomparables, Rf_asLogical(from_last) == TRUE,
                         twins::thread_count(threads), LOGICAL(dup));
  // The kept positions, counted and then written by the same parts of the flags.
  const int n_threads = twins::thread_count(threads);
  constexpr R_xlen_t kMinPerWorker = R_xlen_t{1} << 16;
  const int parts = ::lexiloom::threads::part_count(n_threads, n, kMinPerWorker);
  R_xlen_t* starts = reinterpret_cast<R_xlen_t*>(R_alloc(parts + 1, sizeof(R_xlen_t)));
  std::fill(starts, starts + parts + 1, R_xlen_t{0});
  ::lexiloom::threads::run(n_threads, n, kMinPerWorker, [&](int part, R_xlen_t from, R_xlen_t m) {
    R_xlen_t kept = 0;
    for (R_xlen_t i = from; i < from + m; ++i) kept += flags[i] == 0;
    starts[part + 1] = kept;
  });
  for (int part = 0; part < parts; ++part) starts[part + 1] += starts[part];
  const bool wide = n > INT_MAX;
  SEXP out = PROTECT(Rf_allocVector(wide ? REALSXP : INTSXP, starts[parts]));
  double* reals = wide ? REAL(out) : nullptr;
  int* ints = wide ? nullptr : INTEGER(out);
  ::lexiloom::threads::run(n_threads, n, kMinPerWorker, [&](int part, R_xlen_t from, R_xlen_t m) {
    R_xlen_t at = starts[part];
    for (R_xlen_t i = from; i < from + m; ++i) {
      if (flags[i] != 0) continue;
      if (wide) {
        reals[at++] = static_cast<double>(i + 1);
      } else {
        ints[at++] = static_cast<int>(i + 1);
      }
    }
  });
  UNPROTECT(2); /* out, dup */
  return out;
}

SEXP C_ll_any_duplicated(SEXP x, SEXP incomparables, SEXP from_last, SEXP threads) {
  const lexiloom_reader_t reader = lexiloom_resolve(x);
  const twins::Resolved inc = twins::resolve_optional(incomparables);
  const bool last = Rf_asLogical(from_last) == TRUE;
  const int n_threads = twins::thread_count(threads);
  R_xlen_t found = 0;
  lexiloom_guard_prefixed("lexiloom ll_anyDuplicated", [&] {
    twins::Column column(reader);
    const twins::MarkSummary s = twins::summarize_marks(column, n_threads);
    twins::HashOptions o{
        (!s.bytes && s.known) ? twins::Equality::kSeql : twins::Equality::kSameString,
        twins::session_native_text(), n_threads};
    twins::with_incomparables(inc, o.native, [&](const twins::Incomparables* made) {
      found = twins::any_duplicated(column, o, last, made);
    });
  });
  if (found > INT_MAX) return Rf_ScalarReal(static_cast<double>(found));
  return Rf_ScalarInteger(static_cast<int>(found));
}

SEXP C_ll_match(SEXP x, SEXP table, SEXP nomatch, SEXP incomparables, SEXP threads) {
  const lexiloom_reader_t x_reader = lexiloom_resolve(x);
  const lexiloom_reader_t t_reader = lexiloom_resolve(table);
  const twins::Resolved inc = twins::resolve_optional(incomparables);
  const int no = Rf_asInteger(nomatch);
  const int n_threads = twins::thread_count(threads);
  SEXP out = PROTECT(pages::alloc_filled_vector(INTSXP, x_reader.length));
  int* dst = INTEGER(out);
  bool bytes_error = false;
  lexiloom_guard_prefixed("lexiloom ll_match", [&] {
    twins::Column xs(x_reader);
    twins::Column ts(t_reader);
    const twins::NativeText native = twins::session_native_text();
    if (xs.size() == 1 && !inc.present) {
      const R_xlen_t at = twins::match_one(xs, ts, native, n_threads);
      dst[0] = at == 0 ? no : static_cast<int>(at);
      return;
    }
    // Base's choice: hash UTF-8 text when either side holds marked text, unless a "bytes"
    // string stops its scan (the table's scan comes last and decides).
    const twins::MarkSummary sx = twins::summarize_marks(xs, n_threads);
    const twins::MarkSummary st = twins::summarize_marks(ts, n_threads);
    const bool utf8 = !st.bytes && (st.known || (!sx.bytes && sx.known));
    twins::HashOptions o{utf8 ? twins::Equality::kUtf8Text : twins::Equality::kSameString, native,
                         n_threads};
    twins::with_incomparables(inc, native, [&](const twins::Incomparables* made) {
      if (utf8 && (sx.bytes || twins::incomparables_have_bytes(made))) {
        bytes_error = true;
        return;
      }
      twins::match(xs, ts, o, made, no, dst);
    });
  });
  if (bytes_error) Rf_error("%s", twins::kBytesTranslation);
  UNPROTECT(1); /* out */
  return out;
}

// x[positions] copied on the threads where x is a filled charpack without attributes and
// positions are integers; NULL otherwise, and the caller subsets with `[`.
SEXP C_ll_subset(SEXP x, SEXP positions, SEXP threads) {
  return lexiloom::charpack_altrep::subset_on_threads(x, positions, Rf_asInteger(threads));
}

// The R strings of x at 1-based positions, made from their views as the lexiloom classes
// make an element (base's own strings for a plain vector).
SEXP C_ll_strings_at(SEXP x, SEXP positions) {
  const lexiloom_reader_t reader = lexiloom_resolve(x);
  const R_xlen_t n = Rf_xlength(positions);
  SEXP out = PROTECT(Rf_allocVector(STRSXP, n));
  for (R_xlen_t k = 0; k < n; ++k) {
    const R_xlen_t at =
        static_cast<R_xlen_t>(TYPEOF(positions) == REALSXP ? REAL(positions)[k]
                                                           : INTEGER(positions)[k]) -
        1;
    const char* ptr = nullptr;
    int len = 0;
    cetype_ext_t code = 0;
    if (reader.index.strviews(reader.state, &at, 1, &ptr, &len, &code) != 0) {
      Rf_error("lexiloom ll_factor: the vector's reader failed");
    }
    SEXP s = lexiloom::view_is_na(ptr, len, code)
                 ? NA_STRING
                 : Rf_mkCharLenCE(ptr, len, lexiloom::cetype_of_ext(code));
    SET_STRING_ELT(out, k, s);
  }
  UNPROTECT(1); /* out */
  return out;
}

// factor()'s unique() of a column, keeping the group of every element for its match()
// against the levels: list(groups, positions of the first appearances), or NULL where the
// groups could disagree with match()'s equality (a "bytes" string; unmarked non-ASCII text
// beside marked text where unmarked text is translated with escapes) or x is too long.
SEXP C_ll_groups(SEXP x, SEXP threads) {
  const lexiloom_reader_t reader = lexiloom_resolve(x);
  const int n_threads = twins::thread_count(threads);
  if (reader.length > INT_MAX) return R_NilValue;
  SEXP groups = PROTECT(pages::alloc_filled_vector(INTSXP, reader.length));
  int* dst = INTEGER(groups);
  int count = -1;
  lexiloom_guard_prefixed("lexiloom ll_factor", [&] {
    twins::Column column(reader);
    count = twins::factor_groups(column, twins::session_native_text(), n_threads, dst);
  });
  if (count < 0) {
    UNPROTECT(1); /* groups */
    return R_NilValue;
  }
  SEXP firsts = PROTECT(Rf_allocVector(INTSXP, count));
  int* at = INTEGER(firsts);
  int seen = 0;
  for (R_xlen_t i = 0; seen < count; ++i) {
    if (dst[i] == seen + 1) at[seen++] = static_cast<int>(i + 1);
  }
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(out, 0, groups);
  SET_VECTOR_ELT(out, 1, firsts);
  UNPROTECT(3); /* out, firsts, groups */
  return out;
}

// tabulate() of a factor's codes of at most INT_MAX elements, as table() of one vector uses
// it; NULL for anything else, which base's tabulate() then counts.
SEXP C_ll_tabulate(SEXP codes, SEXP nbins, SEXP threads) {
  if (TYPEOF(codes) != INTSXP || ALTREP(codes) || XLENGTH(codes) > INT_MAX ||
      TYPEOF(nbins) != INTSXP || XLENGTH(nbins) != 1 || INTEGER(nbins)[0] == NA_INTEGER ||
      INTEGER(nbins)[0] < 0) {
    return R_NilValue;
  }
  const int nb = INTEGER(nbins)[0];
  const int n_threads = twins::thread_count(threads);
  SEXP out = PROTECT(Rf_allocVector(INTSXP, nb));
  const int* in = INTEGER(codes);
  int* counts = INTEGER(out);
  lexiloom_guard_prefixed("lexiloom ll_table", [&] {
    twins::count_codes(in, XLENGTH(codes), nb, n_threads, counts);
  });
  UNPROTECT(1); /* out */
  return out;
}

// match(x, table) inside factor(), from what its unique() of the same x kept: memo is
// list(x, groups, distinct values) and table is made of those distinct values (the same
// R strings), so an element's match is its group's position in the table. NULL when the
// memo is not of this x or a value of the table is not among the distinct ones.
SEXP C_ll_match_groups(SEXP x, SEXP memo, SEXP table, SEXP threads) {
  if (TYPEOF(memo) != VECSXP || XLENGTH(memo) != 3 || VECTOR_ELT(memo, 0) != x ||
      TYPEOF(table) != STRSXP || ALTREP(table)) {
    return R_NilValue;
  }
  SEXP groups = VECTOR_ELT(memo, 1);
  SEXP distinct = VECTOR_ELT(memo, 2);
  if (TYPEOF(groups) != INTSXP || TYPEOF(distinct) != STRSXP || ALTREP(distinct) ||
      XLENGTH(table) > INT_MAX) {
    return R_NilValue;
  }
  const R_xlen_t k = XLENGTH(distinct);
  SEXP level = PROTECT(Rf_allocVector(INTSXP, k));
  int* lv = INTEGER(level);
  for (R_xlen_t g = 0; g < k; ++g) lv[g] = NA_INTEGER;
  bool complete = true;
  lexiloom_guard_prefixed("lexiloom ll_factor", [&] {
    std::unordered_map<SEXP, R_xlen_t> group_of;
    group_of.reserve(static_cast<std::size_t>(k));
    for (R_xlen_t g = 0; g < k; ++g) group_of.emplace(STRING_ELT(distinct, g), g);
    const R_xlen_t m = XLENGTH(table);
    for (R_xlen_t j = 0; j < m; ++j) {
      const auto it = group_of.find(STRING_ELT(table, j));
      if (it == group_of.end()) {
        complete = false;
        return;
      }
      if (lv[it->second] == NA_INTEGER) lv[it->second] = static_cast<int>(j + 1);
    }
  });
  if (!complete) {
    UNPROTECT(1); /* level */
    return R_NilValue;
  }
  const R_xlen_t n = XLENGTH(groups);
  const int n_threads = twins::thread_count(threads);
  SEXP out = PROTECT(pages::alloc_filled_vector(INTSXP, n));
  const int* g = INTEGER(groups);
  int* dst = INTEGER(out);
  lexiloom_guard_prefixed("lexiloom ll_factor", [&] {
    lexiloom::threads::run(n_threads, n, twins::kMinPerWorker,
                           [&](int, R_xlen_t start, R_xlen_t m) {
                             for (R_xlen_t i = start; i < start + m; ++i) dst[i] = lv[g[i] - 1];
                           });
  });
  UNPROTECT(2); /* out, level */
  return out;
}
