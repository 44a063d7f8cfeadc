/* A client of lexiloom's Arrow C interface, the way a package's native code (a database
 * driver, a file reader) would use it: it exports vectors into Arrow structs of its own,
 * fills charpacks from Arrow structs, and releases arrays on threads of its own. */
#include <pthread.h>
#include <stdint.h>
#include <string.h>

#include <lexiloom_arrow.h>

/* One exported vector held by the client, as a driver would hold a batch it was given. */
static struct ArrowArray held_array;
static struct ArrowSchema held_schema;

static const char* format_arg(SEXP format) {
  return format == R_NilValue ? NULL : CHAR(STRING_ELT(format, 0));
}

/* Exports x into the client's own structs (replacing what they held). Returns
 * list(length, null_count, format, n_buffers). */
SEXP arrow_client_export(SEXP x, SEXP format) {
  if (held_array.release != NULL) held_array.release(&held_array);
  if (held_schema.release != NULL) held_schema.release(&held_schema);
  lexiloom_to_arrow(x, format_arg(format), &held_array, &held_schema);
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 4));
  SET_VECTOR_ELT(out, 0, Rf_ScalarReal((double)held_array.length));
  SET_VECTOR_ELT(out, 1, Rf_ScalarReal((double)held_array.null_count));
  SET_VECTOR_ELT(out, 2, Rf_mkString(held_schema.format));
  SET_VECTOR_ELT(out, 3, Rf_ScalarReal((double)held_array.n_buffers));
  UNPROTECT(1);
  return out;
}

/* A new charpack filled from the held structs (which stay held). */
SEXP arrow_client_fill_from_held(void) {
  SEXP x = PROTECT(lexiloom_charpack_placeholder());
  lexiloom_charpack_fill_arrow(x, &held_array, &held_schema);
  UNPROTECT(1);
  return x;
}

/* Fills placeholder x from a nanoarrow array and schema (external pointers). */
SEXP arrow_client_fill(SEXP x, SEXP array, SEXP schema) {
  lexiloom_charpack_fill_arrow(x, (const struct ArrowArray*)R_ExternalPtrAddr(array),
                               (const struct ArrowSchema*)R_ExternalPtrAddr(schema));
  return x;
}

/* Fills with a NULL array or schema. */
SEXP arrow_client_fill_null(SEXP x, SEXP which) {
  struct ArrowSchema schema = held_schema;
  if (Rf_asInteger(which) == 0) {
    lexiloom_charpack_fill_arrow(x, NULL, &schema);
  } else {
    lexiloom_charpack_fill_arrow(x, &held_array, NULL);
  }
  return x;
}

/* For each of the held array's buffers: does it point into the raw vector's bytes? */
SEXP arrow_client_points_into(SEXP array_xptr, SEXP raw) {
  const struct ArrowArray* array =
      array_xptr == R_NilValue ? &held_array : (const struct ArrowArray*)R_ExternalPtrAddr(array_xptr);
  const unsigned char* lo = RAW(raw);
  const unsigned char* hi = lo + XLENGTH(raw);
  SEXP out = PROTECT(Rf_allocVector(LGLSXP, array->n_buffers));
  for (int64_t i = 0; i < array->n_buffers; ++i) {
    const unsigned char* p = (const unsigned char*)array->buffers[i];
    LOGICAL(out)[i] = p != NULL && p >= lo && p < hi;
  }
  UNPROTECT(1);
  return out;
}

static void* release_array_thread(void* arg) {
  struct ArrowArray* array = (struct ArrowArray*)arg;
  array->release(array);
  return NULL;
}

static void* release_schema_thread(void* arg) {
  struct ArrowSchema* schema = (struct ArrowSchema*)arg;
  schema->release(schema);
  return NULL;
}

static int release_on_thread(struct ArrowArray* array, struct ArrowSchema* schema) {
  pthread_t t;
  if (pthread_create(&t, NULL, release_array_thread, array) != 0) return 0;
  pthread_join(t, NULL);
  if (schema != NULL && schema->release != NULL) {
    if (pthread_create(&t, NULL, release_schema_thread, schema) != 0) return 0;
    pthread_join(t, NULL);
  }
  return array->release == NULL;
}

/* Moves the array out of a nanoarrow external pointer (as the C Data Interface moves a
 * value: the source is marked released) and releases it on a thread of its own. */
SEXP arrow_client_release_moved_on_thread(SEXP array_xptr) {
  struct ArrowArray* source = (struct ArrowArray*)R_ExternalPtrAddr(array_xptr);
  struct ArrowArray moved = *source;
  source->release = NULL;
  return Rf_ScalarLogical(release_on_thread(&moved, NULL));
}

/* Releases the held structs on a thread of the client's. */
SEXP arrow_client_release_held_on_thread(void) {
  return Rf_ScalarLogical(release_on_thread(&held_array, &held_schema));
}

/* Releases the held structs here, on R's main thread. */
SEXP arrow_client_release_held(void) {
  if (held_array.release != NULL) held_array.release(&held_array);
  if (held_schema.release != NULL) held_schema.release(&held_schema);
  return R_NilValue;
}
