// The one thread policy's native half: a runner that splits a range of elements over
// worker threads.
//
// How many threads to use is decided in R (lexiloom_threads(), from the option
// `lexiloom.threads`, the environment variable LEXILOOM_THREADS and the machine) and
// passed down by each caller; the runner only decides how many of them a range is worth.
// Workers get plain memory only: no R API is called on them and no R object may be made
// while they run. A failure on a worker travels back as an exception and is rethrown on
// the calling thread once every worker has been joined.
#ifndef LEXILOOM_FRAME_THREADS_H
#define LEXILOOM_FRAME_THREADS_H

#include <Rinternals.h>

#include <algorithm>
#include <functional>

namespace lexiloom {
namespace threads {

// The number of parts [0, n) is split into: at most `threads`, and no more than leaves
// each part `min_per_worker` elements (at least one part, also for n == 0).
int part_count(int threads, R_xlen_t n, R_xlen_t min_per_worker);

// Runs body(0) ... body(parts - 1), part 0 on the calling thread and the others on their
// own threads, joins them all and then rethrows the failure of the lowest-numbered part
// that failed, if any. A thread that cannot be started runs its part on the calling thread.
void run_parts(int parts, const std::function<void(int)>& body);

// The length of every part but the last when [0, n) is split into `parts` (run's split).
inline R_xlen_t part_step(R_xlen_t n, int parts) { return parts == 0 ? 0 : (n + parts - 1) / parts; }

// Splits [0, n) into part_count(threads, n, min_per_worker) contiguous parts of
// ceil(n / parts) elements (the last may be shorter) and calls f(part, start, length) for
// each, in parallel. The split depends only on the three numbers, so a caller that keeps
// per-part results and combines them in part order gets the same answer for any count.
template <class F>
void run(int threads, R_xlen_t n, R_xlen_t min_per_worker, F f) {
  const int parts = part_count(threads, n, min_per_worker);
  const R_xlen_t step = part_step(n, parts);
  run_parts(parts, [&](int part) {
    const R_xlen_t start = part * step;
    const R_xlen_t length = std::min(step, n - start);
    if (length > 0) f(part, start, length);
  });
}

}  // namespace threads
}  // namespace lexiloom

// .Call: the number of processors the C++ library sees (at least 1).
extern "C" SEXP C_lexiloom_cores();

#endif
