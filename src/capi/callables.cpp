// The published C-callable table, in its fixed registration order.
#include "arrow/arrow.h"
#include "capi/builder.h"
#include "capi/capi.h"
#include "charpack/charpack.h"
#include "charvec/charvec.h"
#include "frame/dl_func.h"
#include "frame/load_objects.h"
#include "views/views.h"

int lexiloom_abi_version() { return LEXILOOM_ABI_VERSION; }

namespace {

using lexiloom::as_dl_func;

void publish(const char* name, DL_FUNC fn) { R_RegisterCCallable("lexiloom", name, fn); }

}  // namespace

void lexiloom_register_callables() {
  publish("lexiloom_native_is_utf8_v1", as_dl_func(lexiloom_native_is_utf8_impl));
  publish("lexiloom_register_altrep_v1", as_dl_func(lexiloom_register_altrep));
  publish("lexiloom_unregister_altrep_v1", as_dl_func(lexiloom_unregister_altrep));
  publish("lexiloom_resolve_v1", as_dl_func(lexiloom_resolve));
  publish("lexiloom_sexp_info_v1", as_dl_func(lexiloom_get_sexp_info));
  publish("lexiloom_abi_version", as_dl_func(lexiloom_abi_version));
  publish("lexiloom_charvec_wrap_v1", as_dl_func(lexiloom_charvec_wrap));
  publish("lexiloom_charvec_from_views_v1", as_dl_func(lexiloom_charvec_from_views_impl));
  publish("lexiloom_charvec_alloc_na_v1", as_dl_func(lexiloom_charvec_alloc_na_impl));
  publish("lexiloom_charvec_get_store_v1", as_dl_func(lexiloom_charvec_get_store_impl));
  publish("lexiloom_charpack_placeholder_v1", as_dl_func(lexiloom_charpack_placeholder_impl));
  publish("lexiloom_charpack_fill_views_v1", as_dl_func(lexiloom_charpack_fill_views_impl));
  publish("lexiloom_charpack_fill_slices_v1", as_dl_func(lexiloom_charpack_fill_slices_impl));
  publish("lexiloom_charpack_fill_materialized_na_v1",
          as_dl_func(lexiloom_charpack_fill_materialized_na_impl));
  publish("lexiloom_is_charpack_v1", as_dl_func(lexiloom_is_charpack_impl));
  lexiloom_arrow_register_callables();
  lexiloom_register_builder_callables();
}
