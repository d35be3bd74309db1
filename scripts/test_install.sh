#!/usr/bin/env bash
# test_install.sh BUILD_DIR [CXX]
# What an application developer gets from `cmake --install`:
#   1. the project installed into a temporary prefix holds the programs, the
#      public headers, the runtime library (static and shared), the CMake
#      package, the pkg-config file and the manual pages;
#   2. every installed program answers --version with the project's version
#      and --help with its usage, and exits 0;
#   3. the native-app example, copied from the installed documents, builds
#      against the installed package alone with find_package(Kavri), once
#      more with pkg-config (as C++17), and once against the shared library;
#   4. run under the installed kavri-slot it is told to quit after 2 s,
#      restarted, resumes from its checkpoint and finishes with the same
#      result as an uninterrupted run;
#   5. with name_clash.cpp, which defines a dozen of the runtime's internal
#      names itself, it builds against both libraries and runs to the finish.
# Prints "N passed, N failed" at the end; exits 1 on any failure.
set -uo pipefail

build=$(cd "${1:?usage: test_install.sh BUILD_DIR [CXX]}" && pwd)
cxx=${2:-c++}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
generator=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$build/CMakeCache.txt")
work=$(mktemp -d "${TMPDIR:-/tmp}/kavri_install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

. "$(dirname "$0")/test_checks.sh"

# ---- 1. the installed tree
check "cmake --install" cmake --install "$build" --prefix "$prefix"
files_present() {
  local f ok=0
  for f in bin/wrapper bin/kavri-slot bin/kavri-zip bin/kavri-unzip \
    include/kavri/kavri_api.h include/kavri/kavri_files.h include/kavri/kavri_version.h \
    include/kavri/app_init_data.h include/kavri/coprocs.h \
    lib/libkavri_runtime.a lib/libkavri_runtime.so \
    lib/cmake/Kavri/KavriConfig.cmake lib/cmake/Kavri/KavriConfigVersion.cmake \
    lib/cmake/Kavri/KavriTargets.cmake lib/pkgconfig/kavri-runtime.pc \
    share/man/man1/wrapper.1 share/man/man1/kavri-slot.1 share/man/man1/kavri-zip.1 \
    share/man/man1/kavri-unzip.1 share/doc/kavri/runtime.md share/doc/kavri/init-data.md \
    share/doc/kavri/job-file.md \
    share/doc/kavri/examples/native-app/CMakeLists.txt; do
    [ -e "$prefix/$f" ] || { echo "missing: $f"; ok=1; }
  done
  # Nothing of the runtime's or the support library's own headers.
  if [ -n "$(find "$prefix/include" -name '*.h' ! -path '*/include/kavri/*')" ]; then
    echo "headers outside include/kavri:"
    find "$prefix/include" -name '*.h' ! -path '*/include/kavri/*'
    ok=1
  fi
  return $ok
}
check "installed files" files_present

man_pages_valid() {
  local p
  for p in wrapper kavri-slot kavri-zip kavri-unzip; do
    grep -q "^\.TH ${p^^} 1 .*\"KAVRI $version\"" "$prefix/share/man/man1/$p.1" ||
      { echo "$p.1: no .TH line for ${p^^} $version"; return 1; }
    if command -v groff >/dev/null 2>&1; then
      # Any warning of the formatter fails the page.
      local warnings
      warnings=$(groff -man -ww -z "$prefix/share/man/man1/$p.1" 2>&1)
      [ -z "$warnings" ] || { echo "$p.1: $warnings"; return 1; }
    fi
  done
}
check "manual pages" man_pages_valid

# ---- 2. --version and --help of every installed program
answers_info_options() {
  local p out
  for p in wrapper kavri-slot kavri-zip kavri-unzip; do
    out=$(cd "$work" && "$prefix/bin/$p" --version) || { echo "$p --version failed"; return 1; }
    [ "$out" = "$p (KAVRI) $version" ] || { echo "$p --version: '$out'"; return 1; }
    out=$(cd "$work" && "$prefix/bin/$p" --help) || { echo "$p --help failed"; return 1; }
    case $out in
      "usage: $p "*) ;;
      *) echo "$p --help: '${out:0:80}'"; return 1 ;;
    esac
    grep -qi "exit status" <<<"$out" || { echo "$p --help names no exit status"; return 1; }
  done
  # They did no work in the directory they ran in.
  [ -z "$(ls "$work" | grep -v -e '^prefix$' -e '^last.log$')" ] || { ls "$work"; return 1; }
}
check "--version and --help" answers_info_options

# ---- 3. the example, built against the installed package alone
src="$work/native-app"
cp -r "$prefix/share/doc/kavri/examples/native-app" "$src"
check "native-app: cmake with find_package(Kavri)" \
  cmake -S "$src" -B "$work/native-build" ${generator:+-G "$generator"} \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror"
check "native-app: build" cmake --build "$work/native-build"
app="$work/native-build/native-app"

pc_build() {
  local flags
  flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs kavri-runtime) || return 1
  [ "$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --modversion kavri-runtime)" = "$version" ] ||
    { echo "pkg-config version differs"; return 1; }
  # shellcheck disable=SC2086
  "$cxx" -std=c++17 -Wall -Wextra -Werror -O2 -o "$work/native-app-pc" "$src/native_app.cpp" $flags
}
check "native-app: pkg-config build (C++17)" pc_build

shared_build() {
  "$cxx" -std=c++20 -O2 -o "$work/native-app-so" "$src/native_app.cpp" -I"$prefix/include" \
    -L"$prefix/lib" -lkavri_runtime -pthread -Wl,-rpath,"$prefix/lib" || return 1
  readelf -d "$work/native-app-so" | grep -q 'NEEDED.*libkavri_runtime\.so\.' || return 1
  "$work/native-app-so" --version | grep -q "KAVRI runtime $version"
}
check "native-app: against the shared library" shared_build

# The application with its own functions and data under a dozen of the
# runtime's internal names links against the static library, and the
# runtime calls none of them from either library (name_clash.cpp aborts
# then); both run to the finish.
name_clash() {
  local flags lib
  flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs kavri-runtime) || return 1
  # shellcheck disable=SC2086
  "$cxx" -std=c++17 -O2 -o "$work/clash-static" "$src/native_app.cpp" \
    "$(dirname "$0")/testdata/name_clash.cpp" $flags || return 1
  "$cxx" -std=c++17 -O2 -o "$work/clash-shared" "$src/native_app.cpp" \
    "$(dirname "$0")/testdata/name_clash.cpp" -I"$prefix/include" -L"$prefix/lib" \
    -lkavri_runtime -pthread -Wl,-rpath,"$prefix/lib" || return 1
  for lib in static shared; do
    mkdir -p "$work/clash-$lib.job"
    "$prefix/bin/kavri-slot" --app "$work/clash-$lib" --slot "$work/clash-$lib.slot" --quiet \
      --output native_result.txt "$work/clash-$lib.job" -- --numbers 20000 --blocks 10 ||
      { cat "$work/clash-$lib.slot/stderr.txt"; return 1; }
    [ -e "$work/clash-$lib.slot/kavri_finish_called" ] || { echo "$lib: no finish"; return 1; }
  done
}
check "name clash: the application's own names beside both libraries" name_clash

# ---- 4. under kavri-slot: quit, restart, resume, finish
run_under_client() {
  mkdir -p "$work/job" "$work/ref"
  # The uninterrupted result, standalone (no client) in a directory of its
  # own, made meanwhile.
  (cd "$work/ref" && exec "$work/native-app-pc" --numbers 300000 --blocks 100) &
  local ref=$! want status=0
  "$prefix/bin/kavri-slot" --app "$app" --slot "$work/slot" --checkpoint-period 1 \
    --timeline 2:quit --restart 1 --restart-delay 0.2 --output native_result.txt --quiet \
    "$work/job" -- --numbers 300000 --blocks 100 --pause-ms 40 || status=1
  wait "$ref" || { echo "the standalone run failed"; return 1; }
  [ "$status" -eq 0 ] || { echo "kavri-slot failed"; return 1; }
  want=$(cat "$work/ref/native_result.txt")
  cat "$work/slot/stderr.txt"
  grep -q "resuming at block [1-9]" "$work/slot/stderr.txt" || { echo "did not resume"; return 1; }
  [ -e "$work/slot/kavri_finish_called" ] || { echo "no finish marker"; return 1; }
  [ "$(cat "$work/slot.out/native_result.txt")" = "$want" ] ||
    { echo "result $(cat "$work/slot.out/native_result.txt"), uninterrupted $want"; return 1; }
}
check "native-app under kavri-slot: quit, restart, resume, finish" run_under_client

echo "install: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
