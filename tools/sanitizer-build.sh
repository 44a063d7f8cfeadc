# What the sanitizer scripts share (sourced by tools/asan.sh and tools/tsan.sh, which set
# `root`, `name`, `work` and `tool` first): the runtime to preload, and the instrumented
# build of lexiloom installed into $work/lib.

# The path of gcc's runtime library `lib` (libasan.so, libtsan.so); fails when gcc has none.
sanitizer_runtime() {
  local runtime
  runtime=$(gcc -print-file-name="$1")
  if [ ! -e "$runtime" ]; then
    echo "$tool: gcc has no $1 (install the gcc sanitizer runtime)" >&2
    return 1
  fi
  echo "$runtime"
}

# Installs lexiloom compiled with -fsanitize=$1 into $work/lib and prints that path; fails
# unless the installed library calls the sanitizer's symbol $2.
sanitizer_build() {
  mkdir -p "$work"
  local flags="-g -O1 -fno-omit-frame-pointer -fsanitize=$1"
  cat >"$work/Makevars" <<MAKEVARS
CFLAGS = $flags
CXXFLAGS = $flags
CXX17FLAGS = $flags
LDFLAGS = -fsanitize=$1
MAKEVARS
  # dev-install.sh copies the tree to /tmp/lexiloom-<name> and installs it there.
  R_MAKEVARS_USER="$work/Makevars" bash "$root/tools/dev-install.sh" "$name" >/dev/null
  local built=/tmp/lexiloom-$name
  local symbols
  symbols=$(nm -D "$built/lib/lexiloom/libs/lexiloom.so")
  grep -q "$2" <<<"$symbols" || {
    echo "$tool: the installed library is not instrumented" >&2
    return 1
  }
  if [ "$work" != "$built" ]; then
    rm -rf "$work/lib" && cp -r "$built/lib" "$work/lib"
  fi
  echo "$work/lib"
}
