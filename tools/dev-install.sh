#!/usr/bin/env bash
# Installs the working tree into a private library without building inside src/, so that
# several people can build the same tree at once. Usage: tools/dev-install.sh NAME
# Prints the library path on its last line.
set -euo pipefail
name=${1:-dev}
root=$(cd "$(dirname "$0")/.." && pwd)
work=/tmp/lexiloom-$name
rm -rf "$work/src" && mkdir -p "$work/src" "$work/lib"
(cd "$root" && tar --exclude=.git --exclude='*.o' --exclude='*.so' --exclude=.lib --exclude=.check --exclude=.check-current -cf - .) | tar -xf - -C "$work/src"
R CMD INSTALL --no-test-load --library="$work/lib" "$work/src" >"$work/install.log" 2>&1 || { tail -40 "$work/install.log" >&2; exit 1; }
grep -E "warning:" "$work/install.log" || true
echo "$work/lib"
