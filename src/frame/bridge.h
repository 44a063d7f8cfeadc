// The error bridge: C++ failures become R errors without an exception or a destructor
// ever meeting R's longjmp.
//
// The body runs inside a catch region. A failure's text is copied into a plain 512-byte
// stack buffer inside the catch clause; the clause closes (destroying the exception) and
// only then is Rf_error called. Bodies must therefore not keep C++ objects with
// destructors alive across R calls that can raise an R error.
#ifndef LEXILOOM_FRAME_BRIDGE_H
#define LEXILOOM_FRAME_BRIDGE_H

#include <Rinternals.h>

#include <cstdio>
#include <exception>

namespace lexiloom {
namespace detail {

constexpr std::size_t kMessageBufferSize = 512;
using MessageBuffer = char[kMessageBufferSize];

// Runs body(); returns true when it completed, false when it threw, with the failure's
// text (at most 511 bytes) in `message`.
template <class Body>
bool run_catching(MessageBuffer& message, Body&& body) {
  try {
    body();
    return true;
  } catch (const std::exception& e) {
    std::snprintf(message, kMessageBufferSize, "%s", e.what());
  } catch (...) {
    std::snprintf(message, kMessageBufferSize, "%s", "unknown C++ exception");
  }
  return false;
}

}  // namespace detail
}  // namespace lexiloom

// Runs `body` (a callable returning SEXP) under the bridge; a failure becomes the R error
// "lexiloom <label>: <message>".
template <class Body>
SEXP lexiloom_sexp_guard(const char* label, Body&& body) {
  lexiloom::detail::MessageBuffer message;
  SEXP result = R_NilValue;
  if (lexiloom::detail::run_catching(message, [&] { result = body(); })) return result;
  Rf_error("lexiloom %s: %s", label, message);
}

// The same bridge for bodies without a result, with a fixed message prefix in place of
// "lexiloom <label>": a failure becomes the R error "<prefix>: <message>".
template <class Body>
void lexiloom_guard_prefixed(const char* prefix, Body&& body) {
  lexiloom::detail::MessageBuffer message;
  if (lexiloom::detail::run_catching(message, body)) return;
  Rf_error("%s: %s", prefix, message);
}

#endif
