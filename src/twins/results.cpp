// Sources of string results and the finish into a lazy vector (see results.h).
#include "twins/results.h"

#include "charpack/payload.h"
#include "charvec/charvec.h"

namespace lexiloom {
namespace twins {

// Any length other than rows counts as recycled. Three cases follow: a full table, a one-block
// table, or no table when the column can be read directly.
Source::Source(const lexiloom_reader_t& reader, R_xlen_t rows)
    : column_(reader), recycled_(reader.length != rows), size_(reader.length) {
  if (recycled_) {
    // A short input: all of it, once, here on the main thread.
    ptr_.resize(static_cast<std::size_t>(size_));
    len_.resize(static_cast<std::size_t>(size_));
    code_.resize(static_cast<std::size_t>(size_));
    for (R_xlen_t at = 0; at < size_; at += kChunkSize) {
      const R_xlen_t n = size_ - at < kChunkSize ? size_ - at : kChunkSize;
      column_.views(at, n, ptr_.data() + at, len_.data() + at, code_.data() + at);
    }
  } else if (!column_.direct() && size_ > 0) {
    // Sized once for the largest block, so prepare() refills it without reallocating; a result
    // shorter than kResultBlock needs only its own length.
    const std::size_t table =
        static_cast<std::size_t>(size_ < kResultBlock ? size_ : kResultBlock);
    ptr_.resize(table);
    len_.resize(table);
    code_.resize(table);
  }
}

void Source::prepare(R_xlen_t start, R_xlen_t n) {
  if (!needs_blocks()) return;
  // Each call overwrites the previous block's views, so no worker may still be reading them.
  column_.views(start, n, ptr_.data(), len_.data(), code_.data());
  block_start_ = start;
}

Views Source::read(R_xlen_t start, R_xlen_t n, const char** ptr, int* len,
                   cetype_ext_t* code) const {
  if (recycled_) {
    // With size_ 3 and start 7, i begins at 1 and the rows take elements 1, 2, 0, 1 and so on. An
    // empty input would divide by zero, hence the minimum of one element.
    R_xlen_t i = start % size_;
    for (R_xlen_t k = 0; k < n; ++k) {
      ptr[k] = ptr_[static_cast<std::size_t>(i)];
      len[k] = len_[static_cast<std::size_t>(i)];
      code[k] = code_[static_cast<std::size_t>(i)];
      if (++i == size_) i = 0;
    }
    return Views{ptr, len, code};
  }
  if (column_.direct()) {
    column_.views(start, n, ptr, len, code);
    return Views{ptr, len, code};
  }
  // The table holds only the current block: with block_start_ 262144, row 262244 is at entry 100.
  const std::size_t at = static_cast<std::size_t>(start - block_start_);
  return Views{ptr_.data() + at, len_.data() + at, code_.data() + at};
}

namespace {

// A finish under R_ExecWithCleanup: whatever R error ends it, the cleanup frees the builder
// unless the charvec's store has taken it.
struct FinishJob {
  store::StringBuilder* built;
  const char* prefix;
  int threads;
};

SEXP pack_exec(void* data) {
  const FinishJob& job = *static_cast<FinishJob*>(data);
  // The builder is only read from here; job.built stays set, so finish_cleanup() frees it.
  SEXP payload = PROTECT(charpack_detail::payload_from_builder(*job.built, job.prefix, job.threads));
  SEXP x = charpack_detail::new_filled_charpack(payload);
  UNPROTECT(1); /* payload */
  return x;
}

SEXP store_exec(void* data) {
  FinishJob& job = *static_cast<FinishJob*>(data);
  return charvec_detail::new_store_charvec(job.prefix, [&]() -> charvec::Store* {
    // Ownership moves to the local pointer before job.built is cleared, so the cleanup finds null
    // and cannot free the builder twice, and an exception from release_store() still frees it.
    std::unique_ptr<store::StringBuilder> owned(job.built);
    job.built = nullptr;
    return owned->release_store(job.threads);
  });
}

// Runs after a normal return as well as an R error; deleting null does nothing.
void finish_cleanup(void* data) {
  FinishJob& job = *static_cast<FinishJob*>(data);
  delete job.built;
  job.built = nullptr;
}

}  // namespace

SEXP finish_strings(store::StringBuilder* built, ResultClass result_class, const char* prefix,
                    int threads) {
  // A plain record in this frame, so an R error that jumps past it skips no destructor.
  FinishJob job{built, prefix, threads};
  return R_ExecWithCleanup(result_class == ResultClass::kCharpack ? pack_exec : store_exec, &job,
                           finish_cleanup, &job);
}

}  // namespace twins
}  // namespace lexiloom
