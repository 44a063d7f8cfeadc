// Function pointers in R's generic DL_FUNC form, cast through void (*)(void) so that the
// compiler sees an intended conversion.
#ifndef LEXILOOM_FRAME_DL_FUNC_H
#define LEXILOOM_FRAME_DL_FUNC_H

#include <R_ext/Rdynload.h>

namespace lexiloom {

template <class Fn>
DL_FUNC as_dl_func(Fn fn) {
  return reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)()>(fn));
}

}  // namespace lexiloom

#endif
