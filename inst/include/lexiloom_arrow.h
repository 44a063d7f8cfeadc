/*
 * lexiloom_arrow.h: lexiloom's vectors in and out of the Arrow C Data Interface, for other
 * packages' native code. Added in lexiloom 0.2.0 (ABI version 1; the functions of
 * lexiloom.h are unchanged).
 *
 * Use it like lexiloom.h (`LinkingTo: lexiloom`, `Imports: lexiloom`); it includes
 * lexiloom.h. If your code already has the Arrow C Data Interface structs from another
 * header (Arrow, nanoarrow, ADBC), include that header first: the definitions below are
 * skipped under the usual ARROW_C_DATA_INTERFACE guard.
 *
 * Both functions run on R's main thread and report failures as R errors (a longjmp), like
 * every function of lexiloom.h.
 *
 * Out: lexiloom_to_arrow() exports any character vector into an ArrowArray and an
 * ArrowSchema that you provide. A filled charpack whose string bytes fit 32-bit offsets is
 * exported without copying its bytes: the array's offsets and data buffers point into the
 * charpack's payload, and the array keeps that payload alive until it is released. Only a
 * validity bitmap is made, and only when there is an NA.
 *
 * Release rule: an exported array or schema may be released on any thread. A release on R's
 * main thread lets go of the R objects it holds at once; a release on another thread only
 * queues them, and lexiloom lets go of them on the main thread at its next Arrow call (from
 * R or C) or at the end of the current top-level R call once the R-level bridge has been
 * used. No release ever calls R off the main thread.
 *
 * In: lexiloom_charpack_fill_arrow() fills a charpack placeholder from an ArrowArray of
 * type utf8, large_utf8, string_view, binary, large_binary or binary_view, copying the
 * bytes once, straight into the payload.
 */
#ifndef LEXILOOM_ARROW_H
#define LEXILOOM_ARROW_H

#include <stdint.h>

#include <lexiloom.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The Arrow C Data Interface, as the Arrow project defines it. */
#ifndef ARROW_C_DATA_INTERFACE
#define ARROW_C_DATA_INTERFACE

#define ARROW_FLAG_DICTIONARY_ORDERED 1
#define ARROW_FLAG_NULLABLE 2
#define ARROW_FLAG_MAP_KEYS_SORTED 4

struct ArrowSchema {
  /* Array type description */
  const char* format;
  const char* name;
  const char* metadata;
  int64_t flags;
  int64_t n_children;
  struct ArrowSchema** children;
  struct ArrowSchema* dictionary;

  /* Release callback */
  void (*release)(struct ArrowSchema*);
  /* Opaque producer-specific data */
  void* private_data;
};

struct ArrowArray {
  /* Array data description */
  int64_t length;
  int64_t null_count;
  int64_t offset;
  int64_t n_buffers;
  int64_t n_children;
  const void** buffers;
  struct ArrowArray** children;
  struct ArrowArray* dictionary;

  /* Release callback */
  void (*release)(struct ArrowArray*);
  /* Opaque producer-specific data */
  void* private_data;
};

#endif /* ARROW_C_DATA_INTERFACE */

/* ---------------------------------------------------------------------------------------
 * The C-callables, by type. Names registered under package "lexiloom" (added in 0.2.0):
 *   "lexiloom_to_arrow_v1", "lexiloom_charpack_fill_arrow_v1"
 */
typedef void (*lexiloom_to_arrow_fn)(SEXP x, const char* format, struct ArrowArray* out_array,
                                     struct ArrowSchema* out_schema);
typedef void (*lexiloom_charpack_fill_arrow_fn)(SEXP x, const struct ArrowArray* array,
                                                const struct ArrowSchema* schema);

#ifdef __cplusplus
}
#endif

#ifndef LEXILOOM_INTERNAL

#ifdef __cplusplus
#define LEXILOOM_ARROW_FN_CAST(type, f) \
  reinterpret_cast<type>(reinterpret_cast<void (*)(void)>(f))
#define LEXILOOM_ARROW_NO_FN nullptr
#else
#define LEXILOOM_ARROW_FN_CAST(type, f) ((type)(void (*)(void))(f))
#define LEXILOOM_ARROW_NO_FN NULL
#endif

/* Binds through lexiloom.h's loader, which loads lexiloom's namespace first when needed. */
#define LEXILOOM_ARROW_BIND(type, name)    \
  static type fn = LEXILOOM_ARROW_NO_FN; \
  if (fn == LEXILOOM_ARROW_NO_FN) fn = LEXILOOM_ARROW_FN_CAST(type, lexiloom_bind_callable(name))

/* Exports the character vector x into *out_array and *out_schema, which must not hold a
 * live value (their release must be NULL, or they are uninitialised memory of yours).
 *
 * format: NULL or "" to choose utf8 ("u"), or large_utf8 ("U") when the string bytes do not
 * fit 32-bit offsets; or exactly one of "u", "U", "z" (binary), "Z" (large_binary).
 * Encodings: for "u" and "U", UTF-8 and ASCII elements (and native ones in a UTF-8 session)
 * are exported as they are and Latin-1 or other native elements are translated to UTF-8;
 * an element marked as bytes is an R error. "z" and "Z" export every element's stored
 * bytes unchanged, whatever its encoding. NA elements become nulls.
 *
 * On success both structs are yours: call out_array->release(out_array) and
 * out_schema->release(out_schema) when done, from any thread (see the release rule above).
 * The array holds no reference to x itself: x may be changed or collected meanwhile.
 * On an R error nothing has been written to either struct. */
static inline void lexiloom_to_arrow(SEXP x, const char* format, struct ArrowArray* out_array,
                                     struct ArrowSchema* out_schema) {
  LEXILOOM_ARROW_BIND(lexiloom_to_arrow_fn, "lexiloom_to_arrow_v1");
  fn(x, format, out_array, out_schema);
}

/* Fills placeholder x from array (interpreted by schema). The two structs stay yours: they
 * are only read during the call and neither is released or moved; release them yourself
 * afterwards (right after the call is fine: the payload holds copies of the bytes).
 *
 * Nulls become NA. utf8, large_utf8 and string_view elements become ASCII (254) or UTF-8
 * (1) by their bytes; binary, large_binary and binary_view elements become bytes (3).
 * R errors, all raised before anything is stored, so x stays unfilled: x not an unfilled
 * charpack; an unsupported format or a malformed array; an element that is not valid UTF-8
 * in a UTF-8 type, that contains a zero byte, or that is longer than R's string limit; a
 * payload beyond R's raw vector size. Element indices in messages are given 0-based and
 * 1-based. Keep x protected: the fill allocates. */
static inline void lexiloom_charpack_fill_arrow(SEXP x, const struct ArrowArray* array,
                                                const struct ArrowSchema* schema) {
  LEXILOOM_ARROW_BIND(lexiloom_charpack_fill_arrow_fn, "lexiloom_charpack_fill_arrow_v1");
  fn(x, array, schema);
}

#undef LEXILOOM_ARROW_BIND
#undef LEXILOOM_ARROW_FN_CAST
#undef LEXILOOM_ARROW_NO_FN

#endif /* LEXILOOM_INTERNAL */

#endif /* LEXILOOM_ARROW_H */
