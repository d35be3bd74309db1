#!/usr/bin/env bash
# run_example.sh - builds the project and runs the sample job of examples/
# through the wrapper, the way the platform's client runs a job, ending with
# the job's output archive.
#
# A project directory holds the job description and the worker program.
# kavri-slot, the client simulator, makes a fresh slot directory with
# soft-link files for the job's logical names ("job.xml", "prime-count",
# and the output archive "prime_results.zip", which points into SLOT.out),
# starts the wrapper there and plays the client's side: it suspends the job
# at 4 s and resumes it at 8 s, asks it to quit at 16 s, and starts it again
# in the same slot, where the wrapper goes on from its checkpoint. After the
# two tasks the wrapper packs the result files into the archive; the script
# unpacks it with kavri-unzip and shows what it holds.
#
# Then the second sample job, examples/batch: its input archive is made
# with kavri-zip, the job is checked with "kavri-slot --check", and run
# with two workers at a time (the wrapper's arguments after "--"), suspended
# at 2 s and resumed at 4 s, to its archive of parts and their sum.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

"$top/scripts/install_deps.sh" run
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j

work=$(mktemp -d "${TMPDIR:-/tmp}/kavri_example.XXXXXX")
project="$work/project"
slot="$work/slot"
mkdir -p "$project"
cp examples/job.xml "$project/job.xml"
cp build/bin/prime-count "$project/prime-count"

echo
echo "==== running the job of $project in the slot $slot"
set +e
"$top/build/bin/kavri-slot" --slot "$slot" --events "$work/events.jsonl" \
  --timeline 4:suspend,8:resume,16:quit --restart 1 --restart-delay 2 "$project"
status=$?
set -e
echo "==== wrapper exit status: $status"
echo
echo "==== the wrapper's log (slot/stderr.txt)"
cat "$slot/stderr.txt"

archive="$slot.out/prime_results.zip"
if [ -f "$archive" ]; then
  echo
  echo "==== output archive $archive, unpacked into $work/results"
  "$top/build/bin/kavri-unzip" -q -d "$work/results" "$archive"
  ls -l "$work/results"
  cat "$work/results"/primes_*.txt
fi

echo
echo "==== the second job, examples/batch, in the slot $work/batch_slot"
batch="$work/batch_project"
mkdir -p "$batch"
cp examples/batch/job.xml examples/batch/*.sh build/bin/prime-count "$batch/"
(cd examples/batch/input && "$top/build/bin/kavri-zip" -q "$batch/ranges.zip" work/ranges.txt)
"$top/build/bin/kavri-slot" --check "$batch"
set +e
PRIME_COUNT_PAUSE_MS=100 "$top/build/bin/kavri-slot" --slot "$work/batch_slot" \
  --timeline 2:suspend,4:resume "$batch" -- --nthreads 2
batch_status=$?
set -e
echo "==== wrapper exit status: $batch_status"
echo
echo "==== the wrapper's log (batch_slot/stderr.txt)"
cat "$work/batch_slot/stderr.txt"
echo
echo "==== batch_slot/summary.txt (also in $work/batch_slot.out/batch_results.zip)"
cat "$work/batch_slot/summary.txt" || true

echo
echo "Files are left in $work (events.jsonl: what kavri-slot saw, one JSON object a line)"
[ "$status" -eq 0 ] || exit "$status"
exit "$batch_status"
