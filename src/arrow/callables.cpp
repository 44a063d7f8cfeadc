// The Arrow bridge's C-callables (added in 0.2.0), published after the original table.
#include "arrow/arrow.h"
#include "frame/dl_func.h"

void lexiloom_arrow_register_callables() {
  // The implementations must have exactly the types the header gives the callables.
  const lexiloom_to_arrow_fn to_arrow = lexiloom_to_arrow_impl;
  const lexiloom_charpack_fill_arrow_fn fill_arrow = lexiloom_charpack_fill_arrow_impl;
  // Load runs on R's main thread: remember it for the release callbacks.
  lexiloom::arrow::remember_main_thread();
  R_RegisterCCallable("lexiloom", "lexiloom_to_arrow_v1", lexiloom::as_dl_func(to_arrow));
  R_RegisterCCallable("lexiloom", "lexiloom_charpack_fill_arrow_v1",
                      lexiloom::as_dl_func(fill_arrow));
}
