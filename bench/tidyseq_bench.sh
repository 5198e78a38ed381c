#!/usr/bin/env bash
# Times tidyseq on a ~1 MB FASTA file made from shared/data/uniprot-large.txt (about 2100
# protein sequences): header ">ID", sequence wrapped at 60 columns. The output must give the
# data file back without the '>', so a fast but wrong converter does not pass for a fast one.
#
#   bench/tidyseq_bench.sh [TIDYSEQ] [RUNS]
#
# TIDYSEQ defaults to build/release/tools/tidyseq/tidyseq (cmake --preset release, then
# cmake --build --preset release --target tidyseq); DATA overrides the data file.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
tidyseq=${1:-$root/build/release/tools/tidyseq/tidyseq}
runs=${2:-5}
data=${DATA:-$root/../shared/data/uniprot-large.txt}

[ -x "$tidyseq" ] || { echo "no tidyseq at $tidyseq; build it or pass its path" >&2; exit 1; }
[ -r "$data" ] || { echo "cannot read $data; set DATA" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
awk '{ print $1; for (i = 1; i <= length($3); i += 60) print substr($3, i, 60) }' "$data" \
  > "$tmp/in.fa"
sed 's/^>//' "$data" > "$tmp/want.txt"

bytes=$(wc -c < "$tmp/in.fa")
seqs=$(grep -c '^>' "$tmp/in.fa")
echo "input: $seqs sequences, $bytes bytes of FASTA"

best=
for ((i = 1; i <= runs; ++i)); do
  start=$(date +%s%N)
  "$tidyseq" -q "$tmp/in.fa" -o "$tmp/out.txt"
  end=$(date +%s%N)
  us=$(( (end - start) / 1000 ))
  if ! cmp -s "$tmp/out.txt" "$tmp/want.txt"; then
    echo "run $i: output differs from the data file" >&2
    exit 1
  fi
  printf 'run %d: %d.%03d ms\n' "$i" $((us / 1000)) $((us % 1000))
  if [ -z "$best" ] || [ "$us" -lt "$best" ]; then best=$us; fi
done
printf 'tidyseq: best of %d runs: %d.%03d ms for %d bytes (%d sequences)\n' \
  "$runs" $((best / 1000)) $((best % 1000)) "$bytes" "$seqs"
