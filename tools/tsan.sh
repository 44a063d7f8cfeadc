#!/usr/bin/env bash
# The thread sanitizer build: lexiloom compiled with ThreadSanitizer into its own library,
# used by an ordinary R with the sanitizer runtime preloaded, to find data races between
# the worker threads of the twins, the worker builders and the readers.
#
# Usage: tools/tsan.sh [test [filter] | build]
#   test     build, then run the test files matching `filter` (by default the ones whose
#            code runs on several threads) and the twins' differential tables in this
#            process, on 2 and 3 threads; fails on any test failure or race report
#   build    install the sanitized package into $LEXILOOM_TSAN_DIR/lib and print that path
#
# The runtime needs two things of the process. It maps its shadow memory at fixed addresses,
# which address-space randomization can take first: the process runs under `setarch -R`.
# And it is preloaded into R's binary itself, not through R's shell front end (a shell does
# not start under it). Child processes that tests start (Rscript, the compiler) run without
# it and with the ordinary library in .lib.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
name=tsan-$(basename "$root")
work=${LEXILOOM_TSAN_DIR:-/tmp/lexiloom-$name}
mode=${1:-test}
[ $# -gt 0 ] && shift

tool=tsan
source "$root/tools/sanitizer-build.sh"
runtime=$(sanitizer_runtime libtsan.so)

build() { sanitizer_build thread __tsan_read; }

# Runs R's binary on an R script under the runtime. The lines before the script load the
# sanitized lexiloom, then make the process's children ordinary: no runtime, and library
# paths (which tests hand to their children) without the sanitized build.
run_r() {
  local script=$1
  shift
  local wrapped="$work/$(basename "$script")"
  cat >"$wrapped" <<EOF
Sys.unsetenv("LD_PRELOAD")
Sys.setenv(R_LIBS = "$root/.lib")
invisible(loadNamespace("lexiloom"))
.libPaths(setdiff(.libPaths(), normalizePath("$work/lib")))
source("$root/$script")
EOF
  # What R's front end would have set: its directories, library path and site libraries.
  local r_env r_home
  mapfile -t r_env < <(Rscript -e 'for (v in c("R_HOME", "R_INCLUDE_DIR", "R_SHARE_DIR",
    "R_DOC_DIR", "LD_LIBRARY_PATH", "R_LIBS_SITE", "R_LIBS_USER"))
    cat(v, "=", Sys.getenv(v), "\n", sep = "")')
  r_home=$(R RHOME)
  env "${r_env[@]}" R_LIBS="$work/lib:$root/.lib" \
    TSAN_OPTIONS="report_signal_unsafe=0 halt_on_error=0 exitcode=66${TSAN_OPTIONS:+ $TSAN_OPTIONS}" \
    setarch "$(uname -m)" -R env LD_PRELOAD="$runtime" \
    "$r_home/bin/exec/R" --vanilla --no-echo -f "$wrapped" --args "$@"
}

case "$mode" in
  build)
    build
    ;;
  test)
    build >/dev/null
    cd "$root"
    filter=${1:-twins-threads|twins-hash|twins-make|worker-builders|cpp-layer|views-concurrency}
    log="$work/tests.log"
    status=0
    run_r tools/run-tests.R tests/testthat "$filter" 2>&1 | tee "$log" || status=$?
    for threads in 2 3; do
      LEXILOOM_THREADS=$threads run_r tools/twins-inprocess.R 2>&1 | tee -a "$log" || status=1
    done
    if grep -q "WARNING: ThreadSanitizer" "$log"; then
      echo "tsan: race reports in $log" >&2
      exit 1
    fi
    exit $status
    ;;
  *)
    echo "usage: tools/tsan.sh [test [filter] | build]" >&2
    exit 2
    ;;
esac
