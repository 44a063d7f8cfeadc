#!/usr/bin/env bash
# The test command: set-up, install, R CMD check, then the test suite. Ends with the line
# "N passed, M failed" and exits non-zero on any failure (a failed check counts as one).
set -uo pipefail
cd "$(dirname "$0")/.."
make -s install || { echo "0 passed, 1 failed"; exit 1; }
check_failed=0
if [ "${LEXILOOM_SKIP_CHECK:-0}" != 1 ]; then
  bash tools/check.sh || check_failed=1
fi
LEXILOOM_EXTRA_FAILURES=$check_failed R_LIBS="$PWD/.lib" Rscript tools/run-tests.R
