#!/usr/bin/env bash
# make_chaos_report.sh - makes docs/images/chaos-report.svg again: the
# picture of a chaos test that README.md and docs/kavri-slot.md show.
#
# It builds the project, puts the first sample job of examples/ (with
# shorter pauses, about five seconds a task) and its worker into a
# temporary project directory, and runs "kavri-slot --chaos 4 --seed 2" on
# it with --report. The four runs of seeds 2 to 5 are killed after a
# checkpoint, quit right after one, killed early and suspended, and
# suspended twice and quit. The test's lines are printed as it goes; the
# slots are removed at the end.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/kavri_chaos_report.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/project"
sed 's/PRIME_COUNT_PAUSE_MS=80/PRIME_COUNT_PAUSE_MS=40/' examples/job.xml >"$work/project/job.xml"
cp build/bin/prime-count "$work/project/prime-count"
mkdir -p docs/images
build/bin/kavri-slot --chaos 4 --seed 2 --slot "$work/runs" \
  --report docs/images/chaos-report.svg "$work/project"
echo "written: docs/images/chaos-report.svg"
