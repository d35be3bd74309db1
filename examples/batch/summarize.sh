#!/bin/sh
# summarize.sh - adds up the parts that count_ranges.sh wrote, after
# checking that every range of work/ranges.txt has its part. Prints the
# parts and the total; exit status 1 when a part is missing.
set -u
expected=$(grep -c . work/ranges.txt)
total=0
i=1
while [ "$i" -le "$expected" ]; do
  part=part_$i.txt
  if [ ! -s "$part" ]; then
    echo "summarize.sh: $part is missing" >&2
    exit 1
  fi
  cat "$part"
  # A part reads "range I: N primes in [A, B)".
  n=$(sed 's/.*: \([0-9]*\) primes.*/\1/' "$part")
  total=$((total + n))
  i=$((i + 1))
done
echo "total: $total primes in $expected ranges"
