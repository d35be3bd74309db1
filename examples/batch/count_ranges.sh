#!/bin/sh
# count_ranges.sh - counts the primes of each range read from standard
# input ("FROM TO", one range a line), running up to N prime-count workers
# at once in the background.
#
#   count_ranges.sh --results DIR [--nthreads N]
#
# Writes range i's count to DIR/part_<i>.txt and its fraction done (ranges
# finished / ranges) to fraction_done.txt of the working directory, where
# the workers keep their checkpoints too: a worker started again resumes
# its range. Exit status 1 when a worker fails.
set -u
results=.
workers=2
while [ $# -gt 0 ]; do
  case "$1" in
    --results) results=$2; shift 2 ;;
    --nthreads) workers=$2; shift 2 ;;
    *) echo "count_ranges.sh: unknown argument $1" >&2; exit 1 ;;
  esac
done
[ "$workers" -ge 1 ] 2>/dev/null || workers=1

# The wrapper starts a program by its real path (the project's copy), so
# the project's other programs are found beside it.
here=$(dirname "$0")

ranges=$(cat)
total=$(printf '%s\n' "$ranges" | grep -c .)
finished=0
failed=0
# The fraction is written aside and renamed: the wrapper never reads the
# file half written (empty, which would count as 0 done).
echo 0 > fraction_done.tmp && mv fraction_done.tmp fraction_done.txt

# Asked to end (the client quits or aborts), the script ends its workers
# too; they keep their checkpoints for the next start.
pids=""
trap 'kill $pids 2>/dev/null; exit 143' TERM

# One batch of up to $workers ranges at a time.
i=0
while read -r from to; do
  [ -n "$from" ] || continue
  i=$((i + 1))
  "$here/prime-count" --from "$from" --to "$to" --label "range $i" \
    --output "$results/part_$i.txt" --checkpoint "checkpoint_$i.txt" &
  pids="$pids $!"
  if [ $((i % workers)) -eq 0 ] || [ "$i" -eq "$total" ]; then
    for pid in $pids; do
      wait "$pid" || failed=1
      finished=$((finished + 1))
      echo "$finished $total" | awk '{ printf "%.4f\n", $1 / $2 }' > fraction_done.tmp &&
        mv fraction_done.tmp fraction_done.txt
    done
    pids=""
  fi
done <<RANGES
$ranges
RANGES
exit $failed
