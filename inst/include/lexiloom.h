/*
 * lexiloom.h: the C interface of the lexiloom package for other packages' native code.
 *
 * Use it from a package with `LinkingTo: lexiloom` and `Imports: lexiloom (>= 0.2.0)` in
 * its DESCRIPTION and `import(lexiloom)` in its NAMESPACE, include this header and call
 * the functions below. Each binds itself lazily on its first call: it loads lexiloom's
 * namespace if it is not loaded yet (R's "there is no package called" error when lexiloom
 * is not installed), then asks R_GetCCallable("lexiloom", ...) for the function; nothing
 * links against lexiloom's shared library. A guide with examples: the vignette
 * vignette("client-guide", package = "lexiloom").
 *
 * Versions: LEXILOOM_VERSION is the package version this header came with, as one number
 * (0.2.0 is 200); functions added after 0.1.0 say in which version they were added.
 * Test for them with LEXILOOM_VERSION_AT_LEAST(0, 2, 0) and ask for that version in your
 * DESCRIPTION (`Imports: lexiloom (>= 0.2.0)`), so that the installed lexiloom publishes
 * them.
 *
 * The header is self-contained and compiles as C99 and as C++11 or later.
 *
 * ABI: the functions are published under names ending in "_v1". A future incompatible
 * interface would be published under new names beside them; lexiloom_abi_version() (the
 * one name without a suffix) tells which version the loaded lexiloom implements. Compare
 * it with LEXILOOM_ABI_VERSION once, for example from your package's .onLoad.
 *
 * Threads: every function here calls R and must run on R's main thread. The exceptions
 * are the eight operations of a resolved reader (lexiloom_reader_t) whose
 * flags.concurrent_access is 1: those touch plain memory only and may run on any number
 * of threads at once, as long as nothing on the main thread assigns to, compacts,
 * materializes or frees the vector meanwhile; and the worker builders' functions (added in
 * 0.3.0, see lexiloom_worker_api), which may run on any thread.
 *
 * Errors: functions that fail raise an ordinary R error, which is a longjmp out of your
 * code. Keep no C++ object with a destructor alive across a call, own native memory that
 * must outlive a failing call through R_ExecWithCleanup, and protect your R objects as
 * usual. Results that are R objects are returned unprotected.
 */
#ifndef LEXILOOM_H
#define LEXILOOM_H

#include <stdint.h>

#include <Rinternals.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Altrep.h>

/* The ABI version this header describes; lexiloom_abi_version() returns it. */
#define LEXILOOM_ABI_VERSION 1

/* The package version this header belongs to (added in 0.2.0; absent before). */
#define LEXILOOM_VERSION_MAJOR 0
#define LEXILOOM_VERSION_MINOR 3
#define LEXILOOM_VERSION_PATCH 0
#define LEXILOOM_VERSION_NUMBER(major, minor, patch) ((major) * 10000 + (minor) * 100 + (patch))
#define LEXILOOM_VERSION                                                           \
  LEXILOOM_VERSION_NUMBER(LEXILOOM_VERSION_MAJOR, LEXILOOM_VERSION_MINOR,          \
                          LEXILOOM_VERSION_PATCH)
#define LEXILOOM_VERSION_AT_LEAST(major, minor, patch) \
  (LEXILOOM_VERSION >= LEXILOOM_VERSION_NUMBER(major, minor, patch))

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------------------------
 * Encoding codes
 *
 * One byte per element. Codes 0 to 3 are R's cetype_t numbers. Inputs are validated
 * against exactly {0, 1, 2, 3, 100, 254, 255}; any other value is rejected.
 */
typedef uint8_t cetype_ext_t;

#define LEXILOOM_ENC_NATIVE 0   /* native encoding, not pure ASCII -> CE_NATIVE */
#define LEXILOOM_ENC_UTF8 1     /* UTF-8 -> CE_UTF8 */
#define LEXILOOM_ENC_LATIN1 2   /* Latin-1 -> CE_LATIN1 */
#define LEXILOOM_ENC_BYTES 3    /* bytes -> CE_BYTES */
#define LEXILOOM_ENC_UTF8_ALT 100 /* UTF-8, a second code accepted from callers -> CE_UTF8 */
#define LEXILOOM_ENC_ASCII 254  /* native-encoded, all bytes ASCII -> CE_NATIVE */
#define LEXILOOM_ENC_NA 255     /* NA: the element is NA_STRING */

/* ---------------------------------------------------------------------------------------
 * The charvec store
 *
 * A store is six 8-byte words: the slice chain head, then the record table (three parallel
 * arrays and two counts). Element i is (ptrs[i], lengths[i], encodings[i]):
 *   NA            (NULL, NA_INTEGER, 255)
 *   empty string  (a shared static empty buffer, 0, its code)
 *   other string  (pointer into a slice block of the same store, 1..2147483647, its code)
 * A reader treats a record as NA when any one of the three NA markers is present.
 * Bytes are not NUL-terminated.
 *
 * Slice block: one allocation of 8 + S bytes; the first 8 bytes hold the pointer to the
 * next (older) block or NULL, the S payload bytes follow. Blocks do not record their size.
 *
 * Allocation rules, binding for a store handed to lexiloom_charvec_wrap(): the library
 * frees what it takes over by these rules, so a foreign store must be made by them too.
 *   - ptrs, lengths and encodings: the C++ array form, `new T[capacity]` (freed with
 *     `delete[]`); all three NULL when capacity is 0.
 *   - each slice block: the C++ single-object form, `::operator new(8 + S)` (freed with
 *     `::operator delete`).
 * In practice only C++ code can build such a store; C code builds charvecs with
 * lexiloom_charvec_from_views() or fills a charpack instead.
 */
typedef struct lexiloom_slice_chain {
  void* head; /* newest slice block, or NULL */
} lexiloom_slice_chain_t;

typedef struct lexiloom_record_table {
  const char** ptrs;
  int32_t* lengths;
  cetype_ext_t* encodings;
  uint64_t length;   /* records in use */
  uint64_t capacity; /* entries allocated in each array; at most 2^52 */
} lexiloom_record_table_t;

typedef struct lexiloom_store {
  lexiloom_slice_chain_t slices;
  lexiloom_record_table_t records;
} lexiloom_store_t;

/* ---------------------------------------------------------------------------------------
 * Readers
 *
 * A reader hands out views (pointer, length, code) of elements without making any R
 * string. Index forms read idx[0..n-1], range forms read start..start+n-1. Operations check
 * no bounds (the caller guarantees valid positions and output arrays of n entries), write
 * nothing when n is 0, allocate nothing and return 0. An NA element is (NULL, NA_INTEGER,
 * 255); an empty element has a non-NULL pointer and length 0.
 */
typedef int lexiloom_status_t;

typedef void* (*lexiloom_reader_init_fn)(SEXP x);

typedef lexiloom_status_t (*lexiloom_strviews_index_fn)(void* state, const R_xlen_t* idx,
                                                        R_xlen_t n, const char** ptr_out,
                                                        int* len_out, cetype_ext_t* enc_out);
typedef lexiloom_status_t (*lexiloom_strviews_range_fn)(void* state, R_xlen_t start, R_xlen_t n,
                                                        const char** ptr_out, int* len_out,
                                                        cetype_ext_t* enc_out);
typedef lexiloom_status_t (*lexiloom_byteviews_index_fn)(void* state, const R_xlen_t* idx,
                                                         R_xlen_t n, const char** ptr_out,
                                                         int* len_out);
typedef lexiloom_status_t (*lexiloom_byteviews_range_fn)(void* state, R_xlen_t start,
                                                         R_xlen_t n, const char** ptr_out,
                                                         int* len_out);
typedef lexiloom_status_t (*lexiloom_lengths_index_fn)(void* state, const R_xlen_t* idx,
                                                       R_xlen_t n, int* len_out);
typedef lexiloom_status_t (*lexiloom_lengths_range_fn)(void* state, R_xlen_t start, R_xlen_t n,
                                                       int* len_out);
typedef lexiloom_status_t (*lexiloom_encodings_index_fn)(void* state, const R_xlen_t* idx,
                                                         R_xlen_t n, cetype_ext_t* enc_out);
typedef lexiloom_status_t (*lexiloom_encodings_range_fn)(void* state, R_xlen_t start,
                                                         R_xlen_t n, cetype_ext_t* enc_out);

/* Registration records; lexiloom copies them, so they may be temporaries. */
typedef struct lexiloom_reader_hooks {
  lexiloom_reader_init_fn reader_init; /* required; returns the state or NULL to decline */
  void* reader_state_hook;             /* optional, never called; reported as "stateful_reader" */
} lexiloom_reader_hooks_t;

typedef struct lexiloom_reader_range_ops {
  lexiloom_strviews_range_fn strviews;
  lexiloom_byteviews_range_fn byteviews;
  lexiloom_lengths_range_fn lengths;
  lexiloom_encodings_range_fn encodings;
} lexiloom_reader_range_ops_t;

typedef struct lexiloom_reader_index_ops {
  lexiloom_strviews_index_fn strviews;
  lexiloom_byteviews_index_fn byteviews;
  lexiloom_lengths_index_fn lengths;
  lexiloom_encodings_index_fn encodings;
} lexiloom_reader_index_ops_t;

typedef struct lexiloom_reader_flags {
  uint8_t persistent_views;  /* views stay valid after the operation returns */
  uint8_t concurrent_access; /* operations may run on several threads at once */
} lexiloom_reader_flags_t;

/* A resolved reader. It owns nothing: it borrows from the vector it came from and is usable
 * only while that vector is alive and unchanged. Views it hands out stay valid after the
 * operation returns when flags.persistent_views is 1; for lexiloom's own classes until the
 * vector is materialized, compacted (charvec: every non-empty view), assigned to (charvec:
 * the views of that element) or garbage-collected. Keep the vector protected meanwhile. */
typedef struct lexiloom_reader {
  R_xlen_t length;
  void* state; /* first argument of every operation */
  void* reader_state_hook;
  lexiloom_reader_range_ops_t range;
  lexiloom_reader_index_ops_t index;
  lexiloom_reader_flags_t flags;
} lexiloom_reader_t;

/* What lexiloom knows about an object. The class texts belong to R and live as long as
 * the R process; do not free them. */
typedef struct lexiloom_sexp_info_s {
  uint8_t is_strsxp;
  R_xlen_t length; /* -1 for anything but a character vector */
  uint8_t is_altrep;
  uint8_t is_materialized;
  uint8_t is_registered;
  uint8_t persistent_views;
  uint8_t concurrent_access;
  uint8_t stateful_reader;
  const char* altrep_class_name;
  const char* altrep_class_package;
} lexiloom_sexp_info_t;

/* ---------------------------------------------------------------------------------------
 * The C-callables, by type. Names registered under package "lexiloom":
 *   "lexiloom_native_is_utf8_v1", "lexiloom_register_altrep_v1",
 *   "lexiloom_unregister_altrep_v1", "lexiloom_resolve_v1", "lexiloom_sexp_info_v1",
 *   "lexiloom_abi_version", "lexiloom_charvec_wrap_v1", "lexiloom_charvec_from_views_v1",
 *   "lexiloom_charvec_alloc_na_v1", "lexiloom_charvec_get_store_v1",
 *   "lexiloom_charpack_placeholder_v1", "lexiloom_charpack_fill_views_v1",
 *   "lexiloom_charpack_fill_slices_v1", "lexiloom_charpack_fill_materialized_na_v1",
 *   "lexiloom_is_charpack_v1"
 */
typedef int (*lexiloom_native_is_utf8_fn)(void);
typedef void (*lexiloom_register_altrep_fn)(R_altrep_class_t cls,
                                            const lexiloom_reader_hooks_t* hooks,
                                            const lexiloom_reader_range_ops_t* range_ops,
                                            const lexiloom_reader_index_ops_t* index_ops,
                                            lexiloom_reader_flags_t flags);
typedef void (*lexiloom_unregister_altrep_fn)(R_altrep_class_t cls);
typedef lexiloom_reader_t (*lexiloom_resolve_fn)(SEXP x);
typedef lexiloom_sexp_info_t (*lexiloom_sexp_info_fn)(SEXP x);
typedef int (*lexiloom_abi_version_fn)(void);
typedef SEXP (*lexiloom_charvec_wrap_fn)(lexiloom_store_t* src);
typedef SEXP (*lexiloom_charvec_from_views_fn)(R_xlen_t n, const char* const* ptrs,
                                               const int* lens, const cetype_ext_t* encs);
typedef SEXP (*lexiloom_charvec_alloc_na_fn)(R_xlen_t n);
typedef lexiloom_store_t* (*lexiloom_charvec_get_store_fn)(SEXP x);
typedef SEXP (*lexiloom_charpack_placeholder_fn)(void);
typedef void (*lexiloom_charpack_fill_views_fn)(SEXP x, R_xlen_t n, const char* const* ptrs,
                                                const int* lens, const cetype_ext_t* encs);
typedef void (*lexiloom_charpack_fill_slices_fn)(SEXP x, R_xlen_t n, const int* lens,
                                                 const cetype_ext_t* encs, R_xlen_t n_slices,
                                                 const void* const* slice_ptrs,
                                                 const uint64_t* slice_sizes);
typedef SEXP (*lexiloom_charpack_fill_materialized_na_fn)(SEXP x, R_xlen_t n);
typedef int (*lexiloom_is_charpack_fn)(SEXP x);

/* ---------------------------------------------------------------------------------------
 * The string builder (added in 0.2.0), for results whose length is not known in advance.
 * Names registered under package "lexiloom": "lexiloom_builder_new_v1",
 * "lexiloom_builder_append_v1", "lexiloom_builder_append1_v1", "lexiloom_builder_length_v1",
 * "lexiloom_builder_finish_v1", "lexiloom_builder_abandon_v1". A builder is an R external
 * pointer that owns everything appended so far; R frees it when the pointer is
 * garbage-collected, so an R error between two calls leaks nothing.
 */
#define LEXILOOM_FINISH_CHARVEC 0  /* finish into a charvec */
#define LEXILOOM_FINISH_CHARPACK 1 /* finish into a filled charpack */

typedef SEXP (*lexiloom_builder_new_fn)(void);
typedef void (*lexiloom_builder_append_fn)(SEXP builder, R_xlen_t n, const char* const* ptrs,
                                           const int* lens, const cetype_ext_t* encs);
typedef void (*lexiloom_builder_append1_fn)(SEXP builder, const char* p, size_t len,
                                            cetype_ext_t code);
typedef R_xlen_t (*lexiloom_builder_length_fn)(SEXP builder);
typedef SEXP (*lexiloom_builder_finish_fn)(SEXP builder, int kind);
typedef void (*lexiloom_builder_abandon_fn)(SEXP builder);

/* ---------------------------------------------------------------------------------------
 * Worker builders (added in 0.3.0): builders that call no R function, for filling on
 * threads of your own, one per thread, then joining in order on R's main thread.
 * Names registered under package "lexiloom": "lexiloom_worker_api_v1",
 * "lexiloom_builder_join_v1", "lexiloom_builder_join_finish_v1".
 */
typedef struct lexiloom_worker_builder lexiloom_worker_builder_t;

/* What a worker builder's append returns. */
#define LEXILOOM_WORKER_OK 0
#define LEXILOOM_WORKER_FAULTY_VIEW 1  /* an invalid code or a negative length; see *faulty */
#define LEXILOOM_WORKER_NO_MEMORY 2    /* an allocation failed */
#define LEXILOOM_WORKER_BAD_ARGUMENT 3 /* NULL builder, n < 0, NULL arrays, > 2^52 elements */

/* The worker builder's functions, as one table of plain C functions. None of them calls R
 * or raises an R error, so they may run on any thread (one thread per builder at a time).
 *   make     a new, empty worker builder; NULL when out of memory.
 *   append   appends n views as lexiloom_builder_append reads them, all of them or none;
 *            returns LEXILOOM_WORKER_OK or one of the codes above (for a faulty view, its
 *            0-based index goes to *faulty when faulty is not NULL).
 *   append1  appends one string as lexiloom_builder_append1 does (a length beyond R's
 *            largest string is LEXILOOM_WORKER_BAD_ARGUMENT); its own entry point keeps
 *            loops that append one string per call fast.
 *   length   the number of elements appended (or joined) so far; 0 for NULL.
 *   release  frees the builder and everything it still holds; NULL is ignored. A builder
 *            abandoned halfway is simply released.
 * A worker builder's memory enters lexiloom's memory account only when it is joined. */
typedef struct lexiloom_worker_api {
  int version; /* 1 */
  lexiloom_worker_builder_t* (*make)(void);
  int (*append)(lexiloom_worker_builder_t* w, R_xlen_t n, const char* const* ptrs,
                const int* lens, const cetype_ext_t* encs, R_xlen_t* faulty);
  int (*append1)(lexiloom_worker_builder_t* w, const char* p, size_t len, cetype_ext_t code);
  R_xlen_t (*length)(const lexiloom_worker_builder_t* w);
  void (*release)(lexiloom_worker_builder_t* w);
} lexiloom_worker_api_t;

typedef const lexiloom_worker_api_t* (*lexiloom_worker_api_fn)(void);
typedef void (*lexiloom_builder_join_fn)(SEXP builder, lexiloom_worker_builder_t* w);
typedef SEXP (*lexiloom_builder_join_finish_fn)(SEXP builder, R_xlen_t n,
                                                lexiloom_worker_builder_t* const* ws, int kind,
                                                int threads);

#ifdef __cplusplus
}
#endif

/* ---------------------------------------------------------------------------------------
 * Lazily bound wrappers for client packages. Each binds its C-callable on first use (on
 * R's main thread) and keeps the pointer for the life of the process.
 */
#ifndef LEXILOOM_INTERNAL

/* DL_FUNC to the callable's own type, through the generic function type void (*)(void). */
#ifdef __cplusplus
#define LEXILOOM_FN_CAST(type, f) reinterpret_cast<type>(reinterpret_cast<void (*)(void)>(f))
#define LEXILOOM_NO_FN nullptr
#else
#define LEXILOOM_FN_CAST(type, f) ((type)(void (*)(void))(f))
#define LEXILOOM_NO_FN NULL
#endif

/* Looks up one of lexiloom's published functions, loading lexiloom's namespace first when
 * it is not loaded yet (a client that did not import lexiloom, or whose code runs before
 * its imports are loaded). Raises R's "there is no package called" error when lexiloom is
 * not installed, and R_GetCCallable's error when the installed lexiloom is older than the
 * function. Main thread only. */
static inline DL_FUNC lexiloom_bind_callable(const char* name) {
  SEXP package = PROTECT(Rf_mkString("lexiloom"));
  R_FindNamespace(package);
  UNPROTECT(1); /* package */
  return R_GetCCallable("lexiloom", name);
}

/* A function-local pointer, bound on first use and kept for the life of the process (one
 * per translation unit). */
#define LEXILOOM_BIND(type, name)                \
  static type fn = LEXILOOM_NO_FN;               \
  if (fn == LEXILOOM_NO_FN) fn = LEXILOOM_FN_CAST(type, lexiloom_bind_callable(name))

/* 1 when the R process's native encoding is UTF-8, else 0: whether native strings (code 0)
 * may be read as UTF-8. Allocates nothing and never fails. */
static inline int lexiloom_native_is_utf8(void) {
  LEXILOOM_BIND(lexiloom_native_is_utf8_fn, "lexiloom_native_is_utf8_v1");
  return fn();
}

/* Registers reader operations for an ALTREP string class of yours; resolve then uses them
 * for every vector that inherits from it. The three records are copied (temporaries are
 * fine); the functions they point to must stay loaded while registered. R errors: a NULL
 * class, reader_init or operation; the class already registered. */
static inline void lexiloom_register_altrep(R_altrep_class_t cls,
                                            const lexiloom_reader_hooks_t* hooks,
                                            const lexiloom_reader_range_ops_t* range_ops,
                                            const lexiloom_reader_index_ops_t* index_ops,
                                            lexiloom_reader_flags_t flags) {
  LEXILOOM_BIND(lexiloom_register_altrep_fn, "lexiloom_register_altrep_v1");
  fn(cls, hooks, range_ops, index_ops, flags);
}

/* Removes a class's registration (do it before your library is unloaded). A class that is
 * not registered is ignored. Readers resolved earlier keep their function pointers. */
static inline void lexiloom_unregister_altrep(R_altrep_class_t cls) {
  LEXILOOM_BIND(lexiloom_unregister_altrep_fn, "lexiloom_unregister_altrep_v1");
  fn(cls);
}

/* Turns any character vector into a reader (R error for anything else). The reader
 * borrows from x: keep x protected and unchanged while you use it or its views. For an
 * ALTREP vector that offers no reader this asks for its data pointer, which may
 * materialize it (an unfilled charpack becomes an empty character vector). */
static inline lexiloom_reader_t lexiloom_resolve(SEXP x) {
  LEXILOOM_BIND(lexiloom_resolve_fn, "lexiloom_resolve_v1");
  return fn(x);
}

/* Describes any object without resolving or materializing it. Never fails; the two class
 * texts belong to R. */
static inline lexiloom_sexp_info_t lexiloom_sexp_info(SEXP x) {
  LEXILOOM_BIND(lexiloom_sexp_info_fn, "lexiloom_sexp_info_v1");
  return fn(x);
}

/* The ABI version of the loaded lexiloom (1); compare with LEXILOOM_ABI_VERSION. Published
 * under "lexiloom_abi_version", without a suffix, so that every version can answer it. */
static inline int lexiloom_abi_version(void) {
  LEXILOOM_BIND(lexiloom_abi_version_fn, "lexiloom_abi_version");
  return fn();
}

/* Takes over the contents of *src (built by the allocation rules above) and returns a new,
 * unprotected charvec that frees them. *src is left zeroed; the object src points to stays
 * yours. If this raises an R error (NULL src, no memory), *src still holds everything:
 * free it from an R_ExecWithCleanup clean-up. The store's memory counts in lexiloom's
 * account of native memory from then on; like every call that allocates R objects, this
 * one may run R's garbage collector (since 0.2.0 it does so when charvec stores have grown
 * by much since the last collection). */
static inline SEXP lexiloom_charvec_wrap(lexiloom_store_t* src) {
  LEXILOOM_BIND(lexiloom_charvec_wrap_fn, "lexiloom_charvec_wrap_v1");
  return fn(src);
}

/* Copies n views into a new, unprotected charvec. Element i is NA when ptrs[i] is NULL,
 * lens[i] is NA_INTEGER or encs[i] is 255; lengths are byte counts, no terminator is read.
 * The arrays and bytes are only read during the call: free or reuse them right after.
 * n = 0 accepts NULL arrays. R errors (nothing allocated): negative n, a NULL array, an
 * invalid code (checked for NA elements too), a negative length of a present element. */
static inline SEXP lexiloom_charvec_from_views(R_xlen_t n, const char* const* ptrs,
                                               const int* lens, const cetype_ext_t* encs) {
  LEXILOOM_BIND(lexiloom_charvec_from_views_fn, "lexiloom_charvec_from_views_v1");
  return fn(n, ptrs, lens, encs);
}

/* A new, unprotected charvec of n NA elements, with no byte storage yet. R error for a
 * negative n or when the record table cannot be allocated. */
static inline SEXP lexiloom_charvec_alloc_na(R_xlen_t n) {
  LEXILOOM_BIND(lexiloom_charvec_alloc_na_fn, "lexiloom_charvec_alloc_na_v1");
  return fn(n);
}

/* The store of a fresh charvec (no element read yet, not materialized), else NULL; never
 * fails. It stays owned by the vector and is freed with it: read it while x is protected
 * and unchanged, never free or resize it. */
static inline lexiloom_store_t* lexiloom_charvec_get_store(SEXP x) {
  LEXILOOM_BIND(lexiloom_charvec_get_store_fn, "lexiloom_charvec_get_store_v1");
  return fn(x);
}

/* A new, unprotected, unfilled charpack (length 0). Protect it and fill it exactly once
 * with one of the three fills below. */
static inline SEXP lexiloom_charpack_placeholder(void) {
  LEXILOOM_BIND(lexiloom_charpack_placeholder_fn, "lexiloom_charpack_placeholder_v1");
  return fn();
}

/* Fills placeholder x from n views, as lexiloom_charvec_from_views reads them; they are
 * copied into x's payload, so the arrays and bytes may be freed right after. Keep x
 * protected: the fill allocates. R errors leave x unfilled (x not an unfilled charpack,
 * bad n, NULL arrays, codes or lengths, a payload beyond R's raw vector size). */
static inline void lexiloom_charpack_fill_views(SEXP x, R_xlen_t n, const char* const* ptrs,
                                                const int* lens, const cetype_ext_t* encs) {
  LEXILOOM_BIND(lexiloom_charpack_fill_views_fn, "lexiloom_charpack_fill_views_v1");
  fn(x, n, ptrs, lens, encs);
}

/* Fills placeholder x from n lengths and codes plus n_slices byte slices whose
 * concatenation is the bytes of all non-NA elements in order (slices may cut through
 * strings anywhere; empty slices may be NULL). Everything is copied during the call; keep
 * x protected. R errors leave x unfilled, e.g. when the slice sizes do not add up. */
static inline void lexiloom_charpack_fill_slices(SEXP x, R_xlen_t n, const int* lens,
                                                 const cetype_ext_t* encs, R_xlen_t n_slices,
                                                 const void* const* slice_ptrs,
                                                 const uint64_t* slice_sizes) {
  LEXILOOM_BIND(lexiloom_charpack_fill_slices_fn, "lexiloom_charpack_fill_slices_v1");
  fn(x, n, lens, encs, n_slices, slice_ptrs, slice_sizes);
}

/* Fills placeholder x as an already materialized vector of n NAs and returns that
 * ordinary character vector, which x keeps alive. Keep x protected. */
static inline SEXP lexiloom_charpack_fill_materialized_na(SEXP x, R_xlen_t n) {
  LEXILOOM_BIND(lexiloom_charpack_fill_materialized_na_fn,
                "lexiloom_charpack_fill_materialized_na_v1");
  return fn(x, n);
}

/* 1 if x is a charpack (in any state), else 0. */
static inline int lexiloom_is_charpack(SEXP x) {
  LEXILOOM_BIND(lexiloom_is_charpack_fn, "lexiloom_is_charpack_v1");
  return fn(x);
}

/* ---------------------------------------------------------------------------------------
 * The string builder (added in 0.2.0)
 *
 *   SEXP b = PROTECT(lexiloom_builder_new());
 *   while (next_field(&p, &len)) lexiloom_builder_append1(b, p, len, code);
 *   SEXP x = lexiloom_builder_finish_charvec(b);    (or _charpack; b is spent)
 *   UNPROTECT(1);
 *
 * Appends copy the bytes once, into blocks the builder owns; finishing into a charvec
 * hands those blocks over without another copy, finishing into a charpack copies them
 * into its payload. Nothing is checked about the text itself: classify it first
 * (lexiloom_classify_text) when its encoding is not known.
 */

/* A new, unprotected, empty builder. Protect it while you use it. R error when out of
 * memory. */
static inline SEXP lexiloom_builder_new(void) {
  LEXILOOM_BIND(lexiloom_builder_new_fn, "lexiloom_builder_new_v1");
  return fn();
}

/* Appends n views, read as lexiloom_charvec_from_views reads them (NA by any of the three
 * markers; the bytes are copied, so the caller's buffers may be reused right after). A
 * faulty view fails the whole batch: it is appended entirely or not at all. R errors
 * ("lexiloom builder append: ..."): b not a live builder, negative n, a NULL array when
 * n > 0, an invalid code or a negative length of a present element (0-based index in the
 * message), more than 2^52 elements, no memory. */
static inline void lexiloom_builder_append(SEXP b, R_xlen_t n, const char* const* ptrs,
                                           const int* lens, const cetype_ext_t* encs) {
  LEXILOOM_BIND(lexiloom_builder_append_fn, "lexiloom_builder_append_v1");
  fn(b, n, ptrs, lens, encs);
}

/* Appends one string of len bytes at p with code `code`, read as one view of
 * lexiloom_builder_append (so a NULL p or LEXILOOM_ENC_NA appends NA), through its own
 * entry point, which keeps loops that append one string per call fast. A length beyond
 * R's largest string (2^31 - 1 bytes) is an R error, before anything is appended. */
static inline void lexiloom_builder_append1(SEXP b, const char* p, size_t len,
                                            cetype_ext_t code) {
  LEXILOOM_BIND(lexiloom_builder_append1_fn, "lexiloom_builder_append1_v1");
  fn(b, p, len, code);
}

/* Appends one NA. */
static inline void lexiloom_builder_append_na(SEXP b) {
  const char* p = 0;
  int len = NA_INTEGER;
  cetype_ext_t code = LEXILOOM_ENC_NA;
  lexiloom_builder_append(b, 1, &p, &len, &code);
}

/* The number of elements appended so far; R error when b is not a live builder. */
static inline R_xlen_t lexiloom_builder_length(SEXP b) {
  LEXILOOM_BIND(lexiloom_builder_length_fn, "lexiloom_builder_length_v1");
  return fn(b);
}

/* Turns the builder's elements into a new, unprotected charvec (kind
 * LEXILOOM_FINISH_CHARVEC) or filled charpack (LEXILOOM_FINISH_CHARPACK). The builder is
 * spent afterwards, also when the finish fails (its memory is then freed): any further
 * use of it is an R error. */
static inline SEXP lexiloom_builder_finish(SEXP b, int kind) {
  LEXILOOM_BIND(lexiloom_builder_finish_fn, "lexiloom_builder_finish_v1");
  return fn(b, kind);
}
static inline SEXP lexiloom_builder_finish_charvec(SEXP b) {
  return lexiloom_builder_finish(b, LEXILOOM_FINISH_CHARVEC);
}
static inline SEXP lexiloom_builder_finish_charpack(SEXP b) {
  return lexiloom_builder_finish(b, LEXILOOM_FINISH_CHARPACK);
}

/* Frees everything the builder holds now, rather than when R collects it; the builder is
 * spent. Abandoning a spent builder does nothing; anything else than a builder is an R
 * error. */
static inline void lexiloom_builder_abandon(SEXP b) {
  LEXILOOM_BIND(lexiloom_builder_abandon_fn, "lexiloom_builder_abandon_v1");
  fn(b);
}

/* ---------------------------------------------------------------------------------------
 * Worker builders (added in 0.3.0)
 *
 *   const lexiloom_worker_api_t* api = lexiloom_worker_api();     (main thread)
 *   lexiloom_worker_builder_t* w[T];   w[t] = api->make();          (any thread)
 *   ... thread t: api->append(w[t], n, ptrs, lens, encs, &faulty) ...
 *   ... every thread joined ...
 *   SEXP b = PROTECT(lexiloom_builder_new());
 *   for (t = 0; t < T; ++t) lexiloom_builder_join(b, w[t]);         (in order)
 *   SEXP x = lexiloom_builder_finish_charvec(b);                    (or _charpack)
 *     or both at once, their copies on T threads:
 *   SEXP x = lexiloom_builder_join_finish(b, T, w, LEXILOOM_FINISH_CHARVEC, T);
 *   for (t = 0; t < T; ++t) api->release(w[t]);  UNPROTECT(1);
 *
 * The bytes are copied once, by the appends on the workers; joining moves the workers'
 * blocks into the builder without copying them, a charvec finish keeps them, a charpack
 * finish copies them once into its payload. Release the worker builders from an
 * R_ExecWithCleanup clean-up (or a C++ destructor outside R's frames) so that an R error
 * between two joins leaks nothing.
 */

/* The worker builder functions (see lexiloom_worker_api_t). Call this on R's main thread
 * (it binds like every function here); the table it returns lives as long as the
 * process and its functions may then be called from any thread. */
static inline const lexiloom_worker_api_t* lexiloom_worker_api(void) {
  LEXILOOM_BIND(lexiloom_worker_api_fn, "lexiloom_worker_api_v1");
  return fn();
}

/* Moves the elements of worker builder w after those of builder b: the lengths and codes
 * are copied, the bytes are not. w is left empty (release it, or fill it again). Main
 * thread only. R errors ("lexiloom builder join: ..."): b not a live builder, a NULL w,
 * more than 2^52 elements, no memory; b and w are then unchanged. */
static inline void lexiloom_builder_join(SEXP b, lexiloom_worker_builder_t* w) {
  LEXILOOM_BIND(lexiloom_builder_join_fn, "lexiloom_builder_join_v1");
  fn(b, w);
}

/* Joins ws[0], ..., ws[n - 1] in that order after b's elements, as n calls of
 * lexiloom_builder_join would, and finishes b into `kind` (LEXILOOM_FINISH_CHARVEC or
 * LEXILOOM_FINISH_CHARPACK) as lexiloom_builder_finish does; returns the new, unprotected
 * vector. What joining and finishing copy (the lengths and codes, a charvec's pointers, a
 * charpack's bytes) is copied once and on up to `threads` threads, one run of whole
 * worker builders per thread (1 or less: this thread only), which is where a parallel
 * reader's serial tail went. A builder given twice brings its elements once. The workers
 * are left empty (release them, or fill them again). Main thread only. Added in 0.3.0.
 * R errors ("lexiloom builder join_finish: ..."): b not a live builder, an invalid kind,
 * n < 0, a NULL ws or entry, more than 2^52 elements (b and the workers are then
 * unchanged); no memory (b is then spent, as after a failed finish, and the workers keep
 * their elements unless the failure came after the join). */
static inline SEXP lexiloom_builder_join_finish(SEXP b, R_xlen_t n,
                                                lexiloom_worker_builder_t* const* ws, int kind,
                                                int threads) {
  LEXILOOM_BIND(lexiloom_builder_join_finish_fn, "lexiloom_builder_join_finish_v1");
  return fn(b, n, ws, kind, threads);
}

#undef LEXILOOM_BIND
#undef LEXILOOM_FN_CAST
#undef LEXILOOM_NO_FN

#endif /* LEXILOOM_INTERNAL */

/* Text classification (added in 0.2.0): header-only, see lexiloom_text.h. */
#include "lexiloom_text.h"

#endif /* LEXILOOM_H */
