#!/bin/sh
# monitor.sh - a daemon beside the tasks: notes once a second how many
# parts are done, until the wrapper ends it with the termination signal
# after the last task.
trap 'echo "$(date +%H:%M:%S) monitor: stopped"; exit 0' TERM
while :; do
  n=$(ls part_*.txt 2>/dev/null | wc -l)
  echo "$(date +%H:%M:%S) monitor: $n parts done"
  # Waiting on a background sleep lets the signal end it at once.
  sleep 1 &
  wait $!
done
