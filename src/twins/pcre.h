// One PCRE2 pattern compiled as base R compiles it for perl = TRUE: in UTF mode, or with
// character tables made from the current locale; JIT-compiled on request. The pattern
// twins (grepl, sub, gsub) compile once per call on the calling thread through this and
// give each worker its own match data.
#ifndef LEXILOOM_TWINS_PCRE_H
#define LEXILOOM_TWINS_PCRE_H

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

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

}  // namespace twins
}  // namespace lexiloom

#endif
