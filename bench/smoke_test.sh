#!/usr/bin/env bash
# bench/smoke_test.sh - a few seconds' run of the programs the benchmark
# command drives, on tiny inputs, so that a change that breaks one of them
# (or the tab-separated lines bench/run_benchmarks.py reads from them) shows
# in the test suite and not first in a benchmark run. Nothing is timed and
# no peer program is run.
#
# usage: bench/smoke_test.sh BUILD_DIR
set -euo pipefail

build=${1:?usage: bench/smoke_test.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
b="$build/bench"
work=$(mktemp -d "${TMPDIR:-/tmp}/bench_smoke.XXXXXX")
wrapper=""
requests=""
trap '[ -z "$wrapper" ] || kill "$wrapper" 2>/dev/null || true
  [ -z "$requests" ] || kill "$requests" 2>/dev/null || true; rm -rf "$work"' EXIT

fail() {
  echo "bench smoke test: $*" >&2
  exit 1
}
# has FILE NAME: FILE holds a "NAME<TAB>..." line.
has() {
  grep -q "^$2	" "$1" || { cat "$1" >&2; fail "no \"$2\" line"; }
}

CHECKPOINTS=yes bash "$here/wrapper_overhead.sh" --tsv "$build" 3 >"$work/wrapper.tsv" \
  2>"$work/wrapper.err" &
wrapper=$!
"$b/wrapper_requests_bench" --tsv --tries 1 --idle-seconds 1 >"$work/requests.tsv" \
  2>"$work/requests.err" &
requests=$!

"$b/bench_corpus" mixed "$work/mixed.bin" 300000 >/dev/null
"$b/bench_corpus" small "$work/small" 20 >/dev/null
[ "$(stat -c %s "$work/mixed.bin")" = 300000 ] || fail "the mixed file is not 300000 bytes"
[ "$(wc -w <"$work/small.list")" = 20 ] || fail "the small-file list does not name 20 files"

# The compressor and decoder round trip, at the benchmark's level and the
# fastest one.
for level in -9 -1; do
  "$b/gzip_file_bench" "$level" "$work/mixed.bin" "$work/mixed.gz"
  "$b/gzip_file_bench" -d "$work/mixed.gz" "$work/mixed.out"
  cmp -s "$work/mixed.bin" "$work/mixed.out" || fail "gzip_file_bench $level does not round trip"
done

"$b/proc_tree_bench" --tsv --no-ps --rounds 2 --processes 0 >"$work/proc.tsv"
for name in processes process_tree_cpu_time get_descendants procinfo_setup; do
  has "$work/proc.tsv" "$name"
done

# The hard cases are cut off at once: only the lines matter here.
"$b/regexp_bench" --tsv --names 50 --rounds 1 --cap 0.05 >"$work/regexp.tsv"
for name in ordinary_total 'hard:(a+)+b:30' 'hard:(a|a)\*b:30'; do
  has "$work/regexp.tsv" "$name"
done

# The wrapper under the client simulator for a 3 s task, started first so
# that the other programs run meanwhile.
status=0
wait "$wrapper" || status=$?
wrapper=""
[ "$status" = 0 ] || { cat "$work/wrapper.err" >&2; fail "wrapper_overhead.sh failed"; }
for name in cpu_share cpu_seconds rss_kib hwm_kib threads reports status; do
  has "$work/wrapper.tsv" "$name"
done
grep -q "^status	0$" "$work/wrapper.tsv" || fail "the job under the wrapper did not end with status 0"
awk -F'\t' '$1 == "rss_kib" && $2 > 0 { ok = 1 } END { exit !ok }' "$work/wrapper.tsv" ||
  fail "no resident size read"

# One of each request and a second of a sleeping task.
status=0
wait "$requests" || status=$?
requests=""
[ "$status" = 0 ] || { cat "$work/requests.err" >&2; fail "wrapper_requests_bench failed"; }
for name in suspend_to_stopped resume_to_continued quit_abort_to_ended cpu_share_percent \
  reference_10hz_percent main_thread_seconds timer_thread_seconds guardian_cpu_seconds \
  reports_per_s rss_kib hwm_kib pss_kib guardian_rss_kib guardian_pss_kib; do
  has "$work/requests.tsv" "$name"
done

# The machine's own files by kind, with tiny caps: every kind this system
# has, and the flat directory.
if command -v python3 >/dev/null 2>&1; then
  python3 "$here/real_files.py" "$work/real" --cap-mib 1 --files 20 >"$work/real.tsv"
  for name in source machine compressed random flat; do
    has "$work/real.tsv" "$name"
  done
  [ "$(ls "$work/real/flat" | wc -l)" = 20 ] || fail "real_files.py did not write 20 small files"
fi

# The table script at least parses its options.
if command -v python3 >/dev/null 2>&1; then
  python3 "$here/run_benchmarks.py" --help >/dev/null || fail "run_benchmarks.py --help failed"
fi
echo "bench smoke test: passed"
