#!/usr/bin/env bash
# test_deb.sh BUILD_DIR
# Makes the Debian package with `cpack -G DEB` in the build tree and checks
# it: the control fields (name, version, architecture, dependencies) and
# that its contents (`dpkg-deb -c`) hold the programs, the runtime's
# headers and libraries, the CMake and pkg-config packages and the manual
# pages under /usr, and that those files work where they land. Prints "N passed, N failed"; exits 1 on any failure.
set -uo pipefail

build=$(cd "${1:?usage: test_deb.sh BUILD_DIR}" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
work=$(mktemp -d "${TMPDIR:-/tmp}/kavri_deb.XXXXXX")
trap 'rm -rf "$work"' EXIT

. "$(dirname "$0")/test_checks.sh"

check "cpack -G DEB" bash -c "cd '$build' && cpack -G DEB -B '$work/out'"
deb=$(ls "$work"/out/*.deb 2>/dev/null | head -n 1)

control_fields() {
  [ -n "$deb" ] || { echo "no .deb made"; return 1; }
  local field want
  for field in Package:kavri "Version:$version" "Architecture:$(dpkg --print-architecture)"; do
    want=${field#*:}
    [ "$(dpkg-deb -f "$deb" "${field%%:*}")" = "$want" ] ||
      { echo "${field%%:*}: '$(dpkg-deb -f "$deb" "${field%%:*}")', not '$want'"; return 1; }
  done
  dpkg-deb -f "$deb" Depends | grep -q libc6 || { echo "Depends lacks libc6"; return 1; }
}
check "control fields" control_fields

contents() {
  [ -n "$deb" ] || return 1
  dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents.txt"
  local f ok=0
  for f in /usr/bin/wrapper /usr/bin/kavri-slot /usr/bin/kavri-zip /usr/bin/kavri-unzip \
    /usr/include/kavri/kavri_api.h /usr/include/kavri/kavri_version.h \
    /usr/lib/libkavri_runtime.a /usr/lib/libkavri_runtime.so.1 \
    /usr/lib/cmake/Kavri/KavriConfig.cmake /usr/lib/cmake/Kavri/KavriTargets.cmake \
    /usr/lib/pkgconfig/kavri-runtime.pc /usr/share/man/man1/wrapper.1 \
    /usr/share/man/man1/kavri-slot.1 /usr/share/man/man1/kavri-zip.1 \
    /usr/share/man/man1/kavri-unzip.1 /usr/share/doc/kavri/runtime.md \
    /usr/share/doc/kavri/examples/native-app/native_app.cpp; do
    grep -qx "$f" "$work/contents.txt" || { echo "missing: $f"; ok=1; }
  done
  # Nothing outside /usr, and none of the tests or benchmarks.
  if grep -v -e '^/$' -e '^/usr' "$work/contents.txt"; then ok=1; fi
  if grep -e '_tests$' -e '_bench$' -e 'prime-count' "$work/contents.txt"; then ok=1; fi
  [ $ok -eq 0 ] || { cat "$work/contents.txt"; return 1; }
}
check "package contents" contents

# The package's files work where they land: programs run, and the
# pkg-config file (which finds its prefix from where it lies) names the
# library that is there.
unpacked_works() {
  [ -n "$deb" ] || return 1
  dpkg-deb -x "$deb" "$work/root" || return 1
  local out
  out=$("$work/root/usr/bin/kavri-unzip" --version) || return 1
  [ "$out" = "kavri-unzip (KAVRI) $version" ] || { echo "$out"; return 1; }
  out=$(PKG_CONFIG_PATH="$work/root/usr/lib/pkgconfig" pkg-config --libs kavri-runtime) || return 1
  local lib=${out%% *}
  [ -f "$lib" ] || { echo "pkg-config names $lib, which is not there"; return 1; }
}
check "unpacked package" unpacked_works

echo "deb: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
