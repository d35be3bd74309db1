#!/usr/bin/env bash
# bench/wrapper_overhead.sh - the wrapper's own cost while a task runs.
#
# Runs the wrapper under kavri-slot on a one-task job whose task computes
# for SECONDS (default 60) and writes its fraction done and a checkpoint
# every second, and samples the wrapper process itself (not its task) from
# /proc shortly before the task ends: its user and system CPU seconds, its
# peak and current resident size, and its thread count. Prints the figures;
# nothing is asserted.
#
# With CHECKPOINTS=no in the environment the task never touches its
# checkpoint file, which leaves out the wrapper's checkpoint writes (each
# one flushed to disk).
#
# usage: bench/wrapper_overhead.sh [BUILD_DIR] [SECONDS]
set -euo pipefail

build=${1:-build}
seconds=${2:-60}
slot_bin="$build/bin/kavri-slot"
[ -x "$slot_bin" ] || { echo "no $slot_bin: build the project first" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/wrapper_overhead.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/job"
export CHECKPOINTS=${CHECKPOINTS:-yes}
cat >"$work/job/busy.sh" <<SCRIPT
#!/bin/sh
# Busy for $seconds seconds; progress and a checkpoint once a second.
end=\$(( \$(date +%s) + $seconds ))
i=0
while [ \$(date +%s) -lt \$end ]; do
  j=0; while [ \$j -lt 20000 ]; do j=\$((j+1)); done
  i=\$((i+1))
  now=\$(date +%s)
  echo "0.\$(( (now - end + $seconds) * 99 / $seconds ))" >> fraction_done
  [ "$CHECKPOINTS" = no ] || touch checkpoint
done
SCRIPT
chmod +x "$work/job/busy.sh"
cat >"$work/job/job.xml" <<'XML'
<job_desc><task>
  <application>busy.sh</application>
  <fraction_done_filename>fraction_done</fraction_done_filename>
  <checkpoint_filename>checkpoint</checkpoint_filename>
</task></job_desc>
XML

"$slot_bin" --quiet --slot "$work/slot" --events "$work/events" "$work/job" &
client=$!
pid=""
for _ in $(seq 1 100); do
  pid=$(sed -n 's/.*"event":"start","run":1,"pid":\([0-9]*\).*/\1/p' "$work/events" 2>/dev/null || true)
  [ -n "$pid" ] && break
  sleep 0.1
done
[ -n "$pid" ] || { echo "the wrapper did not start" >&2; exit 1; }

sleep $((seconds - 2))
tck=$(getconf CLK_TCK)
read -r utime stime < <(awk '{ sub(/^.*\) /, ""); print $12, $13 }' "/proc/$pid/stat")
hwm=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status")
rss=$(awk '/^VmRSS/ { print $2 }' "/proc/$pid/status")
threads=$(awk '/^Threads/ { print $2 }' "/proc/$pid/status")
status=0
wait "$client" || status=$?
reports=$(grep -c '"event":"status"' "$work/events" || true)

awk -v u="$utime" -v s="$stime" -v t="$tck" -v secs="$((seconds - 2))" -v hwm="$hwm" \
    -v rss="$rss" -v th="$threads" -v rep="$reports" -v st="$status" -v ck="$CHECKPOINTS" 'BEGIN {
  cpu = (u + s) / t
  printf "wrapper over %d s of a running task (checkpoints: %s):\n", secs, ck
  printf "  CPU time        %.2f s user + %.2f s system = %.2f s (%.3f%% of one core)\n", u / t, s / t, cpu, 100 * cpu / secs
  printf "  resident size   %d KiB now, %d KiB peak\n", rss, hwm
  printf "  threads         %d\n", th
  printf "  status reports  %d; job exit status %d\n", rep, st
}'
