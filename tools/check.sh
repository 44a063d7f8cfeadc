#!/usr/bin/env bash
# R CMD build + R CMD check --no-manual; fails on any ERROR or WARNING.
# LEXILOOM_CHECK_TESTS=1 also runs the test suite inside the check.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/.check
rm -rf "$out" && mkdir -p "$out"
cd "$out"
R CMD build --no-build-vignettes "$root" >build.log 2>&1 || { cat build.log; exit 1; }
tarball=$(ls lexiloom_*.tar.gz)
extra=(--no-manual)
[ "${LEXILOOM_CHECK_TESTS:-0}" = 1 ] || extra+=(--no-tests)
_R_CHECK_FORCE_SUGGESTS_=false R CMD check "${extra[@]}" "$tarball" >check.log 2>&1
status=$?
grep -E "^Status:|WARNING|ERROR|NOTE" check.log | sed 's/^/R CMD check: /'
if [ $status -ne 0 ] || grep -qE "^Status:.*(ERROR|WARNING)" check.log; then
  cat check.log | tail -40
  exit 1
fi
exit 0
