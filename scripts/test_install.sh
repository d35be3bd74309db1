#!/usr/bin/env bash
# test_install.sh BUILD_DIR [CXX [CC]]
# What an application developer gets from `cmake --install`:
#   1. the project installed into a temporary prefix holds the programs, the
#      public headers (C, C++ and the Fortran module's source), the runtime
#      library (static and shared), the CMake package, the two pkg-config
#      files, the compressed manual pages, the documents, the examples and
#      the package's copyright and changelog;
#   2. every installed program answers --version with the project's version
#      and its copyright, and --help with its usage, the installed documents
#      it names being there, and exits 0;
#   3. the public headers compile alone as C11 and as C++17;
#   4. the C++, C and Fortran examples and the name-clash application build
#      against the installed package alone, against the static and the
#      shared library, and run under the installed kavri-slot through a
#      quit and a restart (scripts/test_apps.sh).
# Prints "N passed, N failed" at the end; exits 1 on any failure.
set -uo pipefail

build=$(cd "${1:?usage: test_install.sh BUILD_DIR [CXX [CC]]}" && pwd)
cxx=${2:-c++}
cc=${3:-cc}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
generator=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$build/CMakeCache.txt")
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
work=$(mktemp -d "${TMPDIR:-/tmp}/kavri_install.XXXXXX")
work=$(cd "$work" && pwd -P)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
mapfile -t programs <"$build/package/programs"
wrapper=${programs[0]}

. "$(dirname "$0")/test_checks.sh"
. "$(dirname "$0")/test_apps.sh"

# ---- 1. the installed tree
check "cmake --install" cmake --install "$build" --prefix "$prefix"
files_present() {
  local f ok=0 each=()
  for f in "${programs[@]}"; do each+=("bin/$f" "share/man/man1/$f.1.gz"); done
  for f in "${each[@]}" include/kavri/kavri_api.h include/kavri/kavri_files.h include/kavri/kavri_errors.h \
    include/kavri/kavri_decl.h include/kavri/kavri_version.h include/kavri/kavri.f90 \
    include/kavri/app_init_data.h include/kavri/coprocs.h \
    "$libdir/libkavri_runtime.a" "$libdir/libkavri_runtime.so" "$libdir/libkavri_runtime.so.1" \
    "$libdir/cmake/Kavri/KavriConfig.cmake" "$libdir/cmake/Kavri/KavriConfigVersion.cmake" \
    "$libdir/cmake/Kavri/KavriTargets.cmake" "$libdir/pkgconfig/kavri-runtime.pc" \
    "$libdir/pkgconfig/kavri-runtime-shared.pc" \
    share/doc/kavri/runtime.md share/doc/kavri/init-data.md \
    share/doc/kavri/job-file.md share/doc/kavri/kavri-slot.md \
    share/doc/kavri/images/chaos-report.svg \
    share/doc/kavri/copyright share/doc/kavri/changelog.gz \
    share/doc/kavri/examples/native-app/CMakeLists.txt \
    share/doc/kavri/examples/native-c/CMakeLists.txt \
    share/doc/kavri/examples/native-fortran/CMakeLists.txt; do
    [ -e "$prefix/$f" ] || { echo "missing: $f"; ok=1; }
  done
  # Nothing of the runtime's or the support library's own headers, and no
  # installed header that names one.
  if [ -n "$(find "$prefix/include" -name '*.h' ! -path '*/include/kavri/*')" ]; then
    echo "headers outside include/kavri:"
    find "$prefix/include" -name '*.h' ! -path '*/include/kavri/*'
    ok=1
  fi
  if grep -nE '(lib|api|wrapper|zip)/[a-z_]+\.h' "$prefix"/include/kavri/*; then
    echo "an installed header names a header that is not installed"
    ok=1
  fi
  return $ok
}
check "installed files" files_present

# The pages: compressed without name or time (gzip -9n), a .TH line with
# the version, nothing the formatter warns about, and the installed
# documents named where they are.
man_pages_valid() {
  local p page docdir
  docdir=$(sed 's/-/\\-/g' <<<"$prefix/share/doc/kavri")
  for p in "${programs[@]}"; do
    page="$prefix/share/man/man1/$p.1.gz"
    [ "$(od -An -tx1 -N8 "$page" | tr -d ' ')" = 1f8b080000000000 ] ||
      { echo "$p.1.gz: not compressed as gzip -9n does"; return 1; }
    zcat "$page" | grep -q "^\.TH ${p^^} 1 .*\"KAVRI $version\"" ||
      { echo "$p.1: no .TH line for ${p^^} $version"; return 1; }
    if command -v groff >/dev/null 2>&1; then
      # Any warning of the formatter fails the page.
      local warnings
      warnings=$(zcat "$page" | groff -man -ww -z 2>&1)
      [ -z "$warnings" ] || { echo "$p.1: $warnings"; return 1; }
    fi
  done
  zcat "$prefix/share/man/man1/$wrapper.1.gz" | grep -qF "$docdir/job\\-file.md" ||
    { echo "$wrapper.1 does not name $prefix/share/doc/kavri/job-file.md"; return 1; }
  zcat "$prefix/share/man/man1/kavri-slot.1.gz" | grep -qF "$docdir/runtime.md" ||
    { echo "kavri-slot.1 does not name $prefix/share/doc/kavri/runtime.md"; return 1; }
}
check "manual pages" man_pages_valid

package_documents() {
  head -n 1 "$prefix/share/doc/kavri/copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    { echo "copyright: not in the machine-readable form"; return 1; }
  grep -q '^License: Apache-2.0$' "$prefix/share/doc/kavri/copyright" || return 1
  local logged
  logged=$(zcat "$prefix/share/doc/kavri/changelog.gz" | dpkg-parsechangelog -l - -S Version) ||
    return 1
  [ "$logged" = "$version" ] || { echo "changelog's last version $logged, not $version"; return 1; }
}
check "copyright and changelog" package_documents

# ---- 2. --version and --help of every installed program
answers_info_options() {
  local p out doc
  for p in "${programs[@]}"; do
    out=$(cd "$work" && "$prefix/bin/$p" --version) || { echo "$p --version failed"; return 1; }
    [ "$(head -n 1 <<<"$out")" = "$p (KAVRI) $version" ] || { echo "$p --version: '$out'"; return 1; }
    grep -q "^Copyright (C) [0-9-]* The KAVRI developers" <<<"$out" ||
      { echo "$p --version has no copyright line: '$out'"; return 1; }
    out=$(cd "$work" && "$prefix/bin/$p" --help) || { echo "$p --help failed"; return 1; }
    case $out in
      "usage: $p "*) ;;
      *) echo "$p --help: '${out:0:80}'"; return 1 ;;
    esac
    grep -qi "exit status" <<<"$out" || { echo "$p --help names no exit status"; return 1; }
    # Each document it names is an installed one.
    for doc in $(grep -o '/[^ ]*\.md' <<<"$out"); do
      [ "${doc%/*}" = "$prefix/share/doc/kavri" ] && [ -f "$doc" ] ||
        { echo "$p --help names $doc"; return 1; }
    done
  done
  grep -q "$prefix/share/doc/kavri/job-file.md" <<<"$("$prefix/bin/$wrapper" --help)" ||
    { echo "$wrapper --help names no job-file.md"; return 1; }
  # They did no work in the directory they ran in.
  [ -z "$(ls "$work" | grep -v -e '^prefix$' -e '^last.log$')" ] || { ls "$work"; return 1; }
}
check "--version and --help" answers_info_options

# ---- 3. every public header alone, as C and as C++
headers_compile() {
  local h
  for h in "$prefix"/include/kavri/kavri_api.h "$prefix"/include/kavri/kavri_files.h \
    "$prefix"/include/kavri/kavri_errors.h; do
    echo "#include \"kavri/${h##*/}\"" >"$work/one.c"
    "$cc" -std=c11 -Wall -Wextra -pedantic -Werror -I"$prefix/include" -c "$work/one.c" \
      -o /dev/null || { echo "${h##*/} as C11"; return 1; }
  done
  for h in "$prefix"/include/kavri/*.h; do
    echo "#include \"kavri/${h##*/}\"" >"$work/one.cpp"
    "$cxx" -std=c++17 -Wall -Wextra -pedantic -Werror -I"$prefix/include" -c "$work/one.cpp" \
      -o /dev/null || { echo "${h##*/} as C++17"; return 1; }
  done
  rm -f "$work/one.c" "$work/one.cpp"
}
check "public headers alone (C11, C++17)" headers_compile

# ---- 4. the applications
check_applications install "$prefix" "$libdir"

echo "install: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
