// The scanning twins' engines: one pass over a Column, one result per element, written
// into plain arrays the caller made. No R API; any thread count gives the same result.
#ifndef LEXILOOM_TWINS_SCAN_H
#define LEXILOOM_TWINS_SCAN_H

#include "twins/column.h"

namespace lexiloom {
namespace twins {

// is.na: out[i] is 1 for an NA element, else 0.
void scan_is_na(Column& column, int threads, int* out);

// nzchar: out[i] is 1 for a non-empty element; NA elements give NA_LOGICAL when
// keep_na, else 1 (the text "NA" is not empty).
void scan_nzchar(Column& column, int threads, bool keep_na, int* out);

// The first element (by position) that an engine could not answer, and why; index -1
// when there is none.
struct Fault {
  R_xlen_t index = -1;
  int kind = 0;
};

// Keeps, per part, the first fault each part met, and gives the first of all.
class Faults {
 public:
  explicit Faults(int threads) : first_(static_cast<std::size_t>(threads < 1 ? 1 : threads)) {}
  void note(int part, R_xlen_t index, int kind) {
    Fault& f = first_[static_cast<std::size_t>(part)];
    if (f.index < 0 || index < f.index) f = Fault{index, kind};
  }
  // Whether this part already met a fault before `index` (the rest of its work is moot).
  bool before(int part, R_xlen_t index) const {
    const Fault& f = first_[static_cast<std::size_t>(part)];
    return f.index >= 0 && f.index < index;
  }
  Fault first() const {
    Fault best;
    for (const Fault& f : first_) {
      if (f.index >= 0 && (best.index < 0 || f.index < best.index)) best = f;
    }
    return best;
  }

 private:
  std::vector<Fault> first_;
};

// nchar. Faults (only without allow_na): kNcharInvalid, kNcharBytes.
enum NcharFault { kNcharInvalid = 1, kNcharBytes = 2 };
struct NcharOptions {
  bool bytes;     // type "bytes", else "chars"
  bool allow_na;  // an element whose characters cannot be counted gives NA
  bool keep_na;   // NA gives NA, else 2
  Locale locale;
};
Fault scan_nchar(Column& column, int threads, const NcharOptions& options, int* out);

// startsWith / endsWith. One affix per element, recycled (affix i % size for element i);
// the affixes are already in the form the comparison needs (raw bytes, or UTF-8 when
// `translate`). With `translate`, each element of x is read as UTF-8 first (utf8_text);
// returns false when one cannot be (a bytes-marked element).
struct Affix {
  std::string text;
  bool na;
};
struct AffixOptions {
  bool ends;       // endsWith, else startsWith
  bool translate;  // compare UTF-8 texts, else raw bytes
  Locale locale;
};
bool scan_affix(Column& column, int threads, const std::vector<Affix>& affixes,
                const AffixOptions& options, int* out);

}  // namespace twins
}  // namespace lexiloom

#endif
