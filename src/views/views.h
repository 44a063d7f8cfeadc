// The reader registry, resolve and introspection.
#ifndef LEXILOOM_VIEWS_VIEWS_H
#define LEXILOOM_VIEWS_VIEWS_H

#include <Rinternals.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Altrep.h>
#include <lexiloom.h>

// Registry (copies the records; errors are R errors).
void lexiloom_register_altrep(R_altrep_class_t cls, const lexiloom_reader_hooks_t* hooks,
                              const lexiloom_reader_range_ops_t* range_ops,
                              const lexiloom_reader_index_ops_t* index_ops,
                              lexiloom_reader_flags_t flags);
void lexiloom_unregister_altrep(R_altrep_class_t cls);

// Resolve and introspection.
lexiloom_reader_t lexiloom_resolve(SEXP x);
lexiloom_sexp_info_t lexiloom_get_sexp_info(SEXP x);

// .Call routines.
SEXP C_lexiloom_info(SEXP x);
SEXP C_lexiloom_classes();

#endif
