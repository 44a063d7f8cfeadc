// lexiloom.hpp used from a client's .Call routines: reading, building, threads, and the
// guard/safe_call boundary.
#include <atomic>
#include <cstring>
#include <lexiloom.hpp>
#include <stdexcept>
#include <string>

namespace {

int destroyed = 0;

// Counts its destructions: shows that C++ objects are destroyed when an error ends a body.
struct sentinel {
  ~sentinel() { ++destroyed; }
};

R_xlen_t as_length(SEXP n) { return static_cast<R_xlen_t>(Rf_asReal(n)); }

}  // namespace

extern "C" {

// Copies x through the reader (range-for form) into a builder, finished into kind
// (0 charvec, 1 charpack).
SEXP kit_cpp_copy(SEXP x, SEXP kind) {
  return lexiloom::guard([&] {
    sentinel s;
    lexiloom::reader r = lexiloom::reader::resolve(x);
    lexiloom::builder b;
    for (lexiloom::element e : r.range()) {
      if (e.is_na()) {
        b.append_na();
      } else {
        b.append(e.text, e.code);
      }
    }
    return Rf_asInteger(kind) == 0 ? b.finish_charvec() : b.finish_charpack();
  });
}

// The elements at the 0-based positions idx (index form), as a charvec.
SEXP kit_cpp_pick(SEXP x, SEXP idx) {
  return lexiloom::guard([&] {
    lexiloom::reader r = lexiloom::reader::resolve(x);
    std::vector<R_xlen_t> at(static_cast<std::size_t>(XLENGTH(idx)));
    for (std::size_t i = 0; i < at.size(); ++i) at[i] = static_cast<R_xlen_t>(REAL(idx)[i]);
    lexiloom::builder b;
    r.for_each_index(at.data(), static_cast<R_xlen_t>(at.size()),
                     [&](R_xlen_t, lexiloom::element e) {
                       if (e.is_na())
                         b.append_na();
                       else
                         b.append(e.text, e.code);
                     });
    return b.finish_charvec();
  });
}

// NA count and total bytes of elements start..start+n-1, through for_each.
SEXP kit_cpp_count(SEXP x, SEXP start, SEXP n) {
  return lexiloom::guard([&] {
    lexiloom::reader r = lexiloom::reader::resolve(x);
    double na = 0, bytes = 0;
    r.for_each(as_length(start), as_length(n), [&](R_xlen_t, lexiloom::element e) {
      if (e.is_na())
        ++na;
      else
        bytes += static_cast<double>(e.text.size());
    });
    SEXP out = lexiloom::safe_call([] { return Rf_allocVector(REALSXP, 2); });
    REAL(out)[0] = na;
    REAL(out)[1] = bytes;
    return out;
  });
}

// Total bytes over `threads` threads; c(parts used, bytes).
SEXP kit_cpp_parallel_bytes(SEXP x, SEXP threads) {
  return lexiloom::guard([&] {
    lexiloom::reader r = lexiloom::reader::resolve(x);
    std::atomic<long long> total{0};
    int parts = lexiloom::parallel_for(r, 0, r.size(), Rf_asInteger(threads),
                                       [&](R_xlen_t start, R_xlen_t n) {
                                         long long mine = 0;
                                         r.for_each(start, n, [&](R_xlen_t, lexiloom::element e) {
                                           mine += static_cast<long long>(e.text.size());
                                         });
                                         total += mine;
                                       });
    SEXP out = lexiloom::safe_call([] { return Rf_allocVector(REALSXP, 2); });
    REAL(out)[0] = parts;
    REAL(out)[1] = static_cast<double>(total.load());
    return out;
  });
}

// Classifies each raw vector of a list while building: list(charpack of the storable
// ones, classes of all).
SEXP kit_cpp_utf8(SEXP texts) {
  return lexiloom::guard([&] {
    lexiloom::builder b;
    std::vector<int> classes;
    for (R_xlen_t i = 0; i < XLENGTH(texts); ++i) {
      SEXP t = VECTOR_ELT(texts, i);
      classes.push_back(b.append_utf8(std::string_view(reinterpret_cast<const char*>(RAW(t)),
                                                       static_cast<std::size_t>(XLENGTH(t)))));
    }
    SEXP out = lexiloom::safe_call([] { return Rf_allocVector(VECSXP, 2); });
    PROTECT(out);
    SET_VECTOR_ELT(out, 0, b.finish_charpack());
    SEXP cls = lexiloom::safe_call([&] { return Rf_allocVector(INTSXP, classes.size()); });
    SET_VECTOR_ELT(out, 1, cls);
    std::copy(classes.begin(), classes.end(), INTEGER(cls));
    UNPROTECT(1);
    return out;
  });
}

// Fails in the middle of a build: "r" evaluates `call` (an R error), "cpp" throws, "bad"
// resolves a non-character vector, "thread" throws on a worker thread.
SEXP kit_cpp_fail(SEXP what, SEXP call) {
  const std::string w = CHAR(STRING_ELT(what, 0));
  return lexiloom::guard([&]() -> SEXP {
    sentinel s;
    lexiloom::builder b;
    for (int i = 0; i < 5000; ++i) b.append("row " + std::to_string(i), LEXILOOM_ENC_ASCII);
    if (w == "r") lexiloom::safe_call([&] { Rf_eval(call, R_GlobalEnv); });
    if (w == "cpp") throw std::runtime_error("parser failed at row 3");
    if (w == "bad") lexiloom::reader::resolve(call);
    if (w == "thread") {
      SEXP x = lexiloom::safe_call([&] { return Rf_eval(call, R_GlobalEnv); });
      lexiloom::reader r = lexiloom::reader::resolve(x);
      lexiloom::parallel_for(r, 0, r.size(), 4, [](R_xlen_t start, R_xlen_t) {
        if (start > 0) throw std::runtime_error("worker failed");
      });
    }
    return b.finish_charvec();
  });
}

SEXP kit_cpp_destroyed(void) { return Rf_ScalarInteger(destroyed); }

}  // extern "C"
