// The load entry point: routine table, the two ALTREP classes and their methods, the
// load-time objects and C-callables, and the readers of the own classes.
//
// Nothing is undone at unload: live charvecs carry finalizers that point into this
// library, so the package never unloads it while R runs.
#include <Rinternals.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Altrep.h>
#include <R_ext/Visibility.h>

#include "arrow/arrow.h"
#include "capi/capi.h"
#include "charpack/charpack.h"
#include "charvec/charvec.h"
#include "charvec/pressure.h"
#include "frame/dl_func.h"
#include "frame/load_objects.h"
#include "frame/threads.h"
#include "twins/hash_calls.h"
#include "twins/twins.h"
#include "twins/make.h"
#include "twins/sub.h"
#include "views/views.h"

namespace {

// Pairs a routine's name, as R sees it, with its address and argument count:
// CALLDEF(C_charvec_assign, 3) becomes {"C_charvec_assign", as_dl_func(&C_charvec_assign), 3}. The
// cast erases the function's type, so the compiler cannot compare n with the real parameter list;
// change both together, since .Call checks its arguments against n alone.
#define CALLDEF(name, n) {#name, lexiloom::as_dl_func(&name), n}

// The row of nulls at the end must stay last: R_registerRoutines gets no length and reads rows
// until it meets a null name.
const R_CallMethodDef call_routines[] = {
    CALLDEF(C_as_charvec, 1),
    CALLDEF(C_charvec_alloc, 1),
    CALLDEF(C_is_charvec, 1),
    CALLDEF(C_lexiloom_materialize, 1),
    CALLDEF(C_charvec_stats, 1),
    CALLDEF(C_charvec_assign, 3),
    CALLDEF(C_charvec_compact, 1),
    CALLDEF(C_lexiloom_classes, 0),
    CALLDEF(C_lexiloom_info, 1),
    CALLDEF(C_unregister_charvec, 0),
    CALLDEF(C_register_charvec, 0),
    CALLDEF(C_charpack_placeholder, 0),
    CALLDEF(C_charpack_fill_from, 4),
    CALLDEF(C_charpack_fill_materialized_na, 2),
    CALLDEF(C_is_charpack, 1),
    CALLDEF(C_charpack_state, 1),
    CALLDEF(C_charpack_data1, 1),
    CALLDEF(C_charpack_serialized_state, 1),
    CALLDEF(C_charpack_from_state, 1),
    CALLDEF(C_unregister_charpack, 0),
    CALLDEF(C_register_charpack, 0),
    CALLDEF(C_lexiloom_to_arrow, 5),
    CALLDEF(C_lexiloom_from_arrow, 3),
    CALLDEF(C_arrow_drain_releases, 0),
    CALLDEF(C_arrow_pending_releases, 0),
    CALLDEF(C_lexiloom_memory, 0),
    CALLDEF(C_lexiloom_memory_at_top_level, 0),
    CALLDEF(C_lexiloom_release_memory, 0),
    CALLDEF(C_lexiloom_cores, 0),
    // Base twins.
    CALLDEF(C_ll_is_na, 2),
    CALLDEF(C_ll_nzchar, 3),
    CALLDEF(C_ll_nchar, 5),
    CALLDEF(C_ll_affix, 4),
    CALLDEF(C_ll_grepl, 7),
    CALLDEF(C_ll_text_summary, 2),
    CALLDEF(C_ll_latin1_unmapped, 2),
    // Hashing and ordering twins.
    CALLDEF(C_ll_match, 5),
    CALLDEF(C_ll_duplicated, 4),
    CALLDEF(C_ll_unique_positions, 4),
    CALLDEF(C_ll_any_duplicated, 4),
    CALLDEF(C_ll_order, 5),
    CALLDEF(C_ll_sort, 5),
    CALLDEF(C_ll_subset, 3),
    CALLDEF(C_ll_strings_at, 2),
    CALLDEF(C_ll_groups, 2),
    CALLDEF(C_ll_match_groups, 4),
    CALLDEF(C_ll_tabulate, 3),
    // Base twins that make strings.
    CALLDEF(C_ll_case, 4),
    CALLDEF(C_ll_substr, 5),
    CALLDEF(C_ll_trimws, 5),
    CALLDEF(C_ll_paste, 5),
    CALLDEF(C_ll_sub, 6),
    CALLDEF(C_ll_strtrim, 5),
    CALLDEF(C_ll_strtrim_widths, 0),
    {nullptr, nullptr, 0}};

#undef CALLDEF

void init_charvec_class(DllInfo* dll) {
  namespace cv = lexiloom::charvec_altrep;
  // Serialized objects record the class by these two strings, and R finds the Unserialize method
  // through them, so renaming either would cut off data saved earlier.
  R_altrep_class_t cls = R_make_altstring_class("charvec", "lexiloom", dll);
  // The handle is kept because R_new_altrep and R_altrep_inherits need it to make or recognise
  // objects of the class.
  cv::class_t = cls;
  R_set_altrep_Serialized_state_method(cls, cv::Serialized_state);
  R_set_altrep_Unserialize_method(cls, cv::Unserialize);
  R_set_altrep_Duplicate_method(cls, cv::Duplicate);
  R_set_altrep_Length_method(cls, cv::Length);
  R_set_altrep_Inspect_method(cls, cv::Inspect);
  // R calls Dataptr when it must have a pointer, whereas Dataptr_or_null may answer null, which
  // sends the caller to element access instead.
  R_set_altvec_Dataptr_method(cls, cv::Dataptr);
  R_set_altvec_Dataptr_or_null_method(cls, cv::Dataptr_or_null);
  // R has no working default for an ALTSTRING's Elt, Set_elt or Length: without these setters the
  // first such access raises an R error.
  R_set_altstring_Elt_method(cls, cv::string_Elt);
  R_set_altstring_Set_elt_method(cls, cv::string_Set_elt);
  R_set_altstring_No_NA_method(cls, cv::no_NA);
  R_set_altvec_Extract_subset_method(cls, cv::Extract_subset);
}

// Sets the same eleven methods as init_charvec_class, from the charpack namespace. The order of
// the setters does not matter, but each must follow the creation of cls.
void init_charpack_class(DllInfo* dll) {
  namespace cp = lexiloom::charpack_altrep;
  R_altrep_class_t cls = R_make_altstring_class("charpack", "lexiloom", dll);
  cp::class_t = cls;
  R_set_altrep_Duplicate_method(cls, cp::Duplicate);
  R_set_altrep_Length_method(cls, cp::Length);
  R_set_altrep_Inspect_method(cls, cp::Inspect);
  R_set_altrep_Serialized_state_method(cls, cp::Serialized_state);
  R_set_altrep_Unserialize_method(cls, cp::Unserialize);
  R_set_altvec_Dataptr_method(cls, cp::Dataptr);
  R_set_altvec_Dataptr_or_null_method(cls, cp::Dataptr_or_null);
  R_set_altvec_Extract_subset_method(cls, cp::Extract_subset);
  R_set_altstring_Elt_method(cls, cp::Elt);
  R_set_altstring_Set_elt_method(cls, cp::Set_elt);
  R_set_altstring_No_NA_method(cls, cp::No_NA);
}

}  // namespace

// The one exported symbol of the library (everything else is compiled hidden).
extern "C" attribute_visible void R_init_lexiloom(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, call_routines, nullptr, nullptr);
  // Stops R from searching the library's symbols by name, so a routine left out of call_routines
  // cannot be reached through .Call.
  R_useDynamicSymbols(dll, FALSE);
  // Makes .Call refuse routine names given as strings; R code must use the native symbol objects
  // created from the registration.
  R_forceSymbols(dll, TRUE);
  init_charvec_class(dll);
  init_charpack_class(dll);
  // Until this has run, native_utf8_probe is null, so nothing that reaches
  // lexiloom_native_is_utf8_impl may be called earlier.
  lexiloom_registry_init(dll);
  C_register_charpack();
  C_register_charvec();
}
