// The published C-callable table: every function other packages can ask for, in one list,
// in its fixed registration order (the 15 original functions, then each later version's).
// Each entry names the header's function-pointer type, so an implementation whose type
// differs from what the header promises does not compile.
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

// A parameter of type same_type<Fn>::type is not deduced from the argument: every call
// below names the header's function-pointer typedef, and an implementation whose
// signature differs from it does not compile. (C++20 calls this std::type_identity.)
template <class T>
struct same_type {
  using type = T;
};

template <class Fn>
void publish(const char* name, typename same_type<Fn>::type fn) {
  R_RegisterCCallable("lexiloom", name, lexiloom::as_dl_func(fn));
}

}  // namespace

void lexiloom_register_callables() {
  publish<lexiloom_native_is_utf8_fn>("lexiloom_native_is_utf8_v1", lexiloom_native_is_utf8_impl);
  publish<lexiloom_register_altrep_fn>("lexiloom_register_altrep_v1", lexiloom_register_altrep);
  publish<lexiloom_unregister_altrep_fn>("lexiloom_unregister_altrep_v1",
                                         lexiloom_unregister_altrep);
  publish<lexiloom_resolve_fn>("lexiloom_resolve_v1", lexiloom_resolve);
  publish<lexiloom_sexp_info_fn>("lexiloom_sexp_info_v1", lexiloom_get_sexp_info);
  publish<lexiloom_abi_version_fn>("lexiloom_abi_version", lexiloom_abi_version);
  publish<lexiloom_charvec_wrap_fn>("lexiloom_charvec_wrap_v1", lexiloom_charvec_wrap);
  publish<lexiloom_charvec_from_views_fn>("lexiloom_charvec_from_views_v1",
                                          lexiloom_charvec_from_views_impl);
  publish<lexiloom_charvec_alloc_na_fn>("lexiloom_charvec_alloc_na_v1",
                                        lexiloom_charvec_alloc_na_impl);
  publish<lexiloom_charvec_get_store_fn>("lexiloom_charvec_get_store_v1",
                                         lexiloom_charvec_get_store_impl);
  publish<lexiloom_charpack_placeholder_fn>("lexiloom_charpack_placeholder_v1",
                                            lexiloom_charpack_placeholder_impl);
  publish<lexiloom_charpack_fill_views_fn>("lexiloom_charpack_fill_views_v1",
                                           lexiloom_charpack_fill_views_impl);
  publish<lexiloom_charpack_fill_slices_fn>("lexiloom_charpack_fill_slices_v1",
                                            lexiloom_charpack_fill_slices_impl);
  publish<lexiloom_charpack_fill_materialized_na_fn>("lexiloom_charpack_fill_materialized_na_v1",
                                                     lexiloom_charpack_fill_materialized_na_impl);
  publish<lexiloom_is_charpack_fn>("lexiloom_is_charpack_v1", lexiloom_is_charpack_impl);
  // Added in 0.2.0: the Arrow bridge (its release callbacks need to know the main thread,
  // which load runs on) and the string builder.
  lexiloom::arrow::remember_main_thread();
  publish<lexiloom_to_arrow_fn>("lexiloom_to_arrow_v1", lexiloom_to_arrow_impl);
  publish<lexiloom_charpack_fill_arrow_fn>("lexiloom_charpack_fill_arrow_v1",
                                           lexiloom_charpack_fill_arrow_impl);
  publish<lexiloom_builder_new_fn>("lexiloom_builder_new_v1", lexiloom_builder_new_impl);
  publish<lexiloom_builder_append_fn>("lexiloom_builder_append_v1", lexiloom_builder_append_impl);
  publish<lexiloom_builder_append1_fn>("lexiloom_builder_append1_v1",
                                       lexiloom_builder_append1_impl);
  publish<lexiloom_builder_length_fn>("lexiloom_builder_length_v1", lexiloom_builder_length_impl);
  publish<lexiloom_builder_finish_fn>("lexiloom_builder_finish_v1", lexiloom_builder_finish_impl);
  publish<lexiloom_builder_abandon_fn>("lexiloom_builder_abandon_v1",
                                       lexiloom_builder_abandon_impl);
  // Added in 0.3.0: worker builders.
  publish<lexiloom_worker_api_fn>("lexiloom_worker_api_v1", lexiloom_worker_api_impl);
  publish<lexiloom_builder_join_fn>("lexiloom_builder_join_v1", lexiloom_builder_join_impl);
  publish<lexiloom_builder_join_finish_fn>("lexiloom_builder_join_finish_v1",
                                           lexiloom_builder_join_finish_impl);
}
