// One PCRE2 pattern compiled as base R compiles it for perl = TRUE: in UTF mode, or with
// character tables made from the current locale; JIT-compiled on request. The pattern
// twins (grepl, sub, gsub) compile once per call on the calling thread through this and
// give each worker its own match data.
#ifndef LEXILOOM_TWINS_PCRE_H
#define LEXILOOM_TWINS_PCRE_H

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstddef>
#include <cstdint>

namespace lexiloom {
namespace twins {

class PcreCode {
 public:
  PcreCode() = default;
  PcreCode(const PcreCode&) = delete;
  PcreCode& operator=(const PcreCode&) = delete;
  ~PcreCode();

  // Compiles the NUL-terminated pattern; returns 0, or PCRE2's error code with the offset
  // at which it failed in *offset. Throws std::bad_alloc when the tables or context cannot
  // be made.
  int compile(const char* pattern, bool utf, bool ignore_case, PCRE2_SIZE* offset);
  // JIT-compiles the compiled pattern; returns 0, or PCRE2's error code (a build of PCRE2
  // without JIT is not an error: matching then runs interpreted, as base's does).
  int jit();

  const pcre2_code* code() const { return code_; }
  uint32_t groups() const;

 private:
  pcre2_code* code_ = nullptr;
  pcre2_compile_context* context_ = nullptr;
  const uint8_t* tables_ = nullptr;
};

// One worker's state for matching a compiled pattern: its match data, its match context
// and, with JIT, its own JIT stack (from 32 KiB up to `jit_stack_max` bytes, or PCRE2's
// default stack when that cannot be made). Used by one thread at a time.
class PcreMatch {
 public:
  // Throws std::bad_alloc when PCRE2 cannot allocate the match data or context.
  PcreMatch(const pcre2_code* code, bool jit, std::size_t jit_stack_max);
  PcreMatch(PcreMatch&& other) noexcept;
  PcreMatch(const PcreMatch&) = delete;
  PcreMatch& operator=(const PcreMatch&) = delete;
  PcreMatch& operator=(PcreMatch&&) = delete;
  ~PcreMatch();

  // PCRE2's result from `offset`: >= 0 a match, PCRE2_ERROR_NOMATCH none, else an error.
  // A JIT-compiled pattern is run through PCRE2's fast path, which skips the checks of
  // pcre2_match() before it calls the same compiled code; it is taken only where those
  // checks could find nothing (the offset within the subject, and no UTF check asked
  // for), and pcre2_match() still answers when the fast path declines the call.
  int search(const char* subject, std::size_t n, std::size_t offset, uint32_t options) {
    const auto text = reinterpret_cast<PCRE2_SPTR>(subject);
    if (jit_direct_ && offset <= n && (!utf_ || (options & PCRE2_NO_UTF_CHECK) != 0)) {
      const int rc = pcre2_jit_match(code_, text, n, offset, options, data_, context_);
      if (rc != PCRE2_ERROR_JIT_BADOPTION) return rc;
    }
    return pcre2_match(code_, text, n, offset, options, data_, context_);
  }
  // The offsets of the last match and its groups.
  const PCRE2_SIZE* ovector() const { return pcre2_get_ovector_pointer(data_); }

 private:
  void release() noexcept;

  const pcre2_code* code_;
  pcre2_match_data* data_ = nullptr;
  pcre2_match_context* context_ = nullptr;
  pcre2_jit_stack* stack_ = nullptr;
  bool jit_direct_ = false;  // JIT asked for, and the pattern has JIT code
  bool utf_ = false;         // compiled in UTF mode
};

}  // namespace twins
}  // namespace lexiloom

#endif
