// lexiloom.hpp: a header-only C++17 layer over lexiloom.h (added in 0.2.0).
//
//   lexiloom::reader       a non-owning reader over any character vector, iterated in
//                          chunks as std::string_view plus NA (range and index forms)
//   lexiloom::builder      the string builder as a class (unknown row counts)
//   lexiloom::parallel_for splits a range over your threads when, and only when, the reader
//                          allows concurrent access
//   lexiloom::worker_builder  a builder for one worker thread, joined into a builder on the
//                          main thread (added in 0.3.0)
//   lexiloom::parallel_split  splits work that is not a reader (bytes of a file, say) at
//                          record ends you find, and runs the parts on your threads (0.3.0)
//   lexiloom::guard        the boundary of a .Call routine written in C++: runs your code,
//                          turns C++ exceptions into R errors and R errors into C++
//                          unwinding, so that destructors run and nothing crosses into R
//   lexiloom::safe_call    runs R API calls that can raise an R error from inside guard
//
// The rules, which everything here follows:
//  1. An R error is a longjmp. It must never jump over a live C++ object with a destructor
//     (the destructor would not run) and a C++ exception must never reach R's C code. Put
//     the body of every .Call routine that uses C++ objects inside lexiloom::guard.
//  2. Inside guard, call R API functions that can raise an error through
//     lexiloom::safe_call: an R error then becomes a C++ exception (lexiloom::unwind_error),
//     destructors run as it propagates, and guard resumes R's error at the boundary. The
//     classes here do this for every lexiloom call they make.
//  3. Never call R, nor anything here except reader iteration of a concurrent reader and
//     the methods of worker_builder, off R's main thread.
//
// Requires R >= 3.5 (R_UnwindProtect) and C++17. R's headers are included with R_NO_REMAP
// (since 0.3.0), so any standard header may come before or after this one; call R's API by
// its prefixed names (Rf_length, Rf_error). Include this header before any other that
// includes R's headers without R_NO_REMAP: those define macros such as `length` that break
// standard headers included after them.
#ifndef LEXILOOM_HPP
#define LEXILOOM_HPP

#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif

// The standard headers first, before R's macros exist.
// clang-format off
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <lexiloom.h>
// clang-format on

namespace lexiloom {

// ---------------------------------------------------------------------------------------
// R errors as C++ exceptions, and back

// Thrown by safe_call when R raised an error; guard resumes that error. Do not catch it
// without rethrowing.
class unwind_error : public std::exception {
 public:
  explicit unwind_error(SEXP token) : token_(token) {}
  SEXP token() const { return token_; }
  const char* what() const noexcept override { return "an R error is unwinding"; }

 private:
  SEXP token_;
};

namespace detail {

// One continuation token for the process, created on first use and kept from the
// collector (what R_UnwindProtect needs to resume a jump).
inline SEXP unwind_token() {
  static SEXP token = nullptr;
  if (token == nullptr) {
    token = R_MakeUnwindCont();
    R_PreserveObject(token);
  }
  return token;
}

template <class F>
struct protected_call {
  F* fn;
  std::exception_ptr failure;
};

template <class F>
SEXP protected_body(void* data) {
  auto* call = static_cast<protected_call<F>*>(data);
  // A C++ exception must not leave through R's frames: keep it for after the return.
  try {
    (*call->fn)();
  } catch (...) {
    call->failure = std::current_exception();
  }
  return R_NilValue;
}

inline void protected_cleanup(void* data, Rboolean jump) {
  // R is unwinding: come back to run_unwind_protected's frame.
  if (jump) std::longjmp(*static_cast<std::jmp_buf*>(data), 1);
}

// Runs body(data) under R_UnwindProtect: true when it returned, false when R unwound out
// of it (the unwinding is suspended until R_ContinueUnwind with unwind_token()). The frame
// holds nothing but the jump buffer, so the jump back clobbers nothing.
inline bool run_unwind_protected(SEXP (*body)(void*), void* data) {
  std::jmp_buf jump;
  if (setjmp(jump) != 0) return false;
  R_UnwindProtect(body, data, protected_cleanup, &jump, unwind_token());
  return true;
}

}  // namespace detail

// Runs f(), which may call R API functions that raise R errors, and returns what it
// returns. An R error inside f becomes lexiloom::unwind_error; an exception thrown by f is
// rethrown. f should only call R or C code: C++ objects with destructors that f creates
// are skipped by an R error. Main thread only.
template <class F>
auto safe_call(F&& f) -> decltype(f()) {
  using result_t = decltype(f());
  if constexpr (std::is_void_v<result_t>) {
    auto run = [&]() { f(); };
    detail::protected_call<decltype(run)> call{&run, nullptr};
    if (!detail::run_unwind_protected(detail::protected_body<decltype(run)>, &call)) {
      throw unwind_error(detail::unwind_token());
    }
    if (call.failure) std::rethrow_exception(call.failure);
  } else {
    result_t result{};
    auto run = [&]() { result = f(); };
    detail::protected_call<decltype(run)> call{&run, nullptr};
    if (!detail::run_unwind_protected(detail::protected_body<decltype(run)>, &call)) {
      throw unwind_error(detail::unwind_token());
    }
    if (call.failure) std::rethrow_exception(call.failure);
    return result;
  }
}

// The longest message guard passes on, in bytes (R's own error messages stop at 8192).
constexpr std::size_t guard_message_size = 8192;

// The boundary of a .Call routine written in C++: runs body() (returning SEXP) and returns
// its result. A C++ exception becomes the R error "<what()>" once every destructor has run
// (the first guard_message_size - 1 bytes of it); an R error caught by safe_call is
// resumed. No exception leaves guard.
template <class F>
SEXP guard(F&& body) noexcept {
  char message[guard_message_size];
  SEXP token = nullptr;
  try {
    return body();
  } catch (const unwind_error& e) {
    token = e.token();
  } catch (const std::exception& e) {
    std::snprintf(message, sizeof message, "%s", e.what());
  } catch (...) {
    std::snprintf(message, sizeof message, "%s", "unknown C++ exception");
  }
  // Every C++ object of the body is destroyed here, and no exception is alive.
  if (token != nullptr) R_ContinueUnwind(token);
  Rf_error("%s", message);
}

// ---------------------------------------------------------------------------------------
// Reading

// One element: its bytes (not NUL-terminated) and its code; NA has code 255 and no text.
struct element {
  std::string_view text;
  cetype_ext_t code;
  bool is_na() const { return code == LEXILOOM_ENC_NA; }
};

// Elements are read this many at a time into arrays on the stack.
constexpr R_xlen_t chunk_size = 512;

// One chunk of views, filled by a reader; elements 0..size()-1.
class chunk {
 public:
  R_xlen_t size() const { return size_; }
  element operator[](R_xlen_t i) const {
    if (ptrs_[i] == nullptr || encs_[i] == LEXILOOM_ENC_NA || lens_[i] == NA_INTEGER) {
      return element{std::string_view(), LEXILOOM_ENC_NA};
    }
    return element{std::string_view(ptrs_[i], static_cast<std::size_t>(lens_[i])), encs_[i]};
  }

 private:
  friend class reader;
  const char* ptrs_[chunk_size];
  int lens_[chunk_size];
  cetype_ext_t encs_[chunk_size];
  R_xlen_t size_ = 0;
};

// A resolved reader. It owns nothing (it is trivially destructible) and borrows from the
// vector: keep that protected and unchanged while you read (see the guide's list of what
// invalidates views). Reading calls no R function for readers with concurrent access.
class reader {
 public:
  // Resolves x (an R error, as unwind_error, when x is not a character vector).
  static reader resolve(SEXP x) {
    return reader(safe_call([&] { return lexiloom_resolve(x); }));
  }
  explicit reader(const lexiloom_reader_t& r) : r_(r) {}

  R_xlen_t size() const { return r_.length; }
  bool concurrent() const { return r_.flags.concurrent_access != 0; }
  bool persistent() const { return r_.flags.persistent_views != 0; }
  const lexiloom_reader_t& raw() const { return r_; }

  // Fills c with elements start..start+n-1 (n <= chunk_size; positions not checked).
  // Throws std::runtime_error when the vector's reader reports a failure (since 0.3.0).
  void read(R_xlen_t start, R_xlen_t n, chunk& c) const {
    c.size_ = 0;
    check(r_.range.strviews(r_.state, start, n, c.ptrs_, c.lens_, c.encs_));
    c.size_ = n;
  }
  // Fills c with the elements at idx[0..n-1] (0-based; n <= chunk_size; not checked).
  void read(const R_xlen_t* idx, R_xlen_t n, chunk& c) const {
    c.size_ = 0;
    check(r_.index.strviews(r_.state, idx, n, c.ptrs_, c.lens_, c.encs_));
    c.size_ = n;
  }

  // Calls f(position, element) for elements start..start+n-1, chunk by chunk.
  template <class F>
  void for_each(R_xlen_t start, R_xlen_t n, F&& f) const {
    chunk c;
    for (R_xlen_t done = 0; done < n; done += c.size()) {
      read(start + done, n - done < chunk_size ? n - done : chunk_size, c);
      for (R_xlen_t i = 0; i < c.size(); ++i) f(start + done + i, c[i]);
    }
  }
  template <class F>
  void for_each(F&& f) const {
    for_each(0, size(), std::forward<F>(f));
  }
  // Calls f(k, element) for the elements at idx[0..n-1], chunk by chunk.
  template <class F>
  void for_each_index(const R_xlen_t* idx, R_xlen_t n, F&& f) const {
    chunk c;
    for (R_xlen_t done = 0; done < n; done += c.size()) {
      read(idx + done, n - done < chunk_size ? n - done : chunk_size, c);
      for (R_xlen_t i = 0; i < c.size(); ++i) f(done + i, c[i]);
    }
  }

  // A range-for form: `for (lexiloom::element e : r.range(start, n))`, see reader_range.
  class reader_range range(R_xlen_t start, R_xlen_t n) const;
  class reader_range range() const;

 private:
  // A registered class's reader may fail (our own classes' never do); its views are then
  // not read. Reading runs on worker threads too, so this builds no R object.
  static void check(lexiloom_status_t status) {
    if (status != 0) {
      throw std::runtime_error("lexiloom::reader: the vector's reader failed with status " +
                               std::to_string(static_cast<long long>(status)));
    }
  }
  lexiloom_reader_t r_;
};

// Elements start..start+n-1 of a reader for a range-for loop. The range holds the current
// chunk; its iterators are valid while it lives.
class reader_range {
 public:
  class iterator {
   public:
    element operator*() const { return owner_->chunk_[pos_ - owner_->chunk_start_]; }
    iterator& operator++() {
      ++pos_;
      owner_->load(pos_);
      return *this;
    }
    bool operator!=(const iterator& other) const { return pos_ != other.pos_; }
    bool operator==(const iterator& other) const { return pos_ == other.pos_; }

   private:
    friend class reader_range;
    iterator(reader_range* owner, R_xlen_t pos) : owner_(owner), pos_(pos) {}
    reader_range* owner_;
    R_xlen_t pos_;
  };

  reader_range(const reader& r, R_xlen_t start, R_xlen_t n) : r_(r), start_(start), n_(n) {}
  iterator begin() {
    load(start_);
    return iterator(this, start_);
  }
  iterator end() { return iterator(this, start_ + n_); }

 private:
  void load(R_xlen_t pos) {
    const R_xlen_t end = start_ + n_;
    if (pos >= end || (pos >= chunk_start_ && pos < chunk_start_ + chunk_.size())) return;
    chunk_start_ = pos;
    r_.read(pos, end - pos < chunk_size ? end - pos : chunk_size, chunk_);
  }
  reader r_;
  R_xlen_t start_, n_;
  R_xlen_t chunk_start_ = 0;
  chunk chunk_;
};

inline reader_range reader::range(R_xlen_t start, R_xlen_t n) const {
  return reader_range(*this, start, n);
}
inline reader_range reader::range() const { return reader_range(*this, 0, size()); }

namespace detail {

// Runs part(0), ..., part(parts - 1), each on its own std::thread, and joins them all. A
// part that throws does not stop the others; once every thread has stopped, a failure to
// start a thread or else the first failure in part order is rethrown on this thread.
template <class Part>
void run_parts(int parts, Part&& part) {
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(parts));
  std::vector<std::thread> pool;
  std::exception_ptr spawn_failure;
  for (int p = 0; p < parts; ++p) {
    try {
      pool.emplace_back([&part, &failures, p] {
        try {
          part(p);
        } catch (...) {
          failures[static_cast<std::size_t>(p)] = std::current_exception();
        }
      });
    } catch (...) {
      spawn_failure = std::current_exception();
      break;
    }
  }
  for (auto& th : pool) th.join();
  if (spawn_failure) std::rethrow_exception(spawn_failure);
  for (auto& e : failures) {
    if (e) std::rethrow_exception(e);
  }
}

}  // namespace detail

// Splits start..start+n-1 into `threads` contiguous parts and calls f(part_start,
// part_length) for each on its own std::thread, then joins them all, when the reader
// allows concurrent access; otherwise (or with threads <= 1, or n small) calls
// f(start, n) once on this thread. f must not call R. An exception from any part is
// rethrown here after every thread has been joined. Returns the number of parts run.
template <class F>
int parallel_for(const reader& r, R_xlen_t start, R_xlen_t n, int threads, F&& f) {
  if (!r.concurrent() || threads <= 1 || n < 2 * chunk_size) {
    f(start, n);
    return 1;
  }
  const R_xlen_t step = (n + threads - 1) / threads;
  const int parts = static_cast<int>((n + step - 1) / step);
  detail::run_parts(parts, [&](int t) {
    const R_xlen_t len = (t + 1) * step <= n ? step : n - t * step;
    f(start + t * step, len);
  });
  return parts;
}

// ---------------------------------------------------------------------------------------
// Building

class worker_builder;

// The string builder. It keeps its R builder preserved for its own lifetime and stages
// appended strings in C++ memory, handing them to lexiloom in batches; every lexiloom call
// goes through safe_call. Use it inside guard. The finish methods return the new vector
// unprotected.
class builder {
 public:
  builder() {
    SEXP b = safe_call([] { return lexiloom_builder_new(); });
    safe_call([b] { R_PreserveObject(b); });
    b_ = b;
  }
  builder(const builder&) = delete;
  builder& operator=(const builder&) = delete;
  ~builder() {
    if (b_ != nullptr) R_ReleaseObject(b_);  // the collector frees what it still holds
  }

  // Appends text under `code` (254 ASCII, 1 UTF-8, ...). std::length_error for a text
  // longer than R strings can be.
  void append(std::string_view text, cetype_ext_t code) {
    if (text.size() > 2147483647u) throw std::length_error("a string longer than R strings can be");
    const std::size_t at = bytes_.size();
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    offsets_.push_back(at);
    lens_.push_back(static_cast<int>(text.size()));
    encs_.push_back(code);
    if (bytes_.size() >= flush_bytes || lens_.size() >= flush_count) flush();
  }
  void append_na() {
    offsets_.push_back(bytes_.size());
    lens_.push_back(NA_INTEGER);
    encs_.push_back(LEXILOOM_ENC_NA);
    if (lens_.size() >= flush_count) flush();
  }
  // Appends text with the code its classification gives (254 or 1) and returns the class;
  // text that cannot be stored as UTF-8 (invalid, or with a NUL byte) is not appended.
  lexiloom_text_class_t append_utf8(std::string_view text) {
    cetype_ext_t code;
    const lexiloom_text_class_t cls =
        lexiloom_classify_text_v1(text.data(), text.size(), nullptr);
    if (lexiloom_text_code_v1(cls, &code)) append(text, code);
    return cls;
  }
  R_xlen_t size() {
    return safe_call([this] { return lexiloom_builder_length(live()); }) +
           static_cast<R_xlen_t>(lens_.size());
  }

  // Appends n views at once, read as lexiloom_builder_append reads them (added in 0.3.0):
  // their bytes are copied once, straight into the builder, and the arrays and bytes may be
  // reused right after.
  void append_views(R_xlen_t n, const char* const* ptrs, const int* lens,
                    const cetype_ext_t* encs) {
    flush();
    SEXP b = live();
    safe_call([&] { lexiloom_builder_append(b, n, ptrs, lens, encs); });
  }

  // Moves the elements of a worker builder after this builder's (added in 0.3.0): their
  // bytes are not copied again. w is left empty.
  void join(worker_builder& w);

  SEXP finish_charvec() { return finish(LEXILOOM_FINISH_CHARVEC); }
  SEXP finish_charpack() { return finish(LEXILOOM_FINISH_CHARPACK); }

  // Joins every worker builder of `workers`, in order, and finishes (added in 0.3.0): as
  // join() of each then a finish, with what they copy copied once and on up to `threads`
  // threads (see lexiloom_builder_join_finish). The workers are left empty.
  SEXP join_finish_charvec(std::vector<worker_builder>& workers, int threads) {
    return join_finish(workers, LEXILOOM_FINISH_CHARVEC, threads);
  }
  SEXP join_finish_charpack(std::vector<worker_builder>& workers, int threads) {
    return join_finish(workers, LEXILOOM_FINISH_CHARPACK, threads);
  }

 private:
  static constexpr std::size_t flush_bytes = 1 << 18;
  static constexpr std::size_t flush_count = 4096;

  SEXP live() const {
    if (b_ == nullptr) throw std::logic_error("lexiloom::builder used after finish");
    return b_;
  }

  void flush() {
    if (lens_.empty()) return;
    ptrs_.resize(lens_.size());
    for (std::size_t i = 0; i < lens_.size(); ++i) ptrs_[i] = bytes_.data() + offsets_[i];
    SEXP b = live();
    safe_call([&] {
      lexiloom_builder_append(b, static_cast<R_xlen_t>(lens_.size()), ptrs_.data(), lens_.data(),
                              encs_.data());
    });
    bytes_.clear();
    offsets_.clear();
    lens_.clear();
    encs_.clear();
  }

  SEXP finish(int kind) {
    flush();
    SEXP b = live();
    SEXP x = safe_call([&] { return lexiloom_builder_finish(b, kind); });
    R_ReleaseObject(b_);
    b_ = nullptr;
    return x;
  }
  SEXP join_finish(std::vector<worker_builder>& workers, int kind, int threads);

  SEXP b_ = nullptr;
  std::vector<char> bytes_;
  std::vector<std::size_t> offsets_;
  std::vector<const char*> ptrs_;
  std::vector<int> lens_;
  std::vector<cetype_ext_t> encs_;
};

// ---------------------------------------------------------------------------------------
// Building on worker threads (added in 0.3.0)

// The worker builders' functions, bound on R's main thread (an R error, as unwind_error,
// when the installed lexiloom is older than 0.3.0). Call it there once before starting
// workers; the table may then be used from any thread.
inline const lexiloom_worker_api_t* worker_api() {
  return safe_call([] { return lexiloom_worker_api(); });
}

// A builder for one thread: it calls no R function, so it may be made, filled and
// destroyed on any thread (one thread at a time). Failures throw: std::bad_alloc,
// std::invalid_argument (a faulty view, an invalid code or a negative length), or
// std::length_error (a string longer than R strings can be, more than 2^52 elements).
// Join it into a lexiloom::builder on the main thread once its thread has stopped.
class worker_builder {
 public:
  explicit worker_builder(const lexiloom_worker_api_t* api) : api_(api), w_(api->make()) {
    if (w_ == nullptr) throw std::bad_alloc();
  }
  worker_builder(worker_builder&& other) noexcept : api_(other.api_), w_(other.w_) {
    other.w_ = nullptr;
  }
  worker_builder(const worker_builder&) = delete;
  worker_builder& operator=(const worker_builder&) = delete;
  worker_builder& operator=(worker_builder&&) = delete;
  ~worker_builder() {
    if (w_ != nullptr) api_->release(w_);
  }

  void append(std::string_view text, cetype_ext_t code) {
    check(api_->append1(w_, text.data(), text.size(), code), "append");
  }
  void append_na() { check(api_->append1(w_, nullptr, 0, LEXILOOM_ENC_NA), "append"); }
  // Appends n views at once, all or none (see lexiloom_builder_append).
  void append_views(R_xlen_t n, const char* const* ptrs, const int* lens,
                    const cetype_ext_t* encs) {
    check(api_->append(w_, n, ptrs, lens, encs, nullptr), "append_views");
  }
  // Appends text with the code its classification gives (254 or 1) and returns the class;
  // text that cannot be stored as UTF-8 is not appended.
  lexiloom_text_class_t append_utf8(std::string_view text) {
    cetype_ext_t code;
    const lexiloom_text_class_t cls =
        lexiloom_classify_text_v1(text.data(), text.size(), nullptr);
    if (lexiloom_text_code_v1(cls, &code)) append(text, code);
    return cls;
  }
  R_xlen_t size() const { return api_->length(w_); }
  lexiloom_worker_builder_t* raw() const { return w_; }

 private:
  static void check(int status, const char* what) {
    switch (status) {
      case LEXILOOM_WORKER_OK:
        return;
      case LEXILOOM_WORKER_NO_MEMORY:
        throw std::bad_alloc();
      case LEXILOOM_WORKER_FAULTY_VIEW:
        throw std::invalid_argument(std::string("lexiloom::worker_builder::") + what +
                                    ": invalid encoding or negative length");
      default:
        throw std::length_error(std::string("lexiloom::worker_builder::") + what +
                                ": a string longer than R strings can be, or too many");
    }
  }
  const lexiloom_worker_api_t* api_;
  lexiloom_worker_builder_t* w_;
};

inline void builder::join(worker_builder& w) {
  flush();
  SEXP b = live();
  lexiloom_worker_builder_t* raw = w.raw();
  safe_call([&] { lexiloom_builder_join(b, raw); });
}

inline SEXP builder::join_finish(std::vector<worker_builder>& workers, int kind, int threads) {
  flush();
  SEXP b = live();
  std::vector<lexiloom_worker_builder_t*> raw;
  raw.reserve(workers.size());
  for (worker_builder& w : workers) raw.push_back(w.raw());
  SEXP x = safe_call([&] {
    return lexiloom_builder_join_finish(b, static_cast<R_xlen_t>(raw.size()), raw.data(), kind,
                                        threads);
  });
  R_ReleaseObject(b_);
  b_ = nullptr;
  return x;
}

// Splits the bytes [0, size) into up to `threads` parts that end where records end, and
// runs work(part, begin, end) for every part, each on its own std::thread, then joins them
// all; returns the number of parts. record_end(pos) says where a record ends: given a
// position 0 < pos < size, it returns the end (one past the last byte) of the record that
// holds byte pos - 1, a value in [pos, size]. It runs on the calling thread, before any
// worker starts; work runs on the workers and must not call R. With threads <= 1, or
// fewer bytes than `least` per part, there is one part, run on the calling thread.
//
// A part that throws does not stop the others; once every worker has stopped, the first
// failure in part order is rethrown here, so that inside lexiloom::guard it becomes an R
// error raised on the main thread with every worker's objects destroyed.
template <class RecordEnd, class Work>
int parallel_split(std::size_t size, int threads, RecordEnd&& record_end, Work&& work,
                   std::size_t least = 1 << 16) {
  std::vector<std::size_t> bounds{0};
  if (threads > 1 && size / static_cast<std::size_t>(threads) >= least) {
    for (int t = 1; t < threads; ++t) {
      const std::size_t at = size / static_cast<std::size_t>(threads) * static_cast<std::size_t>(t);
      if (at <= bounds.back()) continue;
      const std::size_t end = record_end(at);
      if (end > bounds.back() && end < size) bounds.push_back(end);
    }
  }
  bounds.push_back(size);
  const int parts = static_cast<int>(bounds.size() - 1);
  if (parts == 1) {
    work(0, std::size_t{0}, size);
    return 1;
  }
  detail::run_parts(parts, [&](int p) {
    work(p, bounds[static_cast<std::size_t>(p)], bounds[static_cast<std::size_t>(p) + 1]);
  });
  return parts;
}

}  // namespace lexiloom

#endif  // LEXILOOM_HPP
