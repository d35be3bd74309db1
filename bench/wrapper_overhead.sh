#!/usr/bin/env bash
# bench/wrapper_overhead.sh - the wrapper's own cost while a task runs.
#
# Runs the wrapper under kavri-slot on a one-task job whose task computes
# for SECONDS (default 60) and writes its fraction done and a checkpoint
# every second, and samples the wrapper process itself (not its task) from
# /proc shortly before the task ends: its user and system CPU seconds, its
# peak and current resident size, and its thread count. Prints the figures;
# nothing is asserted. The CPU time is the scheduler's run time of the
# wrapper's threads (nanosecond resolution, from /proc/PID/task/*/sched)
# where the kernel shows it, else user plus system time in clock ticks.
#
# With CHECKPOINTS=no in the environment the task never touches its
# checkpoint file, which leaves out the wrapper's checkpoint writes (each
# one flushed to disk).
#
# With --tsv the figures are printed as "name<TAB>value" lines instead:
# cpu_share (percent of one core), cpu_seconds, rss_kib, hwm_kib, threads,
# reports, status.
#
# usage: bench/wrapper_overhead.sh [--tsv] [BUILD_DIR] [SECONDS]
set -euo pipefail

tsv=no
if [ "${1:-}" = --tsv ]; then
  tsv=yes
  shift
fi
case "${1:-}" in -*)
  echo "usage: bench/wrapper_overhead.sh [--tsv] [BUILD_DIR] [SECONDS]" >&2
  exit 2 ;;
esac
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

if [ "$tsv" = yes ]; then
  # Only the figures go to standard output.
  "$slot_bin" --quiet --slot "$work/slot" --events "$work/events" "$work/job" >&2 &
else
  "$slot_bin" --quiet --slot "$work/slot" --events "$work/events" "$work/job" &
fi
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
# Milliseconds on a CPU, summed over the threads; empty when not shown.
run_ms=$(cat /proc/"$pid"/task/*/sched 2>/dev/null |
  awk '/^se.sum_exec_runtime/ { ms += $3; seen = 1 } END { if (seen) printf "%.6f", ms }')
hwm=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status")
rss=$(awk '/^VmRSS/ { print $2 }' "/proc/$pid/status")
threads=$(awk '/^Threads/ { print $2 }' "/proc/$pid/status")
status=0
wait "$client" || status=$?
reports=$(grep -c '"event":"status"' "$work/events" || true)

awk -v tsv="$tsv" -v run_ms="$run_ms" -v u="$utime" -v s="$stime" -v t="$tck" -v secs="$((seconds - 2))" -v hwm="$hwm" \
    -v rss="$rss" -v th="$threads" -v rep="$reports" -v st="$status" -v ck="$CHECKPOINTS" 'BEGIN {
  cpu = (u + s) / t
  if (run_ms != "" && run_ms > 0) cpu = run_ms / 1000
  if (tsv == "yes") {
    printf "cpu_share\t%.4f\ncpu_seconds\t%.6f\nrss_kib\t%d\nhwm_kib\t%d\n", 100 * cpu / secs, cpu, rss, hwm
    printf "threads\t%d\nreports\t%d\nstatus\t%d\n", th, rep, st
    exit
  }
  printf "wrapper over %d s of a running task (checkpoints: %s):\n", secs, ck
  printf "  CPU time        %.4f s (%.3f%% of one core); %.2f s user + %.2f s system in ticks\n", cpu, 100 * cpu / secs, u / t, s / t
  printf "  resident size   %d KiB now, %d KiB peak\n", rss, hwm
  printf "  threads         %d\n", th
  printf "  status reports  %d; job exit status %d\n", rep, st
}'
