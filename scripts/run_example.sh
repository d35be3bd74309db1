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
echo "Files are left in $work (events.jsonl: what kavri-slot saw, one JSON object a line)"
exit "$status"
