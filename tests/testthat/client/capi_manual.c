/* A client that binds lexiloom by hand: its own function types, written from the
 * published signatures, and R_GetCCallable on every call. Only the record types come
 * from the header. */
#include <lexiloom.h>

/* Binds each api_* function to a routine that lexiloom publishes under a string name, then hands
   those functions to the shared surface routines. The lookup runs anew on every call and no
   pointer is cached, so a routine registered again under the same name is picked up by the next
   call. A name that is not registered ends in R's own error before anything is called. The cast
   goes through void (*)(void), the generic function type, because a direct cast between unlike
   function types can draw a compiler warning. */
#define BIND(type, name) ((type)(void (*)(void))R_GetCCallable("lexiloom", name))

/* The cast in BIND switches off the compiler's check, so each type below must match the published
   routine exactly in arguments and return type; a mismatch would compile and then be undefined
   behaviour when called. */
typedef int (*utf8_fn)(void);
typedef void (*register_fn)(R_altrep_class_t, const lexiloom_reader_hooks_t*,
                            const lexiloom_reader_range_ops_t*,
                            const lexiloom_reader_index_ops_t*, lexiloom_reader_flags_t);
typedef void (*unregister_fn)(R_altrep_class_t);
/* The reader record comes back by value, so its layout must agree on both sides of the call; that
   is why it is taken from the header. */
typedef lexiloom_reader_t (*resolve_fn)(SEXP);
typedef lexiloom_sexp_info_t (*info_fn)(SEXP);
typedef int (*abi_fn)(void);
typedef SEXP (*wrap_fn)(lexiloom_store_t*);
typedef SEXP (*from_views_fn)(R_xlen_t, const char* const*, const int*, const uint8_t*);
typedef SEXP (*alloc_na_fn)(R_xlen_t);
typedef lexiloom_store_t* (*get_store_fn)(SEXP);
typedef SEXP (*placeholder_fn)(void);
typedef void (*fill_views_fn)(SEXP, R_xlen_t, const char* const*, const int*, const uint8_t*);
/* Two counts travel here: n goes with lens and encs, k with ptrs and sizes. */
typedef void (*fill_slices_fn)(SEXP, R_xlen_t, const int*, const uint8_t*, R_xlen_t,
                               const void* const*, const uint64_t*);
typedef SEXP (*fill_na_fn)(SEXP, R_xlen_t);
typedef int (*is_charpack_fn)(SEXP);

static int api_native_is_utf8(void) { return BIND(utf8_fn, "lexiloom_native_is_utf8_v1")(); }
static void api_register_altrep(R_altrep_class_t cls, const lexiloom_reader_hooks_t* hooks,
                                const lexiloom_reader_range_ops_t* range,
                                const lexiloom_reader_index_ops_t* index,
                                lexiloom_reader_flags_t flags) {
  BIND(register_fn, "lexiloom_register_altrep_v1")(cls, hooks, range, index, flags);
}
static void api_unregister_altrep(R_altrep_class_t cls) {
  BIND(unregister_fn, "lexiloom_unregister_altrep_v1")(cls);
}
static lexiloom_reader_t api_resolve(SEXP x) { return BIND(resolve_fn, "lexiloom_resolve_v1")(x); }
static lexiloom_sexp_info_t api_sexp_info(SEXP x) {
  return BIND(info_fn, "lexiloom_sexp_info_v1")(x);
}
/* This name carries no _v1 suffix, unlike the others bound here. */
static int api_abi_version(void) { return BIND(abi_fn, "lexiloom_abi_version")(); }
static SEXP api_charvec_wrap(lexiloom_store_t* src) {
  return BIND(wrap_fn, "lexiloom_charvec_wrap_v1")(src);
}
static SEXP api_charvec_from_views(R_xlen_t n, const char* const* ptrs, const int* lens,
                                   const uint8_t* encs) {
  return BIND(from_views_fn, "lexiloom_charvec_from_views_v1")(n, ptrs, lens, encs);
}
static SEXP api_charvec_alloc_na(R_xlen_t n) {
  return BIND(alloc_na_fn, "lexiloom_charvec_alloc_na_v1")(n);
}
/* The result can be NULL, which surface_store_length turns into NA. */
static lexiloom_store_t* api_charvec_get_store(SEXP x) {
  return BIND(get_store_fn, "lexiloom_charvec_get_store_v1")(x);
}
static SEXP api_charpack_placeholder(void) {
  return BIND(placeholder_fn, "lexiloom_charpack_placeholder_v1")();
}
static void api_charpack_fill_views(SEXP x, R_xlen_t n, const char* const* ptrs,
                                    const int* lens, const uint8_t* encs) {
  BIND(fill_views_fn, "lexiloom_charpack_fill_views_v1")(x, n, ptrs, lens, encs);
}
static void api_charpack_fill_slices(SEXP x, R_xlen_t n, const int* lens, const uint8_t* encs,
                                     R_xlen_t k, const void* const* ptrs,
                                     const uint64_t* sizes) {
  BIND(fill_slices_fn, "lexiloom_charpack_fill_slices_v1")(x, n, lens, encs, k, ptrs, sizes);
}
static SEXP api_charpack_fill_materialized_na(SEXP x, R_xlen_t n) {
  return BIND(fill_na_fn, "lexiloom_charpack_fill_materialized_na_v1")(x, n);
}
static int api_is_charpack(SEXP x) { return BIND(is_charpack_fn, "lexiloom_is_charpack_v1")(x); }

#include "capi_surface.h"
