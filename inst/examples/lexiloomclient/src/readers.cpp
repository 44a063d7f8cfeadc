// C++ routines built on lexiloom.hpp: a threaded count over any character vector, and the
// longest element as a new charvec.
#include <atomic>
#include <lexiloom.hpp>
#include <string>
#include <string_view>

#include "lexiloomclient.h"

// Elements containing `pattern` (bytes), counted on up to `threads` threads when the
// vector's reader allows concurrent access, else on this thread. c(count, parts used).
extern "C" SEXP C_count_containing(SEXP x, SEXP pattern, SEXP threads) {
  return lexiloom::guard([&] {
    const std::string needle(CHAR(STRING_ELT(pattern, 0)));
    lexiloom::reader r = lexiloom::reader::resolve(x);
    std::atomic<long long> count{0};
    const int parts = lexiloom::parallel_for(
        r, 0, r.size(), Rf_asInteger(threads), [&](R_xlen_t start, R_xlen_t n) {
          long long mine = 0;  // worker threads touch no R object
          for (lexiloom::element e : r.range(start, n)) {
            if (!e.is_na() && e.text.find(needle) != std::string_view::npos) ++mine;
          }
          count += mine;
        });
    SEXP out = lexiloom::safe_call([] { return Rf_allocVector(REALSXP, 2); });
    REAL(out)[0] = static_cast<double>(count.load());
    REAL(out)[1] = parts;
    return out;
  });
}

// The longest element of x (the first of equal ones; none for no non-NA element), as a
// new charvec, with the code of its bytes.
extern "C" SEXP C_longest(SEXP x) {
  return lexiloom::guard([&] {
    lexiloom::reader r = lexiloom::reader::resolve(x);
    std::string longest;
    bool found = false;
    for (lexiloom::element e : r.range()) {
      if (!e.is_na() && (!found || e.text.size() > longest.size())) {
        longest = e.text;
        found = true;
      }
    }
    lexiloom::builder b;
    if (found && b.append_utf8(longest) > LEXILOOM_TEXT_UTF8) {
      throw std::runtime_error("the longest element is not UTF-8 text");
    }
    return b.finish_charvec();
  });
}
