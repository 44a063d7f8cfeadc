// The twins whose results are strings: workers fill builders, the main thread joins them.
//
// A result of n strings is made from one or more string inputs (Sources), each recycled
// to n. The result is cut into blocks (all of it when every input can be read on any
// thread), each block into contiguous parts (threads::run); every part's worker makes its
// own kernel and fills its own deferred StringBuilder with exactly the part's elements, in
// order; the main thread then joins the part builders, in part order, into one counted
// builder. The split never changes what is appended, so every thread count gives the same
// strings. Finally the builder becomes a charvec (its blocks kept) or a charpack (copied
// once into a payload).
//
// A kernel that meets an element it must not answer (one for which base R raises an error
// or does something this package does not reproduce) reports it as a Fault and stops; the
// first fault by position wins, nothing is made, and the caller hands the whole call to
// base R, which then raises its own error or gives its own value.
//
// Where a worker's memory comes from: its part builder's columns are reserved on the main
// thread before the round, and the blocks a charvec will keep come from a BlockSupply that
// the main thread fills before the round and tops up while its own part runs, so that both
// come from the main thread's allocator, which holds the pages freed earlier.
//
// Memory: part builders are freed whatever happens (a fault, an exception on a worker
// rethrown on the main thread); the joined builder is owned by one object until a finish
// takes it, and a finish frees it also when R raises an error. No R API runs on workers,
// and nothing is allocated from R while they run.
#ifndef LEXILOOM_TWINS_RESULTS_H
#define LEXILOOM_TWINS_RESULTS_H

#include <Rinternals.h>
#include <lexiloom.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "frame/bridge.h"
#include "store/builder.h"
#include "twins/column.h"
#include "twins/scan.h"
#include "views/views.h"

namespace lexiloom {
namespace twins {

// The views of one input for the rows of a chunk: ptr[k], len[k], code[k] belong to row
// start + k of the result.
struct Views {
  const char* const* ptr;
  const int* len;
  const cetype_ext_t* code;
};

// Rows [start, start + n) of the result, with the views of every input (in the order the
// inputs were given). n is at most kChunkSize.
struct Rows {
  R_xlen_t start;
  R_xlen_t n;
  const Views* input;
  std::size_t inputs;
};

// One string input recycled to the result's length. An input as long as the result is
// read where it is (its reader's range operation, or a table of one block of views that
// the main thread takes when the reader must not be called on workers); a shorter one is
// read once, all of it, into a table on the main thread.
class Source {
 public:
  // Main thread. `reader` from lexiloom_resolve; `rows` the result's length. An input
  // shorter than the result must hold at most kTableBlock elements (the R side recycles
  // a longer one as a lazy subset) and at least one.
  Source(const lexiloom_reader_t& reader, R_xlen_t rows);

  // Whether the main thread must take views block by block before workers read them.
  bool needs_blocks() const { return !recycled_ && !column_.direct(); }
  // Main thread: makes rows [start, start + n) readable (a no-op unless needs_blocks()).
  void prepare(R_xlen_t start, R_xlen_t n);

  // Any thread, for rows prepared: the views of rows [start, start + n) (n <= kChunkSize),
  // written into the three buffers or pointing into a table.
  Views read(R_xlen_t start, R_xlen_t n, const char** ptr, int* len, cetype_ext_t* code) const;

 private:
  Column column_;
  bool recycled_;
  R_xlen_t size_;
  R_xlen_t block_start_ = 0;
  std::vector<const char*> ptr_;
  std::vector<int> len_;
  std::vector<cetype_ext_t> code_;
};

// Rows of a result made per round when an input's views must be taken on the main thread
// first. Each round's parts fill builders of their own, and the last block of each is
// left part empty: rounds this long keep that under about a byte per string.
constexpr R_xlen_t kResultBlock = R_xlen_t{1} << 18;

// The class of a result (chosen in R: the class of the first lazy input, else a charvec).
enum class ResultClass { kCharvec, kCharpack };

// How a result is built: on up to `threads` threads, into blocks that a charvec keeps
// (kStore) or that a charpack finish copies out (kCopied).
struct Build {
  int threads;
  store::Blocks blocks;
};

// Makes the n strings of a result into a builder the caller owns; nullptr, with *fault
// set, when a kernel reported one. make_kernel() is called once per part, on the part's
// thread; the kernel is called as kernel(rows, builder) for each chunk of the part, in
// order, and must append exactly rows.n elements or return a Fault with index >= 0
// (kernel returns Fault). Throws what a kernel or the builders throw, having freed
// everything.
template <class MakeKernel>
std::unique_ptr<store::StringBuilder> build_strings(std::vector<Source>& sources, R_xlen_t n,
                                                    const Build& build, MakeKernel make_kernel,
                                                    Fault* fault);

// Finishes an owned builder into a vector of `result_class`, owning it from the first
// line (an R error on the way frees it), copying what the finish copies on up to `threads`
// threads. Main thread, outside any C++ scope that holds objects with destructors.
// Returns the vector unprotected.
SEXP finish_strings(store::StringBuilder* built, ResultClass result_class, const char* prefix,
                    int threads);

// The .Call shape of a twin that makes strings: resolves the n_inputs inputs, then under
// the error bridge (messages start with `label`) makes their Sources, each recycled to n
// rows, and calls setup(sources, readers, build, &fault) (a Build), which returns what
// build_strings returned; finishes it into a charpack when `pack` is TRUE, else a charvec.
// Returns R_NilValue when a kernel faulted (the R side then asks base R), else the vector,
// unprotected, without attributes.
template <class Setup>
SEXP make_strings(const char* label, const SEXP* inputs, int n_inputs, R_xlen_t n, SEXP threads,
                  SEXP pack, Setup setup);

// ---- Implementation -------------------------------------------------------------------

namespace detail {

// Blocks on hand per worker in a round's BlockSupply.
constexpr std::size_t kSupplyPerWorker = 4;

// Runs one part: its chunks through one kernel into one deferred builder. The part on the
// main thread passes the round's supply as `feed` and tops it up to `level` blocks after
// every chunk.
template <class MakeKernel>
Fault fill_part(std::vector<Source>& sources, R_xlen_t start, R_xlen_t n, MakeKernel& make_kernel,
                store::StringBuilder& out, store::BlockSupply* feed, std::size_t level) {
  out.reserve(static_cast<uint64_t>(n), 0);
  auto kernel = make_kernel();
  const std::size_t m = sources.size();
  std::vector<const char*> ptr(m * kChunkSize);
  std::vector<int> len(m * kChunkSize);
  std::vector<cetype_ext_t> code(m * kChunkSize);
  std::vector<Views> views(m);
  for (R_xlen_t done = 0; done < n; done += kChunkSize) {
    const R_xlen_t rows = n - done < kChunkSize ? n - done : kChunkSize;
    for (std::size_t j = 0; j < m; ++j) {
      views[j] = sources[j].read(start + done, rows, ptr.data() + j * kChunkSize,
                                 len.data() + j * kChunkSize, code.data() + j * kChunkSize);
    }
    const Fault fault = kernel(Rows{start + done, rows, views.data(), m}, out);
    if (fault.index >= 0) return fault;
    if (feed != nullptr) feed->top_up(level);
  }
  return Fault{};
}

}  // namespace detail

template <class MakeKernel>
std::unique_ptr<store::StringBuilder> build_strings(std::vector<Source>& sources, R_xlen_t n,
                                                    const Build& build, MakeKernel make_kernel,
                                                    Fault* fault) {
  using store::StringBuilder;
  const int threads = build.threads;
  auto result =
      std::unique_ptr<StringBuilder>(new StringBuilder(store::Account::kCounted, build.blocks));
  // Columns of exactly n entries: a result keeps no spare room.
  result->reserve(static_cast<uint64_t>(n), 0);
  bool blocked = false;
  for (const Source& s : sources) blocked = blocked || s.needs_blocks();
  const R_xlen_t block = blocked ? kResultBlock : (n > 0 ? n : 1);
  for (R_xlen_t at = 0; at < n; at += block) {
    const R_xlen_t rows = n - at < block ? n - at : block;
    for (Source& s : sources) s.prepare(at, rows);
    const int parts = threads::part_count(threads, rows, kMinPerWorker);
    // Blocks that stay in a store come to the workers from the main thread (BlockSupply);
    // the supply outlives the builders that draw from it.
    std::unique_ptr<store::BlockSupply> supply;
    const std::size_t level = detail::kSupplyPerWorker * static_cast<std::size_t>(parts - 1);
    if (parts > 1 && build.blocks == store::Blocks::kStore) {
      supply.reset(new store::BlockSupply);
      supply->top_up(level);
    }
    std::vector<std::unique_ptr<StringBuilder>> built(static_cast<std::size_t>(parts));
    std::vector<Fault> faults(static_cast<std::size_t>(parts));
    // The parts' columns are allocated here too, for the same reason.
    const R_xlen_t step = threads::part_step(rows, parts);
    for (std::size_t p = 0; p < built.size(); ++p) {
      built[p].reset(new StringBuilder(store::Account::kDeferred, build.blocks));
      if (p == 0) continue;
      built[p]->draw_blocks_from(supply.get());
      const R_xlen_t first = static_cast<R_xlen_t>(p) * step;
      if (first < rows) built[p]->reserve(static_cast<uint64_t>(std::min(step, rows - first)), 0);
    }
    threads::run(threads, rows, kMinPerWorker, [&](int part, R_xlen_t start, R_xlen_t len) {
      const std::size_t p = static_cast<std::size_t>(part);
      faults[p] = detail::fill_part(sources, at + start, len, make_kernel, *built[p],
                                    part == 0 ? supply.get() : nullptr, level);
    });
    std::vector<StringBuilder*> parts_built(built.size());
    for (std::size_t p = 0; p < built.size(); ++p) {
      if (faults[p].index >= 0) {
        *fault = faults[p];
        return nullptr;
      }
      parts_built[p] = built[p].get();
    }
    result->join_all(parts_built.data(), parts_built.size(), threads);
  }
  return result;
}

int thread_count(SEXP threads);

template <class Setup>
SEXP make_strings(const char* label, const SEXP* inputs, int n_inputs, R_xlen_t n, SEXP threads,
                  SEXP pack, Setup setup) {
  auto* readers = reinterpret_cast<lexiloom_reader_t*>(
      R_alloc(static_cast<std::size_t>(n_inputs), sizeof(lexiloom_reader_t)));
  for (int j = 0; j < n_inputs; ++j) readers[j] = lexiloom_resolve(inputs[j]);
  const int n_threads = thread_count(threads);
  const ResultClass result_class =
      Rf_asLogical(pack) == TRUE ? ResultClass::kCharpack : ResultClass::kCharvec;
  const Build build{n_threads, result_class == ResultClass::kCharpack ? store::Blocks::kCopied
                                                                      : store::Blocks::kStore};
  store::StringBuilder* built = nullptr;
  lexiloom_guard_prefixed(label, [&] {
    std::vector<Source> sources;
    sources.reserve(static_cast<std::size_t>(n_inputs));
    for (int j = 0; j < n_inputs; ++j) sources.emplace_back(readers[j], n);
    Fault fault;
    std::unique_ptr<store::StringBuilder> made = setup(sources, readers, build, &fault);
    built = made.release();
  });
  if (built == nullptr) return R_NilValue;
  return finish_strings(built, result_class, label, n_threads);
}

}  // namespace twins
}  // namespace lexiloom

#endif
