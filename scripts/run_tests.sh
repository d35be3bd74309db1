#!/usr/bin/env bash
# Builds the project and runs every test of it:
#   0. the layout check: every C++ file formatted by the checked-in
#      .clang-format (scripts/check_format.sh);
#   1. a Release build with GCC and warnings as errors, and its whole CTest
#      suite (the tests labelled "slow" included);
#   2. the same suite in an AddressSanitizer + UndefinedBehaviorSanitizer
#      build made with clang;
#   3. the runtime's tests, and those of the archive programs' worker
#      threads, in a ThreadSanitizer build;
#   4. the libFuzzer targets: each replays its seed corpus, then explores for
#      a bounded time (FUZZ_SECONDS each; 60 when CI=true, else 5).
# Build trees go to build-tests/ under the checkout. Missing build tools are
# installed with apt-get when run as root; otherwise it says what to install.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
out="$top/build-tests"
jobs=$(nproc 2>/dev/null || echo 2)
if [ "${CI:-}" = "true" ]; then
  fuzz_seconds=${FUZZ_SECONDS:-60}
else
  fuzz_seconds=${FUZZ_SECONDS:-5}
fi

"$top/scripts/install_deps.sh" test

passed=0
failed=0
failed_stages=()
stage() {
  local name=$1
  shift
  echo
  echo "==== $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    failed_stages+=("$name")
  fi
}

build() {  # build DIR CMAKE-ARGS...
  local dir=$1
  shift
  cmake -S "$top" -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$jobs"
}

run_ctest() {  # run_ctest DIR [extra ctest args]
  local dir=$1
  shift
  (cd "$dir" && ctest --output-on-failure -j "$jobs" "$@")
}

release() {
  build "$out/release" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc \
    -DKAVRI_WERROR=ON && run_ctest "$out/release"
}

sanitized() {
  # Any report ends the test program with a failure status.
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  build "$out/asan" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
    -DKAVRI_WERROR=ON -DKAVRI_BENCH=OFF -DKAVRI_SANITIZE=address,undefined && run_ctest "$out/asan"
}

threads() {
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  build "$out/tsan" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
    -DKAVRI_WERROR=ON -DKAVRI_BENCH=OFF -DKAVRI_SANITIZE=thread || return 1
  if ls "$out/tsan/tests/"kavri_api_* >/dev/null 2>&1; then
    # The runtime's own and process control's (its timer thread's calls).
    run_ctest "$out/tsan" -L 'api|proc' || return 1
  else
    echo "no runtime tests yet"
  fi
  # The archive programs' worker threads: the pool itself, and the writer
  # and the extractor run on several threads.
  run_ctest "$out/tsan" -R '^(WorkerPool|ZipThreads|UnzipThreads)\.'
}

fuzz() {
  build "$out/fuzz" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
    -DKAVRI_FUZZ=ON || return 1
  "$top/scripts/run_fuzzers.sh" "$out/fuzz/fuzz" "$fuzz_seconds"
}

mkdir -p "$out"
stage "source layout (clang-format)" "$top/scripts/check_format.sh"
stage "release build and tests (gcc)" release
stage "address and undefined-behaviour sanitizers (clang)" sanitized
stage "thread sanitizer (runtime and archive worker tests)" threads
stage "fuzz targets (${fuzz_seconds}s each)" fuzz

echo
if [ "$failed" -gt 0 ]; then
  printf 'failed stage: %s\n' "${failed_stages[@]}"
fi
echo "stages: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
