// The thread runner (see threads.h).
#include "frame/threads.h"

#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace lexiloom {
namespace threads {

// Rounding down keeps each part at or above the minimum: 2500 elements at 1000 per worker give 2
// parts even when 8 threads are offered, and 900 elements give 1.
int part_count(int threads, R_xlen_t n, R_xlen_t min_per_worker) {
  if (threads < 1) threads = 1;
  if (min_per_worker < 1) min_per_worker = 1;
  const R_xlen_t worth = n / min_per_worker;
  if (worth < 1) return 1;
  return worth < threads ? static_cast<int>(worth) : threads;
}

namespace {

// An exception that escapes a std::thread's function ends the process, so it is stored instead.
// Each part has its own slot, which is why no lock is needed.
void run_recording(const std::function<void(int)>& body, int part, std::exception_ptr* failure) {
  try {
    body(part);
  } catch (...) {
    *failure = std::current_exception();
  }
}

}  // namespace

void run_parts(int parts, const std::function<void(int)>& body) {
  if (parts <= 1) {
    if (parts == 1) body(0);
    return;
  }
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(parts));
  std::vector<std::thread> workers;
  std::vector<int> inline_parts;
  // Both lists get their full room before any thread starts, since a failed growth later would
  // destroy joinable threads and end the process.
  workers.reserve(static_cast<std::size_t>(parts - 1));
  inline_parts.reserve(static_cast<std::size_t>(parts - 1));
  for (int part = 1; part < parts; ++part) {
    try {
      // A lambda, not a function pointer: the thread's state type then names a local type
      // and stays out of the library's exported symbols.
      std::exception_ptr* failure = &failures[part];
      workers.emplace_back([&body, part, failure] { run_recording(body, part, failure); });
    } catch (const std::system_error&) {
      inline_parts.push_back(part);
    }
  }
  // Part 0 is recorded too: an exception thrown straight from here would skip the joins below,
  // while workers still refer to body and failures.
  run_recording(body, 0, &failures[0]);
  for (int part : inline_parts) run_recording(body, part, &failures[part]);
  for (std::thread& worker : workers) worker.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace threads
}  // namespace lexiloom

SEXP C_lexiloom_cores() {
  const unsigned cores = std::thread::hardware_concurrency();
  return Rf_ScalarInteger(cores == 0 ? 1 : static_cast<int>(cores));
}
