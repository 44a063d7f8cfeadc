#!/usr/bin/env bash
# Runs the test suite, or the test files whose names match a filter, inside R under
# valgrind, and fails when valgrind reports
#   - an invalid read or write, an invalid or mismatched free, or overlapping memcpy
#     arguments, anywhere in the process, or
#   - a definitely lost block whose allocation stack passes through lexiloom (the
#     package's library or a test client built against its header).
# Child R processes that some tests start run without valgrind; the twins' differential
# tables, which the tests run in children, are run again in one process under valgrind
# (tools/twins-inprocess.R).
#
# Usage: tools/valgrind.sh [filter]        (the package must be installed in $R_LIBS)
#   tools/valgrind.sh 'frame|store|charvec-object'
# The whole suite takes about 8 minutes under valgrind here (child processes run natively).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
filter=${1:-}

if ! command -v valgrind >/dev/null 2>&1; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq valgrind
fi

# The fuzz test's inputs per format: its long run belongs to `make fuzz` (under the
# sanitizers); under valgrind a thousand per format show the same code paths.
export LEXILOOM_FUZZ_INPUTS=${LEXILOOM_FUZZ_INPUTS:-1000}

out=$(mktemp -d "${TMPDIR:-/tmp}/lexiloom-valgrind.XXXXXX")
log=$out/valgrind.log
vg="valgrind --leak-check=full --show-leak-kinds=definite --num-callers=40"
vg="$vg --log-file=$log"

# PCRE2's JIT-compiled matchers read the subject in whole vector words, past its end within
# the same aligned word, from generated code that valgrind cannot see into; it reports those
# reads as invalid. Patterns are matched without JIT here (as options(PCRE_use_JIT = FALSE)
# asks of base R and of the twins alike); the sanitizer build runs them with JIT.
wrap() {
  printf 'options(PCRE_use_JIT = FALSE)\nsource("%s")\n' "$1" >"$out/$(basename "$1")"
  echo "$out/$(basename "$1")"
}

R -d "$vg" --vanilla --no-echo -f "$(wrap tools/run-tests.R)" --args tests/testthat "$filter"
tests_status=$?

# The twins' differential tables run in child processes in the test files: run them here
# too, in this process, when the filter takes the twins' files: the 1e5-element input cut
# to two threads' worth, without the strings over 64 KiB, on which base R's own gsub()
# takes minutes under valgrind (the sanitizer build runs them).
if [ -z "$filter" ] || ls tests/testthat/test-twins*.R | grep -Eq -- "$filter"; then
  LEXILOOM_TWINS_MANY=${LEXILOOM_TWINS_MANY:-33000} LEXILOOM_TWINS_SKIP=${LEXILOOM_TWINS_SKIP:-long} R -d "${vg/--log-file=$log/--log-file=$log.twins}" \
    --vanilla --no-echo -f "$(wrap tools/twins-inprocess.R)" || tests_status=1
  cat "$log.twins" >>"$log"
fi

# Valgrind's log is a sequence of records, each ended by an empty "==pid== " line.
report=$out/findings.txt
awk '
  function flush() {
    if (record != "" && (bad_access || (lost && ours))) print record "\n"
    record = ""; bad_access = 0; lost = 0; ours = 0
  }
  /^==[0-9]+== *$/ { flush(); next }
  {
    line = $0
    sub(/^==[0-9]+== /, "", line)
    if (record == "") {
      if (line ~ /^(Invalid (read|write|free)|Mismatched free|Source and destination overlap)/)
        bad_access = 1
      if (line ~ /definitely lost in loss record/) lost = 1
    }
    if (tolower(line) ~ /lexiloom/) ours = 1
    record = record line "\n"
  }
  END { flush() }
' "$log" >"$report"

echo "valgrind log: $log"
if [ -s "$report" ]; then
  echo "valgrind found invalid accesses or definitely lost blocks from lexiloom:"
  cat "$report"
  exit 1
fi
grep -E "ERROR SUMMARY|definitely lost:" "$log" | sed 's/^==[0-9]*== /valgrind: /'
echo "valgrind: no invalid access and no definitely lost block from lexiloom"
exit $tests_status
