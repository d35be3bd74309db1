#!/usr/bin/env bash
# install_deps.sh [run|test]
# Checks for the build tools the project needs and installs what is missing
# with apt-get when run as root. Otherwise it prints the command to run.
#   run:  compiler, CMake, Ninja, GoogleTest (to build the tests too)
#   test: also clang (sanitizers and fuzzing), clang-format (the layout
#         check), zlib and Python 3
#         (independent reference implementations used by the tests),
#         bsdtar and 7-Zip (independent archive programs used by the tests),
#         pkg-config (the installed package is tested with it), gfortran
#         (the Fortran application is built against the installed package)
set -euo pipefail
what=${1:-run}

missing=()
need_cmd() { command -v "$1" >/dev/null 2>&1 || missing+=("$2"); }
need_file() { [ -e "$1" ] || missing+=("$2"); }

need_cmd g++ g++
need_cmd cmake cmake
need_cmd ninja ninja-build
need_file /usr/include/gtest/gtest.h libgtest-dev
if [ "$what" = test ]; then
  need_cmd clang++ clang
  need_cmd clang-format clang-format
  need_file /usr/include/zlib.h zlib1g-dev
  need_cmd python3 python3
  need_cmd bsdtar libarchive-tools
  need_cmd 7z p7zip-full
  need_cmd pkg-config pkgconf
  need_cmd gfortran gfortran
  # libFuzzer and the sanitizer runtimes come with clang's runtime package.
  if command -v clang++ >/dev/null 2>&1; then
    rt=$(clang++ -print-resource-dir 2>/dev/null)/lib/linux/libclang_rt.fuzzer-x86_64.a
    [ -e "$rt" ] || missing+=(libclang-rt-dev)
  fi
fi

[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
  exit 0
fi
echo "missing build tools; install them with:" >&2
echo "  sudo apt-get install ${missing[*]}" >&2
exit 1
