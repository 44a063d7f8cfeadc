#!/usr/bin/env bash
# A Debian unstable chroot holding the current R release, made once per machine and shared
# by every checkout, for building and checking the package on the R our users run.
#
# Usage: tools/r-current.sh ensure
#          make the chroot if there is none yet, then install whatever DESCRIPTION's
#          Suggests lists and the chroot lacks (cheap when nothing is missing)
#        tools/r-current.sh run DIR COMMAND [ARG...]
#          run COMMAND inside the chroot as root, in DIR of this machine (seen there as
#          /lexiloom), with LANG=C.UTF-8; a private /tmp, /dev/shm and /proc
#        tools/r-current.sh path
#          print where the chroot lives
#
# Where: $LEXILOOM_R_CURRENT, default /var/tmp/lexiloom-r-current (outside any checkout, so
# that every checkout on the machine reuses it). Making it is serialized with flock on
# "<path>.lock" and atomic: the chroot is built in "<path>.build.*" and renamed into place
# only once complete, so a build that failed or was killed is never reused.
#
# The Debian mirror is the one this machine's own apt sources name (deb822 URIs: lines in
# /etc/apt/sources.list.d/*.sources, else /etc/apt/sources.list); CRAN is the host R's
# repos option. Both can be overridden with LEXILOOM_DEBIAN_MIRROR and LEXILOOM_CRAN.
#
# Mounts (/proc, /dev, /dev/pts, a tmpfs on /dev/shm and /tmp, the work folder) are made
# in a private mount namespace when unshare(1) can make one, so they vanish with the
# command whatever happens to it; they are also unmounted by a trap on exit.
set -euo pipefail

root_dir=$(cd "$(dirname "$0")/.." && pwd)
self=$root_dir/tools/$(basename "$0")
chroot_dir=${LEXILOOM_R_CURRENT:-/var/tmp/lexiloom-r-current}
marker=.lexiloom-r-current-complete
packages=(r-base-dev r-cran-testthat r-cran-withr make g++ qpdf libpcre2-dev)
apt_opts=(-o Acquire::Check-Valid-Until=false -o Dpkg::Use-Pty=0)

log() { echo "r-current: $*" >&2; }
die() {
  log "$*"
  exit 1
}

# The first non-security Debian archive URI in this machine's apt sources.
host_mirror() {
  if [ -n "${LEXILOOM_DEBIAN_MIRROR:-}" ]; then
    echo "$LEXILOOM_DEBIAN_MIRROR"
    return
  fi
  local files=() uri=""
  shopt -s nullglob
  files=(/etc/apt/sources.list.d/*.sources)
  shopt -u nullglob
  if [ ${#files[@]} -gt 0 ]; then
    uri=$(awk '
      tolower($1) == "uris:" { for (i = 2; i <= NF; i++) if ($i !~ /security/) { print $i; exit } }
    ' "${files[@]}")
  fi
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '
      $1 == "deb" {
        i = 2
        if ($i ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
        if ($i !~ /security/) { print $i; exit }
      }
    ' /etc/apt/sources.list)
  fi
  [ -n "$uri" ] || die "no Debian mirror found in /etc/apt/sources.list.d/*.sources or /etc/apt/sources.list (set LEXILOOM_DEBIAN_MIRROR)"
  echo "${uri%/}"
}

host_cran() {
  if [ -n "${LEXILOOM_CRAN:-}" ]; then
    echo "$LEXILOOM_CRAN"
    return
  fi
  local cran=""
  if command -v Rscript >/dev/null 2>&1; then
    cran=$(Rscript -e 'cat(getOption("repos")[["CRAN"]])' 2>/dev/null || true)
  fi
  case "$cran" in
    http*) echo "$cran" ;;
    *) echo "" ;;
  esac
}

# Runs COMMAND inside the chroot at $1, with $2 (a folder of this machine, or "") bound to
# /lexiloom. Called inside the private mount namespace when there is one.
mounted() {
  local target=$1 work=$2
  shift 2
  made=()
  unmount_all() {
    local i
    for ((i = ${#made[@]} - 1; i >= 0; i--)); do
      umount "${made[i]}" 2>/dev/null || umount -l "${made[i]}" 2>/dev/null || true
    done
  }
  trap unmount_all EXIT
  trap 'exit 130' INT TERM HUP
  mnt() {
    local at=$1
    shift
    mkdir -p "$at"
    mount "$@" "$at"
    made+=("$at")
  }
  mnt "$target/proc" -t proc proc
  mnt "$target/dev" --bind /dev
  [ -d /dev/pts ] && mnt "$target/dev/pts" --bind /dev/pts
  mnt "$target/dev/shm" -t tmpfs -o mode=1777 tmpfs
  mnt "$target/tmp" -t tmpfs -o mode=1777 tmpfs
  if [ -n "$work" ]; then
    mnt "$target/lexiloom" --bind "$work"
  fi
  # This machine's name server and the certificate authorities it trusts (which may
  # include a local one in front of the registries), taken afresh on every use.
  cp -L /etc/resolv.conf "$target/etc/resolv.conf" 2>/dev/null || true
  local ca=()
  if [ -f /etc/ssl/certs/ca-certificates.crt ] && mkdir -p "$target/etc/ssl/certs" &&
    cp /etc/ssl/certs/ca-certificates.crt "$target/etc/ssl/certs/.host-ca.$$" &&
    mv -f "$target/etc/ssl/certs/.host-ca.$$" "$target/etc/ssl/certs/host-ca-certificates.crt"; then
    ca=(CURL_CA_BUNDLE=/etc/ssl/certs/host-ca-certificates.crt
      SSL_CERT_FILE=/etc/ssl/certs/host-ca-certificates.crt)
  fi
  local status=0
  env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    LANG=C.UTF-8 TZ=UTC DEBIAN_FRONTEND=noninteractive "${ca[@]}" \
    chroot "$target" /bin/sh -c 'cd "${1:-/}" && shift && exec "$@"' sh "${work:+/lexiloom}" "$@" ||
    status=$?
  unmount_all
  made=()
  return $status
}

# Runs `mounted` in a process of its own (so its traps are its own), in a private mount
# namespace when one can be made.
with_mounts() {
  if unshare --mount --propagation private true 2>/dev/null; then
    unshare --mount --propagation private bash "$self" __mounted "$@"
  else
    bash "$self" __mounted "$@"
  fi
}

# The unstable suite's Release file can carry an expiry date that has passed on these
# machines: every apt-get in the chroot (also those of tools run there) accepts it.
apt_config() {
  local conf=$1/etc/apt/apt.conf.d/99lexiloom-no-valid-until
  [ -f "$conf" ] || echo 'Acquire::Check-Valid-Until "false";' >"$conf"
}

build() {
  local parent
  parent=$(dirname "$chroot_dir")
  mkdir -p "$parent"
  # Leftovers of builds that failed or were killed (never mounted outside a namespace
  # that is gone, but removed without crossing into another file system all the same).
  local old
  for old in "$chroot_dir".build.*; do
    [ -e "$old" ] && rm -rf --one-file-system "$old"
  done
  if [ -e "$chroot_dir" ]; then
    log "removing $chroot_dir: it was not completed"
    rm -rf --one-file-system "$chroot_dir"
  fi
  if ! command -v debootstrap >/dev/null 2>&1; then
    log "installing debootstrap"
    if ! DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null 2>&1; then
      apt-get update -qq >/dev/null
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null
    fi
  fi
  local mirror tmp
  mirror=$(host_mirror)
  tmp=$(mktemp -d "$chroot_dir.build.XXXXXX")
  chmod 755 "$tmp"
  # shellcheck disable=SC2064
  trap "rm -rf --one-file-system '$tmp'" EXIT
  log "debootstrap unstable from $mirror into $tmp (a few minutes)"
  local blog=$tmp.log
  if ! unshare --mount --propagation private true 2>/dev/null; then
    debootstrap --variant=minbase unstable "$tmp" "$mirror" >"$blog" 2>&1 ||
      { tail -30 "$blog"; die "debootstrap failed"; }
  else
    unshare --mount --propagation private \
      debootstrap --variant=minbase unstable "$tmp" "$mirror" >"$blog" 2>&1 ||
      { tail -30 "$blog"; die "debootstrap failed"; }
  fi
  echo "deb $mirror unstable main" >"$tmp/etc/apt/sources.list"
  apt_config "$tmp"
  log "installing ${packages[*]}"
  with_mounts "$tmp" "" apt-get "${apt_opts[@]}" -q update >>"$blog" 2>&1 ||
    { tail -30 "$blog"; die "apt-get update failed in the chroot"; }
  with_mounts "$tmp" "" apt-get "${apt_opts[@]}" -q -y --no-install-recommends install \
    "${packages[@]}" >>"$blog" 2>&1 ||
    { tail -30 "$blog"; die "apt-get install failed in the chroot"; }
  with_mounts "$tmp" "" apt-get clean
  touch "$tmp/$marker"
  mv -T "$tmp" "$chroot_dir"
  trap - EXIT
  rm -f "$blog"
  log "made $chroot_dir: $(with_mounts "$chroot_dir" "" R --version | head -1)"
}

# R code that reads a DESCRIPTION on standard input and prints, one a line, the packages
# of its Suggests that this R lacks or has in too old a version.
r_missing_suggests='
  d <- read.dcf(file("stdin"), fields = "Suggests")[1, 1]
  if (is.na(d)) q()
  for (entry in trimws(strsplit(gsub("\\s+", " ", d), ",")[[1]])) {
    name <- sub("\\s*\\(.*$", "", entry)
    if (!nzchar(name)) next
    ok <- nzchar(system.file(package = name))
    if (ok && grepl("\\(", entry)) {
      want <- sub("^.*\\(\\s*([<>=]+)\\s*([^) ]+)\\s*\\).*$", "\\1 \\2", entry)
      w <- strsplit(want, " ")[[1]]
      ok <- do.call(w[[1]], list(packageVersion(name), package_version(w[[2]])))
    }
    if (!ok) cat(name, "\n", sep = "")
  }'

missing_suggests() {
  with_mounts "$chroot_dir" "" Rscript -e "$r_missing_suggests" <"$root_dir/DESCRIPTION"
}

# Installs every package of DESCRIPTION's Suggests that the chroot lacks (or has in too old
# a version): from Debian as r-cran-<name> where apt has it, otherwise from CRAN.
install_suggests() {
  local missing
  missing=$(missing_suggests) || die "could not read DESCRIPTION's Suggests in the chroot"
  [ -n "${missing//[[:space:]]/}" ] || return 0
  log "missing Suggests: $(echo $missing)"
  with_mounts "$chroot_dir" "" apt-get "${apt_opts[@]}" -qq update >/dev/null 2>&1 || true
  local name deb from_apt=()
  for name in $missing; do
    deb=r-cran-$(echo "$name" | tr '[:upper:]' '[:lower:]')
    if with_mounts "$chroot_dir" "" apt-cache show "$deb" >/dev/null 2>&1; then
      from_apt+=("$deb")
    fi
  done
  if [ ${#from_apt[@]} -gt 0 ]; then
    log "apt-get install ${from_apt[*]}"
    with_mounts "$chroot_dir" "" apt-get "${apt_opts[@]}" -q -y --no-install-recommends \
      install "${from_apt[@]}" >/dev/null || die "apt-get install ${from_apt[*]} failed"
    with_mounts "$chroot_dir" "" apt-get clean
  fi
  # What Debian lacks, or has in too old a version, comes from CRAN.
  missing=$(missing_suggests) || die "could not read DESCRIPTION's Suggests in the chroot"
  [ -n "${missing//[[:space:]]/}" ] || return 0
  local cran
  cran=$(host_cran)
  [ -n "$cran" ] || die "no CRAN mirror: the host R has no repos option (set LEXILOOM_CRAN)"
  log "install.packages from CRAN: $(echo $missing)"
  # shellcheck disable=SC2046
  with_mounts "$chroot_dir" "" env LEXILOOM_CRAN_URL="$cran" Rscript -e '
    need <- commandArgs(trailingOnly = TRUE)
    repos <- c(CRAN = Sys.getenv("LEXILOOM_CRAN_URL"))
    # Some index files may be missing (a 404 warning for each): what counts is the result.
    avail <- suppressWarnings(available.packages(repos = repos))
    if (nrow(avail) == 0) stop("CRAN is not reachable from the chroot", call. = FALSE)
    if (!all(need %in% rownames(avail)))
      stop("not on CRAN: ", paste(setdiff(need, rownames(avail)), collapse = ", "), call. = FALSE)
    install.packages(need, repos = repos, lib = .libPaths()[[1]], available = avail,
                     Ncpus = max(1L, parallel::detectCores()), quiet = TRUE)
    still <- need[!nzchar(vapply(need, function(p) system.file(package = p), ""))]
    if (length(still)) stop("could not install from CRAN: ", paste(still, collapse = ", "))
  ' $missing || die "installing Suggests from CRAN failed"
}

# Installs the Debian packages of the list above that the chroot lacks (a chroot made by an
# older version of this script gets what was added since).
install_debs() {
  local missing
  missing=$(with_mounts "$chroot_dir" "" dpkg-query -W -f '${db:Status-Abbrev} ${Package}\n' \
    "${packages[@]}" 2>/dev/null | awk '$1 == "ii" { print $2 }' |
    sort | comm -13 - <(printf '%s\n' "${packages[@]}" | sort)) || true
  [ -n "$missing" ] || return 0
  log "apt-get install $(echo $missing)"
  with_mounts "$chroot_dir" "" apt-get "${apt_opts[@]}" -qq update >/dev/null 2>&1 || true
  # shellcheck disable=SC2086
  with_mounts "$chroot_dir" "" apt-get "${apt_opts[@]}" -q -y --no-install-recommends \
    install $missing >/dev/null || die "apt-get install $(echo $missing) failed"
  with_mounts "$chroot_dir" "" apt-get clean
}

ensure() {
  [ "$(id -u)" = 0 ] || die "making and entering the chroot needs root"
  mkdir -p "$(dirname "$chroot_dir")"
  exec 9>"$chroot_dir.lock"
  flock 9
  [ -f "$chroot_dir/$marker" ] || build
  apt_config "$chroot_dir"
  install_debs
  install_suggests
  exec 9>&-
}

# Everything below is one command that bash reads whole before running it, so that a
# change to this file while a long run is going (a checkout, a merge) cannot affect it.
main() {
  cmd=${1:-}
  [ $# -gt 0 ] && shift
  case "$cmd" in
    ensure)
      ensure
      ;;
    run)
      [ $# -ge 2 ] || die "usage: tools/r-current.sh run DIR COMMAND [ARG...]"
      [ -f "$chroot_dir/$marker" ] || die "no chroot at $chroot_dir: run tools/r-current.sh ensure"
      work=$(cd "$1" && pwd)
      shift
      with_mounts "$chroot_dir" "$work" "$@"
      ;;
    path)
      echo "$chroot_dir"
      ;;
    __mounted)
      mounted "$@"
      ;;
    *)
      echo "usage: tools/r-current.sh ensure | run DIR COMMAND [ARG...] | path" >&2
      exit 2
      ;;
  esac
}
main "$@"
exit $?
