// sub and gsub with fixed = TRUE (a byte search) or perl = TRUE (PCRE2, as R uses it):
// the kernel that rewrites each element (see results.h), following base's grep.c:
//  - the mode (bytes, UTF-8 or native) is chosen over the pattern, the replacement and all
//    elements as for grepl; each element is read in that mode; one that is invalid there
//    (an error in base) is a fault;
//  - matches are found left to right; after an empty match the next search starts one
//    character later, the character copied; a match that ends where the previous one ended
//    inserts nothing; later searches are not at the beginning of the subject (NOTBOL); the
//    search stops at the end of the subject;
//  - the replacement: literal with fixed; with perl \1 to \9 insert groups (an unset or
//    missing group inserts nothing), \U and \L turn the groups that follow to upper or
//    lower case until \E (the C library's wide mapping in UTF-8 mode, its byte mapping
//    otherwise), and any other backslash is dropped before the character it escapes;
//  - an element without a match is returned as it is (bytes and mark); a changed one is
//    marked "bytes" in byte mode with bytes-marked input (R >= 4.3; native before), UTF-8
//    in UTF-8 mode, native otherwise; an NA replacement makes every changed element NA.
// Anything base reports (a pattern that does not compile, a JIT failure, a match error) is
// left to base: the caller gets a fault and hands the call over.
#ifndef LEXILOOM_TWINS_SUB_H
#define LEXILOOM_TWINS_SUB_H

#include "twins/pcre.h"

#include <memory>
#include <string>

#include "twins/make.h"

namespace lexiloom {
namespace twins {

struct SubOptions {
  bool fixed;        // else perl
  bool global;       // gsub
  bool ignore_case;  // perl only
  bool jit;
  std::size_t jit_stack_max;
  SubMode mode;
  cetype_ext_t bytes_mark;
  Locale locale;
  std::string pattern;      // in the mode's text
  std::string replacement;  // in the mode's text
  bool replacement_na;
};

// A compiled PCRE2 pattern (perl) with its character tables; owned by the caller.
class SubPattern {
 public:
  // Main thread. False when base would warn or fail here (compilation or JIT).
  bool compile(const SubOptions& options);
  const pcre2_code* code() const { return code_.code(); }
  uint32_t groups() const { return groups_; }

 private:
  PcreCode code_;
  uint32_t groups_ = 0;
};

// Reads the pattern and the replacement (views of one string each) in options->mode into
// options; false when one is invalid there (base's error).
bool sub_texts(const char* pat, int pat_len, cetype_ext_t pat_code, const char* rep,
               int rep_len, cetype_ext_t rep_code, SubOptions* options);

class SubKernel {
 public:
  SubKernel(const SubOptions& options, const SubPattern& pattern);
  Fault operator()(const Rows& rows, StringBuilder& out);

 private:
  // Rewrites text into out_; returns the number of matches, or -1 for a match error.
  long rewrite_fixed(const char* text, std::size_t n);
  long rewrite_perl(const char* text, std::size_t n);
  void insert_replacement(const char* subject, const PCRE2_SIZE* ovector, int set);

  const SubOptions& options_;
  const SubPattern& pattern_;
  std::unique_ptr<PcreMatch> match_;  // perl = TRUE only
  std::string scratch_;
  std::string out_;
  std::string wide_;
};

}  // namespace twins
}  // namespace lexiloom

extern "C" SEXP C_ll_sub(SEXP pattern, SEXP replacement, SEXP x, SEXP flags, SEXP pack,
                         SEXP threads);

#endif
