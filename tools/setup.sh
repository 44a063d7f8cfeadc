#!/usr/bin/env bash
# Installs what the project needs and a fresh machine may lack: R, a C++ compiler and the
# R packages the tests use. Does nothing when everything is there.
set -euo pipefail
need_apt=()
command -v R >/dev/null 2>&1 || need_apt+=(r-base-dev)
command -v g++ >/dev/null 2>&1 || need_apt+=(g++)
command -v make >/dev/null 2>&1 || need_apt+=(make)
# The grepl twin links the system's PCRE2 (perl = TRUE), as R itself does.
[ -f /usr/include/pcre2.h ] || need_apt+=(libpcre2-dev)
if [ ${#need_apt[@]} -gt 0 ]; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need_apt[@]}"
fi
Rscript -e 'for (p in c("testthat", "withr", "nanoarrow", "adbcdrivermanager", "adbcsqlite")) if (!requireNamespace(p, quietly = TRUE)) install.packages(p, repos = "https://cloud.r-project.org")'
