/* Compiled, never linked or run, by test-capi-header.R: one translation unit that includes
 * nothing but lexiloom.h (twice, for the include guard) and uses every type, constant and
 * wrapper, once as C and once as C++. */
#include <lexiloom.h>
#include <lexiloom.h>

int use_everything(SEXP x, int go);
int use_everything(SEXP x, int go) {
  lexiloom_reader_hooks_t hooks = {0, 0};
  lexiloom_reader_range_ops_t range = {0, 0, 0, 0};
  lexiloom_reader_index_ops_t index = {0, 0, 0, 0};
  lexiloom_reader_flags_t flags = {1, 1};
  lexiloom_store_t store = {{0}, {0, 0, 0, 0, 0}};
  const char* ptrs[1] = {"a"};
  int lens[1] = {1};
  cetype_ext_t encs[1] = {LEXILOOM_ENC_ASCII};
  const void* slices[1] = {"a"};
  uint64_t sizes[1] = {1};
  R_altrep_class_t cls;
  lexiloom_reader_t r;
  lexiloom_sexp_info_t info;
  if (!go) return 0;
  cls.ptr = x;
  lexiloom_register_altrep(cls, &hooks, &range, &index, flags);
  lexiloom_unregister_altrep(cls);
  r = lexiloom_resolve(x);
  info = lexiloom_sexp_info(x);
  (void)lexiloom_charvec_wrap(&store);
  (void)lexiloom_charvec_from_views(1, ptrs, lens, encs);
  (void)lexiloom_charvec_alloc_na(1);
  (void)lexiloom_charvec_get_store(x);
  (void)lexiloom_charpack_placeholder();
  lexiloom_charpack_fill_views(x, 1, ptrs, lens, encs);
  lexiloom_charpack_fill_slices(x, 1, lens, encs, 1, slices, sizes);
  (void)lexiloom_charpack_fill_materialized_na(x, 1);
  return lexiloom_native_is_utf8() + lexiloom_abi_version() + lexiloom_is_charpack(x) +
         (int)r.length + info.is_strsxp;
}
