#!/usr/bin/env bash
# Installs what the project needs for one purpose and a fresh machine may lack. Does
# nothing when everything is there.
#
# Usage: tools/setup.sh [demo|test|bench]        (default: demo)
#   demo   R, a C++ compiler, make, the PCRE2 headers, and knitr and markdown, which
#          build the vignettes when the package is installed
#   test   demo's set, plus what only the tests and R CMD check use: testthat, withr,
#          nanoarrow, the adbc driver manager and its SQLite driver (which take minutes to
#          compile) and qpdf
#   bench  demo's set, plus the peers the benchmarks compare with (stringi, data.table,
#          vroom) and nanoarrow
#
# R packages come from Debian (r-cran-<name>) when apt has them, otherwise from the
# repositories of this machine's R (its `repos` option).
set -euo pipefail
purpose=${1:-demo}
case "$purpose" in
  demo) r_packages=(knitr markdown) ;;
  test) r_packages=(knitr markdown testthat withr nanoarrow adbcdrivermanager adbcsqlite) ;;
  bench) r_packages=(knitr markdown stringi data.table vroom nanoarrow) ;;
  *)
    echo "usage: tools/setup.sh [demo|test|bench]" >&2
    exit 2
    ;;
esac

apt_updated=0
apt_install() {
  [ $# -gt 0 ] || return 0
  if [ $apt_updated = 0 ]; then
    apt-get update -qq
    apt_updated=1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@"
}

deb_installed() {
  dpkg-query -W -f '${db:Status-Abbrev}' "$1" 2>/dev/null | grep -q '^ii'
}

need_apt=()
command -v R >/dev/null 2>&1 || need_apt+=(r-base-dev)
command -v g++ >/dev/null 2>&1 || need_apt+=(g++)
command -v make >/dev/null 2>&1 || need_apt+=(make)
# The grepl twin links the system's PCRE2 (perl = TRUE), as R itself does.
if command -v dpkg-query >/dev/null 2>&1; then
  deb_installed libpcre2-dev || need_apt+=(libpcre2-dev)
fi
# R CMD check --as-cran wants qpdf once a package has vignettes.
if [ "$purpose" = test ]; then
  command -v qpdf >/dev/null 2>&1 || need_apt+=(qpdf)
fi
apt_install "${need_apt[@]}"

# The R packages of the list that this R lacks.
missing_r() {
  Rscript -e 'for (p in commandArgs(TRUE)) if (!nzchar(system.file(package = p))) cat(p, "\n")' "$@"
}

missing=$(missing_r "${r_packages[@]}")
[ -n "${missing//[[:space:]]/}" ] || exit 0

# Debian's builds first: they install in seconds, where a source build may take minutes.
if command -v apt-get >/dev/null 2>&1 && [ "$(id -u)" = 0 ]; then
  [ $apt_updated = 1 ] || { apt-get update -qq && apt_updated=1; }
  debs=()
  for name in $missing; do
    deb=r-cran-$(echo "$name" | tr '[:upper:]' '[:lower:]')
    apt-cache show "$deb" >/dev/null 2>&1 && debs+=("$deb")
  done
  apt_install "${debs[@]}"
  # shellcheck disable=SC2086
  missing=$(missing_r $missing)
  [ -n "${missing//[[:space:]]/}" ] || exit 0
fi

# shellcheck disable=SC2086
Rscript -e '
  need <- commandArgs(trailingOnly = TRUE)
  repos <- getOption("repos")
  if (!length(repos) || any(repos == "@CRAN@")) {
    stop("R has no package repository set (its `repos` option): cannot install ",
         paste(need, collapse = ", "), call. = FALSE)
  }
  install.packages(need, repos = repos, Ncpus = max(1L, parallel::detectCores()))
  still <- need[!nzchar(vapply(need, function(p) system.file(package = p), ""))]
  if (length(still)) stop("could not install ", paste(still, collapse = ", "), call. = FALSE)
' $missing
