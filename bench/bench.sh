#!/usr/bin/env bash
# Full runs on the shared protein sets: wall time, peak memory, bytes of peak memory per input
# residue, and the number of reported patterns. Not run by ctest.
#   bench/bench.sh [velmora-binary] [data-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$here/build/release/src/velmora}
data=${2:-$here/../shared/data}
if [ ! -x "$bin" ]; then
  cmake --preset release >/dev/null && cmake --build --preset release --target velmora >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name  file  extra options (-k is half the number of sequences)
runs=(
  "tiny          caudal-act-tiny.txt  -k4"
  "small         globins-small.txt    -k22"
  "medium        globins-medium.txt   -k315"
  "large         uniprot-large.txt    -k1059"
  "medium+aa     globins-medium.txt   -k315 -b$data/aa-classes.txt"
  "small-scan    globins-small.txt    -k22 -s"
  "large-scan    uniprot-large.txt    -k1059 -s"
)
printf '%-12s %9s %9s %8s %9s\n' run seconds peak-MB B/res patterns
for r in "${runs[@]}"; do
  read -r name file extra <<<"$r"
  residues=$(awk '{n += length($3)} END {print n}' "$data/$file")
  /usr/bin/time -f '%e %M' -o "$work/time" "$bin" -l4 -w10 -c3 -v $extra \
    "-i$data/$file" "-o$work/out.txt" >/dev/null
  read -r secs kb <"$work/time"
  patterns=$(($(wc -l <"$work/out.txt") - 5))
  printf '%-12s %9s %9.1f %8.1f %9d\n' "$name" "$secs" "$(echo "$kb/1024" | bc -l)" \
    "$(echo "$kb*1024/$residues" | bc -l)" "$patterns"
done
