#!/usr/bin/env bash
# test_deb.sh BUILD_DIR [CXX [CC]]
# Makes the Debian package with `cpack -G DEB` in the build tree and checks
# it: the control fields (name, version, architecture, dependencies, the
# shared library's shlibs file and ldconfig trigger); its contents
# (`dpkg-deb -c`): the programs (each, like its manual page, named
# kavri-...), the runtime's headers and libraries (these in the multiarch
# folder), the CMake and pkg-config packages, the compressed manual pages,
# the copyright and changelog files, all under /usr; and that those files
# work where they land: the programs run and name the package's own
# documents, and the C++, C and Fortran applications and the name-clash
# application build against the unpacked files alone and run under its
# kavri-slot through a quit and a restart (scripts/test_apps.sh).
# Prints "N passed, N failed"; exits 1 on any failure.
set -uo pipefail

build=$(cd "${1:?usage: test_deb.sh BUILD_DIR [CXX [CC]]}" && pwd)
cxx=${2:-c++}
cc=${3:-cc}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
generator=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$build/CMakeCache.txt")
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
work=$(mktemp -d "${TMPDIR:-/tmp}/kavri_deb.XXXXXX")
work=$(cd "$work" && pwd -P)
trap 'rm -rf "$work"' EXIT
mapfile -t programs <"$build/package/programs"
wrapper=${programs[0]}

. "$(dirname "$0")/test_checks.sh"
. "$(dirname "$0")/test_apps.sh"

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
  mkdir -p "$work/control"
  dpkg-deb -e "$deb" "$work/control" || return 1
  grep -qx "libkavri_runtime 1 kavri (>= $version)" "$work/control/shlibs" ||
    { echo "shlibs:"; cat "$work/control/shlibs" 2>&1; return 1; }
  grep -qx "activate-noawait ldconfig" "$work/control/triggers" ||
    { echo "no ldconfig trigger"; return 1; }
}
check "control fields" control_fields

contents() {
  [ -n "$deb" ] || return 1
  dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents.txt"
  local f ok=0 each=()
  for f in "${programs[@]}"; do each+=("/usr/bin/$f" "/usr/share/man/man1/$f.1.gz"); done
  for f in "${each[@]}" /usr/include/kavri/kavri_api.h /usr/include/kavri/kavri_errors.h \
    /usr/include/kavri/kavri_version.h /usr/include/kavri/kavri.f90 \
    "/usr/$libdir/libkavri_runtime.a" "/usr/$libdir/libkavri_runtime.so.1" \
    "/usr/$libdir/cmake/Kavri/KavriConfig.cmake" "/usr/$libdir/cmake/Kavri/KavriTargets.cmake" \
    "/usr/$libdir/pkgconfig/kavri-runtime.pc" "/usr/$libdir/pkgconfig/kavri-runtime-shared.pc" \
    /usr/share/doc/kavri/copyright /usr/share/doc/kavri/changelog.gz \
    /usr/share/doc/kavri/runtime.md /usr/share/doc/kavri/examples/native-app/native_app.cpp \
    /usr/share/doc/kavri/examples/native-c/monte_carlo_pi.c \
    /usr/share/doc/kavri/examples/native-fortran/count_ball.f90; do
    grep -qx "$f" "$work/contents.txt" || { echo "missing: $f"; ok=1; }
  done
  # Nothing outside /usr, none of the tests or benchmarks, no uncompressed
  # page.
  if grep -v -e '^/$' -e '^/usr' "$work/contents.txt"; then ok=1; fi
  # Every program and manual page says by its name whose it is.
  if grep -E '^/usr/(bin|share/man/man1)/[^/]+$' "$work/contents.txt" | grep -v '/kavri-'; then ok=1; fi
  if grep -e '_tests$' -e '_bench$' -e 'prime-count' -e '/man1/.*\.1$' "$work/contents.txt"; then
    ok=1
  fi
  [ $ok -eq 0 ] || { cat "$work/contents.txt"; return 1; }
}
check "package contents" contents

# The package's files work where they land: programs run and name the
# package's documents (/usr/share/doc/kavri in the pages; beside the
# programs in --help), and the pkg-config files (which find their prefix
# from where they lie) name the libraries that are there.
unpacked_works() {
  [ -n "$deb" ] || return 1
  dpkg-deb -x "$deb" "$work/root" || return 1
  local out
  out=$("$work/root/usr/bin/kavri-unzip" --version) || return 1
  [ "$(head -n 1 <<<"$out")" = "kavri-unzip (KAVRI) $version" ] || { echo "$out"; return 1; }
  out=$("$work/root/usr/bin/$wrapper" --help) || return 1
  grep -q "$work/root/usr/share/doc/kavri/job-file.md" <<<"$out" ||
    { echo "$wrapper --help: $out"; return 1; }
  zcat "$work/root/usr/share/man/man1/$wrapper.1.gz" | grep -qF '/usr/share/doc/kavri/job\-file.md' ||
    { echo "$wrapper.1 does not name /usr/share/doc/kavri/job-file.md"; return 1; }
  out=$(kpc "$work/root/usr" "$libdir" --libs kavri-runtime) || return 1
  local lib=${out%% *}
  [ -f "$lib" ] || { echo "pkg-config names $lib, which is not there"; return 1; }
}
check "unpacked package" unpacked_works

check_applications deb "$work/root/usr" "$libdir"

echo "deb: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
