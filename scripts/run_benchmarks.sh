#!/usr/bin/env bash
# run_benchmarks.sh - builds a Release tree in build-bench/, generates the
# benchmark inputs and runs every benchmark against its peers in one run:
# Deflate and Inflate of a 100 MiB mixed file, packing and extracting 2,000
# small files, the same programs on the machine's own files (source text,
# machine code, already-compressed data, incompressible bytes, one flat
# directory of 2,000 small files; bench/real_files.py picks them), the
# process-tree CPU time, regular expressions and the wrapper's own cost
# over a task. Prints one table of times, ratios and
# targets, and writes it to bench-results.md at the top of the checkout with
# a bar chart of the same figures, bench-results.svg (see
# docs/performance.md; both files are outputs, ignored by git).
#
# usage: scripts/run_benchmarks.sh [--quick] [--no-install] [OPTIONS...]
#   --quick        10 MiB file, 200 small files, one run of each command,
#                  no installs (about a minute after the build; a smoke run)
#   --no-install   never install peers, only say which are missing
#   Other options go to bench/run_benchmarks.py (its --help lists them),
#   for example --only deflate,inflate, --wrapper-seconds 60, --profile,
#   --out DIR.
#
# Missing peers (gzip, libdeflate-tools, isal, pigz, libarchive-tools,
# hyperfine) and build tools are installed with apt-get when run as root;
# otherwise the command says what to install, and the rows of missing
# peers are left empty. JOBS (default: at most 8) bounds the build.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
build="$top/build-bench"

quick=no
install=yes
pass=()
for a in "$@"; do
  case "$a" in
    --quick) quick=yes; install=no; pass+=("$a") ;;
    --no-install) install=no ;;
    -h|--help)
      sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
      exit 0 ;;
    *) pass+=("$a") ;;
  esac
done

# Build tools, then the peers; zlib only for the hand-run bench programs.
check() {
  tools=()
  command -v g++ >/dev/null 2>&1 || tools+=(g++)
  command -v cmake >/dev/null 2>&1 || tools+=(cmake)
  command -v ninja >/dev/null 2>&1 || tools+=(ninja-build)
  command -v python3 >/dev/null 2>&1 || tools+=(python3)
  [ -e /usr/include/zlib.h ] || tools+=(zlib1g-dev)
  peers=()
  command -v gzip >/dev/null 2>&1 || peers+=(gzip)
  command -v libdeflate-gzip >/dev/null 2>&1 || peers+=(libdeflate-tools)
  command -v igzip >/dev/null 2>&1 || peers+=(isal)
  command -v pigz >/dev/null 2>&1 || peers+=(pigz)
  command -v bsdtar >/dev/null 2>&1 || peers+=(libarchive-tools)
  command -v hyperfine >/dev/null 2>&1 || peers+=(hyperfine)
  command -v ps >/dev/null 2>&1 || peers+=(procps)
}
check
missing=("${tools[@]}" "${peers[@]}")
if [ "$install" = yes ] && [ ${#missing[@]} -gt 0 ] && [ "$(id -u)" = 0 ] &&
   command -v apt-get >/dev/null 2>&1; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
  check
fi
for t in g++ cmake python3; do
  if ! command -v "$t" >/dev/null 2>&1; then
    echo "missing build tools; install them with:" >&2
    echo "  sudo apt-get install ${tools[*]}" >&2
    exit 1
  fi
done
if [ ${#peers[@]} -gt 0 ]; then
  echo "not installed, so their rows stay empty: ${peers[*]}"
  echo "  (to measure them: sudo apt-get install ${peers[*]})"
fi

ncpu=$(nproc 2>/dev/null || echo 2)
jobs=${JOBS:-$((ncpu < 8 ? ncpu : 8))}
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
mkdir -p "$build"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DKAVRI_TESTS=OFF \
    -DKAVRI_BENCH=ON >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
fi
echo "building $build (-j$jobs)"
cmake --build "$build" -j "$jobs" >"$build/build.log" 2>&1 || { tail -40 "$build/build.log"; exit 1; }

exec python3 "$top/bench/run_benchmarks.py" --build "$build" "${pass[@]}"
