#!/usr/bin/env bash
# run_fuzzers.sh FUZZ_BIN_DIR SECONDS
# Each target first replays its committed seed corpus (fuzz/corpus/<name>/),
# then explores for SECONDS from a scratch copy of it. Any crash, leak,
# timeout or sanitizer report fails the run; the input that caused it is
# kept under build-tests/fuzz-artifacts/.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=$1
seconds=$2
jobs=$(nproc 2>/dev/null || echo 2)
art="$top/build-tests/fuzz-artifacts"
mkdir -p "$art"

targets=()
for t in "$bin"/*_fuzz; do
  [ -x "$t" ] && targets+=("$t")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets"
  exit 0
fi

run_one() {
  local t=$1 seconds=$2 top=$3 art=$4
  local name
  name=$(basename "$t" _fuzz)
  local seeds="$top/fuzz/corpus/$name"
  local work
  work=$(mktemp -d)
  local log="$art/$name.log"
  local dict=()
  [ -f "$top/fuzz/corpus/$name.dict" ] && dict=(-dict="$top/fuzz/corpus/$name.dict")
  if [ -d "$seeds" ]; then
    if ! "$t" -runs=0 "${dict[@]}" "$seeds" >"$log" 2>&1; then
      echo "FAIL $name: seed corpus replay"; tail -40 "$log"; rm -rf "$work"; return 1
    fi
    cp -r "$seeds"/. "$work"/ 2>/dev/null
  fi
  if ! "$t" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -artifact_prefix="$art/$name-" "${dict[@]}" "$work" >>"$log" 2>&1; then
    echo "FAIL $name: exploration"; tail -60 "$log"; rm -rf "$work"; return 1
  fi
  echo "ok   $name ($(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | awk '{print $2}') runs)"
  rm -rf "$work"
}
export -f run_one

# Targets run side by side, a few at a time.
par=$(( jobs > 1 ? jobs / 2 : 1 ))
[ "$par" -gt 8 ] && par=8
printf '%s\n' "${targets[@]}" |
  xargs -P "$par" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$top" "$art"
