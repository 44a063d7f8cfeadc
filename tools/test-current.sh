#!/usr/bin/env bash
# `make test-current`: R CMD check --as-cran --no-manual of the working tree, tests
# included, on the current R release in the chroot of tools/r-current.sh (made on first
# use, about three minutes). The tarball is built there too, by that R. Prints the check's
# findings and ends with "N passed, M failed" (", K skipped"), counting test blocks as
# tools/run-tests.R does; a check that does not end "Status: OK" is one more failure.
set -uo pipefail
# One block that bash reads whole before running it, so that a change to this file during
# the run (a checkout, a merge) cannot affect it.
{
  root=$(cd "$(dirname "$0")/.." && pwd)
  cd "$root"
  out=.check-current
  if ! bash tools/r-current.sh ensure; then
    echo "0 passed, 1 failed"
    exit 1
  fi
  rm -rf "$out" && mkdir -p "$out"
  # The package sources let the tests that compile against internal headers run here too.
  bash tools/r-current.sh run "$root" sh -c '
    cd .check-current || exit 1
    R --version | head -1 >r-version.txt
    R CMD build /lexiloom >build.log 2>&1 || { cat build.log; exit 1; }
    . /lexiloom/tools/check-env.sh
    LEXILOOM_TEST_COUNTS=/lexiloom/.check-current/counts LEXILOOM_SRC_DIR=/lexiloom/src \
      R CMD check --as-cran --no-manual lexiloom_*.tar.gz >check.log 2>&1
  '
  status=$?
  r_version=$(cat "$out/r-version.txt" 2>/dev/null || echo "R (unknown version)")
  check_ok=0
  if [ -f "$out/check.log" ]; then
    grep -E "^Status:|WARNING|ERROR|NOTE" "$out/check.log" | sed "s/^/R CMD check on $r_version: /"
    [ $status -eq 0 ] && grep -qE "^Status: OK" "$out/check.log" && check_ok=1
  fi
  if [ $check_ok = 0 ]; then
    [ -f "$out/check.log" ] && tail -40 "$out/check.log"
    fail_log=$(ls "$out"/lexiloom.Rcheck/tests/testthat.Rout.fail 2>/dev/null)
    [ -n "$fail_log" ] && tail -60 "$fail_log"
  fi
  passed=0 failed=0 skipped=0
  if [ -f "$out/counts" ]; then
    read -r passed failed skipped <"$out/counts"
  fi
  [ $check_ok = 1 ] || failed=$((failed + 1))
  line="$passed passed, $failed failed"
  [ "$skipped" -gt 0 ] && line="$line, $skipped skipped"
  echo
  echo "$line"
  [ "$failed" -eq 0 ]
  exit $?
}
