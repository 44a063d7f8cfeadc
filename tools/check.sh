#!/usr/bin/env bash
# R CMD build + R CMD check --as-cran --no-manual; fails on any ERROR, WARNING or NOTE.
# LEXILOOM_CHECK_TESTS=1 also runs the test suite inside the check.
# The machine reaches no CRAN index and no time server: the checks that need them are
# turned off (see tools/check-env.sh).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/.check
rm -rf "$out" && mkdir -p "$out"
cd "$out"
R CMD build --no-build-vignettes "$root" >build.log 2>&1 || { cat build.log; exit 1; }
tarball=$(ls lexiloom_*.tar.gz)
extra=(--as-cran --no-manual)
[ "${LEXILOOM_CHECK_TESTS:-0}" = 1 ] || extra+=(--no-tests)
# shellcheck source=tools/check-env.sh
. "$root/tools/check-env.sh"
_R_CHECK_FORCE_SUGGESTS_=false R CMD check "${extra[@]}" "$tarball" >check.log 2>&1
status=$?
grep -E "^Status:|WARNING|ERROR|NOTE" check.log | sed 's/^/R CMD check: /'
if [ $status -ne 0 ] || ! grep -qE "^Status: OK" check.log; then
  tail -40 check.log
  exit 1
fi
exit 0
