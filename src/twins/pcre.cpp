// The compiled PCRE2 pattern shared by the pattern twins (see pcre.h).
#include "twins/pcre.h"

#include <algorithm>
#include <new>

namespace lexiloom {
namespace twins {

// The compiled code keeps a pointer to the character tables, not a copy, so the tables must stay
// alive as long as the code.
PcreCode::~PcreCode() {
  if (code_ != nullptr) pcre2_code_free(code_);
  if (context_ != nullptr) pcre2_compile_context_free(context_);
  if (tables_ != nullptr) pcre2_maketables_free(nullptr, tables_);
}

int PcreCode::compile(const char* pattern, bool utf, bool ignore_case, PCRE2_SIZE* offset) {
  uint32_t options = ignore_case ? PCRE2_CASELESS : 0;
  if (utf) {
    // PCRE2 skips its own validity check here, so the pattern must already be valid UTF-8;
    // grep_logical() checks it in pattern_text() first.
    options |= PCRE2_UTF | PCRE2_NO_UTF_CHECK;
  } else {
    tables_ = pcre2_maketables(nullptr);
    context_ = pcre2_compile_context_create(nullptr);
    // If only one allocation succeeded, the destructor frees it.
    if (tables_ == nullptr || context_ == nullptr) throw std::bad_alloc();
    pcre2_set_character_tables(context_, tables_);
  }
  int error = 0;
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, options,
                        &error, offset, context_);
  return code_ == nullptr ? error : 0;
}

int PcreCode::jit() {
  const int rc = pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
  // PCRE2_ERROR_JIT_BADOPTION, which a PCRE2 built without JIT returns, counts as success: no
  // warning follows, and matching uses the interpreter.
  return rc < 0 && rc != PCRE2_ERROR_JIT_BADOPTION ? rc : 0;
}

uint32_t PcreCode::groups() const {
  uint32_t count = 0;
  pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &count);
  return count;
}

PcreMatch::PcreMatch(const pcre2_code* code, bool jit, std::size_t jit_stack_max) : code_(code) {
  data_ = pcre2_match_data_create_from_pattern(code, nullptr);
  context_ = pcre2_match_context_create(nullptr);
  if (data_ == nullptr || context_ == nullptr) {
    // A constructor that throws gets no destructor call, so what was allocated must be freed here.
    release();
    throw std::bad_alloc();
  }
  uint32_t all_options = 0;
  // Read from the compiled code, so a pattern that starts with (*UTF) counts too.
  pcre2_pattern_info(code, PCRE2_INFO_ALLOPTIONS, &all_options);
  utf_ = (all_options & PCRE2_UTF) != 0;
  if (jit) {
    std::size_t jit_size = 0;
    // The size is 0 when JIT compilation failed or was unavailable.
    jit_direct_ = pcre2_pattern_info(code, PCRE2_INFO_JITSIZE, &jit_size) == 0 && jit_size > 0;
    constexpr std::size_t kStart = 32 * 1024;
    // The maximum never falls below the start size: a jit_stack_max of 0 gives 32768 bytes.
    stack_ = pcre2_jit_stack_create(kStart, std::max(jit_stack_max, kStart), nullptr);
    // With a null callback, the last argument is the stack itself; without one, matching falls
    // back to PCRE2's default 32 KiB on the machine stack.
    if (stack_ != nullptr) pcre2_jit_stack_assign(context_, nullptr, stack_);
  }
}

PcreMatch::PcreMatch(PcreMatch&& other) noexcept
    : code_(other.code_),
      data_(other.data_),
      context_(other.context_),
      stack_(other.stack_),
      jit_direct_(other.jit_direct_),
      utf_(other.utf_) {
  // Emptied so that only the new owner frees them.
  other.data_ = nullptr;
  other.context_ = nullptr;
  other.stack_ = nullptr;
}

PcreMatch::~PcreMatch() { release(); }

void PcreMatch::release() noexcept {
  if (data_ != nullptr) pcre2_match_data_free(data_);
  if (context_ != nullptr) pcre2_match_context_free(context_);
  if (stack_ != nullptr) pcre2_jit_stack_free(stack_);
  data_ = nullptr;
  context_ = nullptr;
  stack_ = nullptr;
}

}  // namespace twins
}  // namespace lexiloom
