// Objects made once at load and shared by several subsystems.
#ifndef LEXILOOM_FRAME_LOAD_OBJECTS_H
#define LEXILOOM_FRAME_LOAD_OBJECTS_H

#include <Rinternals.h>
#include <R_ext/Rdynload.h>

namespace lexiloom {

// The class name and package symbols of base R's string wrapper ALTREP class.
extern SEXP wrap_string_symbol;
extern SEXP base_symbol;
// A native-marked non-ASCII string (the UTF-8 bytes of U+00E9), preserved for the process.
extern SEXP native_utf8_probe;

}  // namespace lexiloom

// Makes the load-time objects, then publishes the C-callable table.
void lexiloom_registry_init(DllInfo* dll);

// 1 when R says the probe is UTF-8, that is when the native encoding is UTF-8; else 0.
int lexiloom_native_is_utf8_impl();

#endif
