// The charpack ALTREP class: a character vector filled once into one immutable raw payload.
//
// Slots, by state (read data2 first):
//   unfilled       data1 = R NULL                          data2 = R NULL       length 0
//   filled         data1 = the payload (ordinary raw)      data2 = R NULL       length n
//   materialized   data1 = R NULL                          data2 = character vector
//
// Payload: 8 + n*(w+1) + T bytes, native byte order:
//   [0, 8)            header: bits 0..62 = n, bit 63 = wide (w = 8) else narrow (w = 4)
//   [8, 8 + n*w)      end offsets, cumulative string bytes after element i
//   [.., + n)         one cetype_ext_t code per element (255 = NA, zero length)
//   [8 + n*(w+1), ..) the string bytes, concatenated in element order
// A stored payload is never written again; duplicates share it.
#ifndef LEXILOOM_CHARPACK_CHARPACK_H
#define LEXILOOM_CHARPACK_CHARPACK_H

#include <Rinternals.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Altrep.h>
#include <lexiloom.h>

#include <cstdint>

#include "views/own_reader.h"

namespace lexiloom {
namespace charpack_altrep {

extern R_altrep_class_t class_t;

// Slot accessors.
inline SEXP payload_of(SEXP x) { return R_altrep_data1(x); }
inline SEXP materialized_of(SEXP x) { return R_altrep_data2(x); }

// Slot setters.
inline void set_payload(SEXP x, SEXP payload) { R_set_altrep_data1(x, payload); }
inline void set_materialized(SEXP x, SEXP vector) { R_set_altrep_data2(x, vector); }

R_xlen_t Length(SEXP x);
SEXP Elt(SEXP x, R_xlen_t i);
void Set_elt(SEXP x, R_xlen_t i, SEXP v);
void* Dataptr(SEXP x, Rboolean writeable);
const void* Dataptr_or_null(SEXP x);
int No_NA(SEXP x);
Rboolean Inspect(SEXP x, int pre, int deep, int pvec, void (*subtree)(SEXP, int, int, int));
SEXP Duplicate(SEXP x, Rboolean deep);
SEXP Extract_subset(SEXP x, SEXP indx, SEXP call);
// Whether subset_on_threads() copies x's subsets (given integer positions).
bool can_subset_on_threads(SEXP x);
// x[indx] made on up to `threads` threads, for a filled charpack without attributes and
// integer positions; R_NilValue for anything else (the caller then subsets with `[`).
// `lengths`, when not null, holds the byte length of each selected element (0 for NA), as
// a sort that has just read them knows them; it is not read when indx is 1, ..., n.
SEXP subset_on_threads(SEXP x, SEXP indx, int threads, const int* lengths = nullptr);
SEXP Serialized_state(SEXP x);
SEXP Unserialize(SEXP info, SEXP state);

// An ordinary character vector (new, unprotected) made from a payload.
SEXP strings(SEXP payload);
// Materializes a filled or unfilled charpack exactly as Dataptr does; returns data2.
SEXP materialize(SEXP x);

// Reader operations over the payload bytes (the reader state is RAW(payload)).
LEXILOOM_DECLARE_OWN_READER;
// The codes of every element of a reader state, as one array read in place (the range
// operation copies from it).
const cetype_ext_t* reader_code_array(void* state);

}  // namespace charpack_altrep
}  // namespace lexiloom

// C interface.
SEXP lexiloom_charpack_placeholder_impl();
int lexiloom_is_charpack_impl(SEXP x);
void lexiloom_charpack_fill_views_impl(SEXP x, R_xlen_t n, const char* const* ptrs,
                                       const int* lens, const cetype_ext_t* encs);
void lexiloom_charpack_fill_slices_impl(SEXP x, R_xlen_t n, const int* lens,
                                        const cetype_ext_t* encs, R_xlen_t n_slices,
                                        const void* const* slice_ptrs,
                                        const uint64_t* slice_sizes);
SEXP lexiloom_charpack_fill_materialized_na_impl(SEXP x, R_xlen_t n);

// .Call routines.
SEXP C_charpack_placeholder();
SEXP C_charpack_fill_from(SEXP x, SEXP strings, SEXP n_slices, SEXP force_wide);
SEXP C_charpack_fill_materialized_na(SEXP x, SEXP n);
SEXP C_is_charpack(SEXP x);
SEXP C_charpack_state(SEXP x);
SEXP C_charpack_data1(SEXP x);
SEXP C_charpack_serialized_state(SEXP x);
SEXP C_charpack_from_state(SEXP state);
SEXP C_register_charpack();
SEXP C_unregister_charpack();

#endif
