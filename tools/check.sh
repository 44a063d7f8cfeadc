#!/usr/bin/env bash
# R CMD build (vignettes included), then R CMD check --as-cran --no-manual; fails on any
# ERROR, WARNING or NOTE.
# LEXILOOM_CHECK_TESTS=1 also runs the test suite inside the check.
# The machine reaches no CRAN index and no time server: the checks that need them are
# turned off (see tools/check-env.sh).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/.check
rm -rf "$out" && mkdir -p "$out"
cd "$out"
# R CMD build installs the package to build the vignettes, compiling in the tree it is
# given: a copy, so that the working tree's src/ stays clean for concurrent builds.
mkdir lexiloom
(cd "$root" && tar --exclude=.git --exclude='*.o' --exclude='*.so' --exclude=.lib --exclude=.check \
  --exclude=.check-current -cf - .) | tar -xf - -C lexiloom
R CMD build lexiloom >build.log 2>&1 || { cat build.log; exit 1; }
rm -rf lexiloom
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
