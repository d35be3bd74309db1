#!/usr/bin/env bash
# run_example.sh - builds the project and runs the wrapper on the sample job
# of examples/ in a fresh slot directory.
#
# The directory is laid out the way the platform's client lays out a job: a
# project directory holds the job description and the worker program; the
# slot directory, where the wrapper runs, holds soft-link files for the
# logical names "job.xml" and "prime-count" that point into the project
# directory. The wrapper runs standalone (no client).
#
# At this stage the wrapper reads and checks the job and lists what it
# parsed; running the tasks comes with the task loop.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

"$top/scripts/install_deps.sh" run
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j

work=$(mktemp -d "${TMPDIR:-/tmp}/kavri_example.XXXXXX")
project="$work/project"
slot="$work/slot"
mkdir -p "$project" "$slot"
cp examples/job.xml "$project/job.xml"
cp build/bin/prime-count "$project/prime-count"
printf '<soft_link>%s</soft_link>\n' "$project/job.xml" >"$slot/job.xml"
printf '<soft_link>%s</soft_link>\n' "$project/prime-count" >"$slot/prime-count"

echo
echo "==== slot directory $slot"
ls -l "$slot"
echo
echo "==== wrapper (standalone) in the slot"
set +e
(cd "$slot" && "$top/build/bin/wrapper")
status=$?
set -e
echo "==== wrapper exit status: $status"
echo
echo "The wrapper read the job and listed it; it does not run the tasks yet."
echo "The worker can be tried by hand in the slot, for example:"
echo "  cd $slot && $project/prime-count --from 0 --to 10000000 --label 'lower half' \\"
echo "      --output primes_lower.txt --checkpoint lower_checkpoint.txt --fraction-done lower_fraction_done.txt"
echo "Files are left in $work"
exit "$status"
