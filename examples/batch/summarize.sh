#!/bin/sh
# summarize.sh - adds up the parts that count_ranges.sh wrote, after
# checking that every range of work/ranges.txt has its part, into
# summary.txt: the parts and the total. The summary is written aside and
# renamed once complete, so that a task ended halfway and started again
# (the client quits, the computer goes down) never leaves half a summary
# or one written twice; standard output is only a log. Exit status 1 when
# a part is missing.
set -u
expected=$(grep -c . work/ranges.txt)
total=0
i=1
: > summary.tmp
while [ "$i" -le "$expected" ]; do
  part=part_$i.txt
  if [ ! -s "$part" ]; then
    echo "summarize.sh: $part is missing" >&2
    exit 1
  fi
  cat "$part" >> summary.tmp
  # A part reads "range I: N primes in [A, B)".
  n=$(sed 's/.*: \([0-9]*\) primes.*/\1/' "$part")
  total=$((total + n))
  i=$((i + 1))
done
echo "total: $total primes in $expected ranges" >> summary.tmp
mv summary.tmp summary.txt
echo "summarize.sh: summary.txt written, $total primes in $expected ranges"
