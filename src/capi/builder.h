// The string builders' C interface (see lexiloom.h).
#ifndef LEXILOOM_CAPI_BUILDER_H
#define LEXILOOM_CAPI_BUILDER_H

#include <Rinternals.h>
#include <lexiloom.h>

// Declares the string-builder functions that callables.cpp publishes under their _v1 names;
// changing a signature here without its function-pointer typedef stops that table from compiling.
SEXP lexiloom_builder_new_impl();
void lexiloom_builder_append_impl(SEXP b, R_xlen_t n, const char* const* ptrs, const int* lens,
                                  const cetype_ext_t* encs);
// Takes a size_t length, whereas the array form above takes int lengths.
void lexiloom_builder_append1_impl(SEXP b, const char* p, size_t len, cetype_ext_t code);
R_xlen_t lexiloom_builder_length_impl(SEXP b);
SEXP lexiloom_builder_finish_impl(SEXP b, int kind);
void lexiloom_builder_abandon_impl(SEXP b);
const lexiloom_worker_api_t* lexiloom_worker_api_impl();
void lexiloom_builder_join_impl(SEXP b, lexiloom_worker_builder_t* w);
// The const protects the pointer array ws, not the worker builders it points to.
SEXP lexiloom_builder_join_finish_impl(SEXP b, R_xlen_t n, lexiloom_worker_builder_t* const* ws,
                                       int kind, int threads);

#endif
