// A client of the worker builders and the parallel split, written the way a parallel
// reader is: lexiloom.hpp first, then standard headers that R's unprefixed macros would
// break, then rows built on worker threads and joined in order on the main thread.
#include <lexiloom.hpp>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>

namespace {

// What a build is asked to go through.
enum Fault {
  kNone = 0,
  kWorkerThrows = 1,  // part 1 throws halfway through its rows
  kErrorBetweenJoins = 2,  // an R error after the first join
  kAbandoned = 3,  // every part filled, none joined
  kFaultyView = 4  // a view with an invalid code on every part
};

std::string row(std::size_t i) {
  std::ostringstream out;
  out << "row " << i;
  return out.str();
}

}  // namespace

// Rows "row <i>" (every seventh NA) for i in [0, n), built by up to `threads` workers and
// finished as a charvec (kind 0) or a charpack (kind 1) after joins one by one, or by one
// join_finish on `threads` threads (kind 2: charvec, 3: charpack); `fault` as above.
// Returns the vector, or NULL for an abandoned build.
extern "C" SEXP wb_build(SEXP n_arg, SEXP threads_arg, SEXP kind_arg, SEXP fault_arg) {
  const std::size_t n = static_cast<std::size_t>(Rf_asReal(n_arg));
  const int threads = Rf_asInteger(threads_arg);
  const int kind = Rf_asInteger(kind_arg);
  const int fault = Rf_asInteger(fault_arg);
  return lexiloom::guard([&]() -> SEXP {
    const lexiloom_worker_api_t* api = lexiloom::worker_api();
    std::vector<lexiloom::worker_builder> parts;
    for (int t = 0; t < threads; ++t) parts.emplace_back(api);
    const int used = lexiloom::parallel_split(
        n, threads, [](std::size_t pos) { return pos; },
        [&](int part, std::size_t begin, std::size_t end) {
          lexiloom::worker_builder& w = parts[static_cast<std::size_t>(part)];
          for (std::size_t i = begin; i < end; ++i) {
            if (fault == kWorkerThrows && part == 1 && i == (begin + end) / 2) {
              throw std::runtime_error("worker 1 failed at " + row(i));
            }
            if (i % 7 == 3) {
              w.append_na();
            } else {
              w.append(row(i), LEXILOOM_ENC_ASCII);
            }
          }
          if (fault == kFaultyView) {
            const char* p = "x";
            const int len = 1;
            const cetype_ext_t code = 77;
            w.append_views(1, &p, &len, &code);
          }
        },
        1);
    if (fault == kAbandoned) return R_NilValue;
    lexiloom::builder b;
    if (kind >= 2) {
      return kind == 2 ? b.join_finish_charvec(parts, threads)
                       : b.join_finish_charpack(parts, threads);
    }
    for (int part = 0; part < used; ++part) {
      b.join(parts[static_cast<std::size_t>(part)]);
      if (fault == kErrorBetweenJoins) {
        lexiloom::safe_call([] { Rf_error("stopped between two joins"); });
      }
    }
    return kind == 0 ? b.finish_charvec() : b.finish_charpack();
  });
}

// The views of `texts` (raw vectors; NULL is an NA pointer) with codes `codes`, split
// among up to `threads` workers, each appending its share one at a time (batch 1) or in
// batches of `batch` views, then joined and finished by one join_finish on `threads`
// threads into a charvec (kind 0) or a charpack (kind 1).
extern "C" SEXP wb_build_views(SEXP texts, SEXP codes_arg, SEXP threads_arg, SEXP batch_arg,
                               SEXP kind_arg) {
  const std::size_t n = static_cast<std::size_t>(XLENGTH(texts));
  const int threads = Rf_asInteger(threads_arg);
  const std::size_t batch = static_cast<std::size_t>(Rf_asInteger(batch_arg));
  const int kind = Rf_asInteger(kind_arg);
  return lexiloom::guard([&]() -> SEXP {
    std::vector<const char*> ptrs(n);
    std::vector<int> lens(n);
    std::vector<cetype_ext_t> codes(n);
    for (std::size_t i = 0; i < n; ++i) {
      SEXP t = VECTOR_ELT(texts, static_cast<R_xlen_t>(i));
      ptrs[i] = t == R_NilValue ? nullptr : reinterpret_cast<const char*>(RAW(t));
      lens[i] = t == R_NilValue ? NA_INTEGER : static_cast<int>(XLENGTH(t));
      codes[i] = static_cast<cetype_ext_t>(INTEGER(codes_arg)[i]);
    }
    const lexiloom_worker_api_t* api = lexiloom::worker_api();
    std::vector<lexiloom::worker_builder> parts;
    for (int t = 0; t < threads; ++t) parts.emplace_back(api);
    lexiloom::parallel_split(
        n, threads, [](std::size_t pos) { return pos; },
        [&](int part, std::size_t begin, std::size_t end) {
          lexiloom::worker_builder& w = parts[static_cast<std::size_t>(part)];
          for (std::size_t i = begin; i < end; i += batch) {
            if (batch > 1) {
              const std::size_t m = std::min(batch, end - i);
              w.append_views(static_cast<R_xlen_t>(m), &ptrs[i], &lens[i], &codes[i]);
            } else if (ptrs[i] == nullptr) {
              w.append_na();
            } else {
              w.append(std::string_view(ptrs[i], static_cast<std::size_t>(lens[i])), codes[i]);
            }
          }
        },
        1);
    lexiloom::builder b;
    return kind == 0 ? b.join_finish_charvec(parts, threads) : b.join_finish_charpack(parts, threads);
  });
}

// The worker table's answers to bad calls, and the builder's batch append of views:
// list(statuses, faulty, joined).
extern "C" SEXP wb_edges() {
  return lexiloom::guard([&]() -> SEXP {
    const lexiloom_worker_api_t* api = lexiloom::worker_api();
    lexiloom::worker_builder w(api);
    const char* ptrs[3] = {"ab", nullptr, "cde"};
    const int lens[3] = {2, 0, 3};
    const cetype_ext_t good[3] = {1, 1, 254};
    const cetype_ext_t bad[3] = {1, 1, 9};
    R_xlen_t faulty = -1;
    SEXP statuses = PROTECT(Rf_allocVector(INTSXP, 6));
    INTEGER(statuses)[0] = api->append(w.raw(), 3, ptrs, lens, good, nullptr);
    INTEGER(statuses)[1] = api->append(w.raw(), 3, ptrs, lens, bad, &faulty);
    INTEGER(statuses)[2] = api->append(w.raw(), -1, ptrs, lens, good, nullptr);
    INTEGER(statuses)[3] = api->append(nullptr, 1, ptrs, lens, good, nullptr);
    INTEGER(statuses)[4] = api->append(w.raw(), 1, nullptr, lens, good, nullptr);
    INTEGER(statuses)[5] = api->append1(w.raw(), "x", size_t{1} << 31, 1);
    const R_xlen_t worker_length = w.size();
    lexiloom::builder b;
    b.append_views(3, ptrs, lens, good);
    b.join(w);
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 4));
    SET_VECTOR_ELT(out, 0, statuses);
    SET_VECTOR_ELT(out, 1, Rf_ScalarReal(static_cast<double>(faulty)));
    SET_VECTOR_ELT(out, 2, Rf_ScalarReal(static_cast<double>(worker_length)));
    SET_VECTOR_ELT(out, 3, b.finish_charvec());
    UNPROTECT(2);
    return out;
  });
}

// One join_finish over parts whose bytes lie every way a join can meet them, next to the
// same elements joined one by one and finished: list(one call, one by one). The builder
// holds elements of its own; worker 1 has only NA and empty strings (no bytes, so the
// builder's block goes on after it), worker 0 is given twice and worker 3 is empty.
extern "C" SEXP wb_join_finish(SEXP kind_arg, SEXP threads_arg) {
  const int kind = Rf_asInteger(kind_arg);
  const int threads = Rf_asInteger(threads_arg);
  return lexiloom::guard([&]() -> SEXP {
    const lexiloom_worker_api_t* api = lexiloom::worker_api();
    auto build = [&](bool at_once) -> SEXP {
      std::vector<lexiloom::worker_builder> w;
      for (int t = 0; t < 4; ++t) w.emplace_back(api);
      for (std::size_t i = 0; i < 3000; ++i) w[0].append(row(i), LEXILOOM_ENC_ASCII);
      for (std::size_t i = 0; i < 50; ++i) {
        if (i % 2 == 0) {
          w[1].append_na();
        } else {
          w[1].append("", LEXILOOM_ENC_UTF8);
        }
      }
      for (std::size_t i = 0; i < 5000; ++i) w[2].append("w2 " + row(i) + " \u00e9", LEXILOOM_ENC_UTF8);
      if (!at_once) {
        lexiloom::builder b;
        b.append("own 0", LEXILOOM_ENC_ASCII);
        b.append_na();
        b.append("own 2", LEXILOOM_ENC_ASCII);
        for (lexiloom::worker_builder& part : w) b.join(part);
        b.append("after", LEXILOOM_ENC_ASCII);
        return kind == 0 ? b.finish_charvec() : b.finish_charpack();
      }
      std::vector<lexiloom_worker_builder_t*> raw{w[0].raw(), w[1].raw(), w[0].raw(),
                                                  w[2].raw(), w[3].raw()};
      // The builder's last element goes in before the call, from a last worker.
      std::vector<lexiloom::worker_builder> last;
      last.emplace_back(api);
      last[0].append("after", LEXILOOM_ENC_ASCII);
      raw.push_back(last[0].raw());
      SEXP x = lexiloom::safe_call([&] {
        SEXP rb = PROTECT(lexiloom_builder_new());
        lexiloom_builder_append1(rb, "own 0", 5, LEXILOOM_ENC_ASCII);
        lexiloom_builder_append1(rb, nullptr, 0, LEXILOOM_ENC_NA);
        lexiloom_builder_append1(rb, "own 2", 5, LEXILOOM_ENC_ASCII);
        SEXP out = lexiloom_builder_join_finish(rb, static_cast<R_xlen_t>(raw.size()), raw.data(),
                                                kind == 0 ? LEXILOOM_FINISH_CHARVEC
                                                          : LEXILOOM_FINISH_CHARPACK,
                                                threads);
        UNPROTECT(1);
        return out;
      });
      for (lexiloom::worker_builder& part : w) {
        if (part.size() != 0) throw std::logic_error("a worker was not left empty");
      }
      return x;
    };
    SEXP at_once = PROTECT(build(true));
    SEXP one_by_one = PROTECT(build(false));
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(out, 0, at_once);
    SET_VECTOR_ELT(out, 1, one_by_one);
    UNPROTECT(3);
    return out;
  });
}

// join_finish's argument errors, which leave the builder and the workers as they were:
// a NULL entry (what = 0), n < 0 (1), an invalid kind (2). The builder is then finished
// normally and the worker joined, so the result shows that nothing moved.
extern "C" SEXP wb_join_finish_error(SEXP what_arg) {
  const int what = Rf_asInteger(what_arg);
  const lexiloom_worker_api_t* api = lexiloom_worker_api();
  lexiloom_worker_builder_t* w = api->make();
  api->append1(w, "w", 1, LEXILOOM_ENC_ASCII);
  SEXP b = PROTECT(lexiloom_builder_new());
  lexiloom_builder_append1(b, "b", 1, LEXILOOM_ENC_ASCII);
  lexiloom_worker_builder_t* ws[2] = {w, nullptr};
  SEXP out = R_NilValue;
  {
    // The error is caught in R by a second call that finishes the builder; here the call
    // that fails is made under R_tryCatchError.
    struct Call {
      SEXP b;
      lexiloom_worker_builder_t** ws;
      int what;
    } call{b, ws, what};
    SEXP failed = PROTECT(R_tryCatchError(
        [](void* data) -> SEXP {
          Call* c = static_cast<Call*>(data);
          if (c->what == 0) return lexiloom_builder_join_finish(c->b, 2, c->ws, LEXILOOM_FINISH_CHARVEC, 2);
          if (c->what == 1) return lexiloom_builder_join_finish(c->b, -1, c->ws, LEXILOOM_FINISH_CHARVEC, 2);
          return lexiloom_builder_join_finish(c->b, 1, c->ws, 7, 2);
        },
        &call,
        [](SEXP cond, void*) -> SEXP {
          SEXP call = PROTECT(Rf_lang2(Rf_install("conditionMessage"), cond));
          SEXP msg = Rf_eval(call, R_BaseEnv);
          UNPROTECT(1);
          return msg;
        },
        nullptr));
    SEXP x = PROTECT(lexiloom_builder_join_finish(b, 1, ws, LEXILOOM_FINISH_CHARVEC, 1));
    out = PROTECT(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(out, 0, failed);
    SET_VECTOR_ELT(out, 1, x);
    UNPROTECT(3);
  }
  api->release(w);
  UNPROTECT(1);
  return out;
}

// The C entry point's own errors: joining NULL, joining into a spent builder.
extern "C" SEXP wb_join_null() {
  SEXP b = PROTECT(lexiloom_builder_new());
  lexiloom_builder_join(b, nullptr);
  UNPROTECT(1);
  return R_NilValue;
}

// lexiloom_classify_text_v1 on a raw vector: c(class, offset), and whether
// lexiloom_text_code_v1 gave a code (the code, or -1).
extern "C" SEXP wb_classify(SEXP bytes) {
  std::size_t at = 0;
  const lexiloom_text_class_t cls = lexiloom_classify_text_v1(
      reinterpret_cast<const char*>(RAW(bytes)), static_cast<std::size_t>(Rf_xlength(bytes)), &at);
  cetype_ext_t code = 0;
  const int coded = lexiloom_text_code_v1(cls, &code);
  SEXP out = PROTECT(Rf_allocVector(REALSXP, 3));
  REAL(out)[0] = cls;
  REAL(out)[1] = static_cast<double>(at);
  REAL(out)[2] = coded ? code : -1;
  UNPROTECT(1);
  return out;
}

// guard on an exception whose message is `bytes` long.
extern "C" SEXP wb_long_message(SEXP bytes) {
  const std::size_t size = static_cast<std::size_t>(Rf_asReal(bytes));
  return lexiloom::guard([&]() -> SEXP { throw std::runtime_error(std::string(size, 'm')); });
}

// The standard headers included after lexiloom.hpp are usable.
extern "C" SEXP wb_std_headers() {
  std::ostringstream out;
  out << std::regex_replace(std::string("a-b-c"), std::regex("-"), "+");
  std::ifstream none("/nonexistent/lexiloom");
  out << (none.is_open() ? " open" : " closed");
  return Rf_mkString(out.str().c_str());
}
