// The readers of the library's own two ALTREP classes, declared and registered once for
// both.
//
// Each class's reader_init and eight operations are declared with exactly the function
// types of the public header's typedefs, and registered with no state hook and with the
// flags persistent_views and concurrent_access (both classes' operations only read memory
// that nothing changes while a reader is in use).
#ifndef LEXILOOM_VIEWS_OWN_READER_H
#define LEXILOOM_VIEWS_OWN_READER_H

#include <Rinternals.h>
// After Rinternals.h, which it needs.
#include <R_ext/Altrep.h>
#include <lexiloom.h>

#include <type_traits>

namespace lexiloom {
namespace views {

// The function type behind each of the header's function-pointer typedefs.
template <class Pointer>
using function_of = typename std::remove_pointer<Pointer>::type;

using ReaderInit = function_of<lexiloom_reader_init_fn>;
using StrviewsIndex = function_of<lexiloom_strviews_index_fn>;
using StrviewsRange = function_of<lexiloom_strviews_range_fn>;
using ByteviewsIndex = function_of<lexiloom_byteviews_index_fn>;
using ByteviewsRange = function_of<lexiloom_byteviews_range_fn>;
using LengthsIndex = function_of<lexiloom_lengths_index_fn>;
using LengthsRange = function_of<lexiloom_lengths_range_fn>;
using EncodingsIndex = function_of<lexiloom_encodings_index_fn>;
using EncodingsRange = function_of<lexiloom_encodings_range_fn>;

// The one function that `fn` names. A definition whose signature drifted from its
// declaration would be a second overload of the name, and then nothing can be deduced
// here: the build stops instead of registering a declared function that has no body.
template <class Fn>
constexpr Fn* only_function(Fn* fn) {
  return fn;
}

// The three registration records of one class.
struct OwnReader {
  lexiloom_reader_hooks_t hooks;
  lexiloom_reader_range_ops_t range;
  lexiloom_reader_index_ops_t index;
};

// The bodies of the classes' .Call routines C_register_<class> and C_unregister_<class>:
// register (an R error when the class is registered already) or unregister the reader of
// an own class, and return R NULL.
SEXP register_own_reader(R_altrep_class_t cls, const OwnReader& reader);
SEXP unregister_own_reader(R_altrep_class_t cls);

}  // namespace views
}  // namespace lexiloom

// clang-format off

// Declares reader_init and the eight reader operations in the enclosing namespace (a
// class's scope, charvec_altrep or charpack_altrep).
#define LEXILOOM_DECLARE_OWN_READER                         \
  ::lexiloom::views::ReaderInit reader_init;                \
  ::lexiloom::views::StrviewsIndex reader_strviews_index;   \
  ::lexiloom::views::StrviewsRange reader_strviews_range;   \
  ::lexiloom::views::ByteviewsIndex reader_byteviews_index; \
  ::lexiloom::views::ByteviewsRange reader_byteviews_range; \
  ::lexiloom::views::LengthsIndex reader_lengths_index;     \
  ::lexiloom::views::LengthsRange reader_lengths_range;     \
  ::lexiloom::views::EncodingsIndex reader_encodings_index; \
  ::lexiloom::views::EncodingsRange reader_encodings_range

// The registration records of the reader that LEXILOOM_DECLARE_OWN_READER declared in
// the class scope `scope`.
#define LEXILOOM_OWN_READER(scope)                                                       \
  ::lexiloom::views::OwnReader{                                                          \
      {::lexiloom::views::only_function(scope::reader_init), nullptr},                   \
      {::lexiloom::views::only_function(scope::reader_strviews_range),                   \
       ::lexiloom::views::only_function(scope::reader_byteviews_range),                  \
       ::lexiloom::views::only_function(scope::reader_lengths_range),                    \
       ::lexiloom::views::only_function(scope::reader_encodings_range)},                 \
      {::lexiloom::views::only_function(scope::reader_strviews_index),                   \
       ::lexiloom::views::only_function(scope::reader_byteviews_index),                  \
       ::lexiloom::views::only_function(scope::reader_lengths_index),                    \
       ::lexiloom::views::only_function(scope::reader_encodings_index)}}

// clang-format on

#endif
