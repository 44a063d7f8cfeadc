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
# The vignettes are built into the copy's inst/doc (a second or two, nothing compiled), as
# R CMD build would, so that vignette(package = "lexiloom") lists the installed guides.
if Rscript -e 'quit(status = as.integer(!all(nzchar(c(system.file(package = "knitr"), system.file(package = "markdown"))))))' 2>/dev/null; then
  (cd "$work/src" && Rscript -e '
    v <- tools::buildVignettes(dir = ".", quiet = TRUE, tangle = TRUE)
    dir.create("inst/doc", showWarnings = FALSE, recursive = TRUE)
    made <- file.path(v$dir, c(v$outputs, unlist(v$sources)))
    stopifnot(file.copy(c(v$docs, made), "inst/doc", overwrite = TRUE))
    unlink(made)
  ' >"$work/vignettes.log" 2>&1) || { cat "$work/vignettes.log" >&2; exit 1; }
else
  echo "dev-install: knitr or markdown is missing (tools/setup.sh installs them): no vignettes" >&2
fi
R CMD INSTALL --no-test-load --library="$work/lib" "$work/src" >"$work/install.log" 2>&1 || { tail -40 "$work/install.log" >&2; exit 1; }
grep -E "warning:" "$work/install.log" || true
echo "$work/lib"
