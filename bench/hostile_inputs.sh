#!/usr/bin/env bash
# bench/hostile_inputs.sh - what hostile job and init-data files cost.
#
# Runs the wrapper standalone in a scratch directory on generated inputs of
# about SIZE_MB megabytes (default 60, under the readers' 64 MiB limit) and
# on one past the limit, and prints for each the wrapper's peak resident
# size (from /usr/bin/time), its wall time and the bytes it wrote to its
# log (standard error and stderr.txt). The inputs:
#   tags     job.xml of nothing but unknown tags (a log line each, unbounded)
#   text     job.xml of text runs between elements
#   tasks    job.xml of empty tasks (the parse stops at the task limit)
#   nesting  an unknown element of a task nested without end
#   unclosed job.xml of unclosed unknown elements directly in <job_desc>
#   setenv   one task of millions of setenv entries
#   initdata init_data.xml of text runs between elements
#   huge     job.xml past the size limit (refused before it is read)
# Each should peak below its size plus 16 MiB (with --check too: set
# CHECK=1 to run "kavri-wrapper --check" instead). Nothing is asserted.
#
# usage: bench/hostile_inputs.sh [BUILD_DIR] [SIZE_MB]
set -euo pipefail

build=${1:-build}
size_mb=${2:-60}
wrapper=$(realpath "$build/bin/kavri-wrapper")
[ -x "$wrapper" ] || { echo "no $wrapper: build the project first" >&2; exit 2; }
command -v python3 >/dev/null || { echo "python3 is needed" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (package time)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/hostile_inputs.XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 - "$work" "$size_mb" <<'PY'
import os, sys
work, size = sys.argv[1], int(sys.argv[2]) << 20
small_job = b"<job_desc><task><application>/bin/true</application></task></job_desc>\n"
def repeat(piece, total):
    return piece * (total // len(piece))
cases = {
    "tags": {"job.xml": b"<job_desc>" + repeat(b"<bogus/>", size) + b"</job_desc>\n"},
    "text": {"job.xml": b"<job_desc>" + repeat(b"word<a/>", size) + b"</job_desc>\n"},
    "tasks": {"job.xml": b"<job_desc>" + repeat(b"<task></task>", size) + b"</job_desc>\n"},
    "nesting": {"job.xml": b"<job_desc><task><deep>" + repeat(b"<n>", size) + b"</task></job_desc>\n"},
    "unclosed": {"job.xml": b"<job_desc>" + repeat(b"<n>", size)},
    "setenv": {"job.xml": b"<job_desc><task><application>/bin/true</application>"
                          + repeat(b"<setenv>A=1</setenv>", size) + b"</task></job_desc>\n"},
    "initdata": {"job.xml": small_job,
                 "init_data.xml": b"<app_init_data>" + repeat(b"junk<slot>1</slot>", size)
                                  + b"</app_init_data>\n"},
    "huge": {"job.xml": b"<job_desc>" + repeat(b"<bogus/>", (64 << 20) + 4096) + b"</job_desc>\n"},
}
for name, files in cases.items():
    os.mkdir(os.path.join(work, name))
    for fname, data in files.items():
        with open(os.path.join(work, name, fname), "wb") as f:
            f.write(data)
PY

printf '%-9s %8s %12s %8s %10s  %s\n' input "file MB" "peak RSS MB" seconds "log bytes" status
for d in tags text tasks nesting unclosed setenv initdata huge; do
  cd "$work/$d"
  in_mb=$(du -cm --apparent-size ./*.xml | tail -1 | cut -f1)
  status=0
  args=()
  [ "${CHECK:-}" = 1 ] && args=(--check)
  /usr/bin/time -o time.out -f "%M %e" "$wrapper" "${args[@]}" >/dev/null 2>wrapper.err || status=$?
  read -r rss_kb seconds < <(tail -1 time.out)
  log=$( { cat wrapper.err; cat stderr.txt 2>/dev/null || true; } | wc -c)
  printf '%-9s %8s %12.1f %8s %10s  %s\n' "$d" "$in_mb" "$(echo "$rss_kb / 1024" | bc -l)" \
    "$seconds" "$log" "$status"
done
