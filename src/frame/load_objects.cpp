// Objects made once at load, the native-encoding query, and the registry initialisation.
#include "frame/load_objects.h"

#include "capi/capi.h"
#include "frame/compat.h"

namespace lexiloom {

SEXP wrap_string_symbol = nullptr;
SEXP base_symbol = nullptr;
SEXP native_utf8_probe = nullptr;

}  // namespace lexiloom

void lexiloom_registry_init(DllInfo*) {
  lexiloom::wrap_string_symbol = Rf_install("wrap_string");
  lexiloom::base_symbol = Rf_install("base");
  lexiloom::native_utf8_probe = Rf_mkCharLenCE("\xC3\xA9", 2, CE_NATIVE);
  R_PreserveObject(lexiloom::native_utf8_probe);
  lexiloom_register_callables();
}

int lexiloom_native_is_utf8_impl() {
  return lexiloom::compat::char_is_utf8(lexiloom::native_utf8_probe) ? 1 : 0;
}
