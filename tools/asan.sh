#!/usr/bin/env bash
# The sanitizer build: lexiloom compiled with AddressSanitizer and UndefinedBehaviorSanitizer
# into its own library, used by an ordinary (unsanitized) R with the sanitizer runtime
# preloaded.
#
# Usage: tools/asan.sh [test [filter] | build | run COMMAND...]
#   test     build, then run the whole test suite (or the files matching `filter`) under
#            the sanitizers; fails on any test failure or sanitizer report (the default)
#   build    install the sanitized package into $LEXILOOM_ASAN_DIR/lib and print that path
#   run      run COMMAND with the sanitizer environment (R_LIBS, LD_PRELOAD, options), for
#            example `tools/asan.sh run Rscript tools/fuzz.R`
#
# Runtime settings: leak detection is off (R itself keeps memory until exit), a failed
# malloc returns NULL so that R reports its own "cannot allocate" error, and the first
# report of either sanitizer stops the process. Test clients compiled during the run are
# not instrumented; they run inside the sanitized process. The tests see
# LEXILOOM_SANITIZER=1 and skip the few checks the sanitizer runtime cannot take part in
# (a failed operator new aborts under it instead of throwing; its shadow memory does not
# fit under an address-space limit).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# One build folder per work tree, so that several checkouts can build at once.
name=asan-$(basename "$root")
work=${LEXILOOM_ASAN_DIR:-/tmp/lexiloom-$name}
mode=${1:-test}
[ $# -gt 0 ] && shift

tool=asan
source "$root/tools/sanitizer-build.sh"
runtime=$(sanitizer_runtime libasan.so)

build() { sanitizer_build address,undefined __asan_report_; }

run() {
  R_LIBS="$work/lib${R_LIBS:+:$R_LIBS}" \
  LD_PRELOAD="$runtime" \
  ASAN_OPTIONS="detect_leaks=0:allocator_may_return_null=1:halt_on_error=1:print_summary=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}" \
  LEXILOOM_SANITIZER=1 \
  "$@"
}

case "$mode" in
  build)
    build
    ;;
  run)
    run "$@"
    ;;
  test)
    build >/dev/null
    log="$work/tests.log"
    cd "$root"
    status=0
    run Rscript tools/run-tests.R tests/testthat "${1:-}" 2>&1 | tee "$log" || status=$?
    if grep -qE "ERROR: AddressSanitizer|runtime error:|SUMMARY: (Address|UndefinedBehavior)Sanitizer" "$log"; then
      echo "asan: sanitizer reports in $log" >&2
      exit 1
    fi
    exit $status
    ;;
  *)
    echo "usage: tools/asan.sh [test [filter] | build | run COMMAND...]" >&2
    exit 2
    ;;
esac
