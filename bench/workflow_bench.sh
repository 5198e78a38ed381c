#!/usr/bin/env bash
# What the workflow costs per family: the shared protein sets are cut into families of CHUNK
# sequences (FASTA files, in file order), the workflow runs over all of them locally with
# every core, and the wall time gives families per minute; Snakemake's benchmark files give
# each step's time per family (total, median, slowest). Not run by ctest.
#
#   bench/workflow_bench.sh [BUILD_DIR] [CHUNK] [JOBS]
#
# BUILD_DIR defaults to build/release (cmake --preset release && cmake --build --preset
# release); its velmora, tidyseq and velmora-report go first on PATH. CHUNK defaults to 30,
# JOBS to nproc; DATA overrides the data folder. velmora runs with -l4 -w10 -c3 -v and -k at
# FRACTION (default 0.7) of each family's sequences: at half, one family of 30 near-identical
# globins gives 63,626 patterns, which take velmora 98 s and velmora-report more than 8 GB.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
chunk=${2:-30}
jobs=${3:-$(nproc)}
data=${DATA:-$root/../shared/data}
fraction=${FRACTION:-0.7}
sets=(caudal-act-tiny globins-small globins-medium uniprot-large)

for dir in "$build/tools/velmora-report" "$build/tools/tidyseq" "$build/src"; do
  [[ -d $dir ]] && PATH=$dir:$PATH
done
for program in snakemake tidyseq velmora velmora-report; do
  command -v "$program" >/dev/null || { echo "no $program on PATH (build $build?)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/families"
for set in "${sets[@]}"; do
  [[ -r $data/$set.txt ]] || { echo "cannot read $data/$set.txt; set DATA" >&2; exit 1; }
  awk -v chunk="$chunk" -v out="$work/families/$set" '
    (NR - 1) % chunk == 0 { if (file) close(file); file = sprintf("%s-%03d.fa", out, ++n) }
    { sub(/^>/, "", $1); print ">" $1 > file; print $3 > file }' "$data/$set.txt"
done
families=$(ls "$work/families" | wc -l)
sequences=$(for set in "${sets[@]}"; do cat "$data/$set.txt"; done | wc -l)
echo "input: $families families of up to $chunk sequences ($sequences sequences), -k at" \
  "$fraction of each, $jobs jobs"

cd "$work"
printf 'families: families\nresults: results\nvelmora: {support: {fraction: %s}}\n' "$fraction" \
  >config.yaml
# A copy of the workflow, so that editing it meanwhile does not make the second run redo work.
cp -r "$root/workflow" "$work/workflow"
snakefile=$work/workflow/Snakefile
start=$(date +%s%N)
snakemake -s "$snakefile" -j "$jobs" --keep-going --configfile config.yaml >run.log 2>&1 || {
  tail -n 30 run.log >&2
  exit 1
}
end=$(date +%s%N)
ms=$(((end - start) / 1000000))
ok=$(awk -F'\t' 'NR > 1 && $8 == "ok"' results/summary.tsv | wc -l)
((ok == families)) || { echo "only $ok of $families families have a report" >&2; exit 1; }

# Snakemake's own start and bookkeeping: a run with nothing left to do.
start=$(date +%s%N)
snakemake -s "$snakefile" -j "$jobs" --configfile config.yaml >again.log 2>&1
end=$(date +%s%N)
idle_ms=$(((end - start) / 1000000))

# Each step's own time, from the workflow's benchmark files (logs/STEP.time.tsv).
for step in tidyseq velmora report; do
  for f in results/*/logs/$step.time.tsv; do
    awk -v step="$step" -v family="$(basename "$(dirname "$(dirname "$f")")")" \
      'NR == 2 { print step, family, $1, $3 }' "$f"
  done
done >times.txt
awk -v f="$families" -v ms="$ms" -v idle="$idle_ms" -v jobs="$jobs" '
  BEGIN {
    printf "workflow: %d families in %.1f s with -j %d: %.1f families per minute\n", f, ms / 1000, jobs, f * 60000 / ms
    printf "snakemake with nothing to do: %.1f s\n", idle / 1000
  }'
sort -k3,3g times.txt | awk '
  { n[$1]++; total[$1] += $3; t[$1, n[$1]] = $3; if ($3 >= top[$1]) { top[$1] = $3; slow[$1] = $2 }
    if ($4 + 0 > rss[$1]) rss[$1] = $4 + 0 }
  END {
    for (step in n) all += total[step]
    printf "%-8s %9s %9s %9s %9s  %s\n", "step", "total s", "median s", "max s", "peak MB", "slowest family"
    split("tidyseq velmora report", steps, " ")
    for (i = 1; i <= 3; ++i) {
      s = steps[i]
      printf "%-8s %9.1f %9.3f %9.3f %9.1f  %s\n", s, total[s], t[s, int((n[s] + 1) / 2)], top[s], rss[s], slow[s]
    }
    printf "per family: %.2f s of step time on average (the sum over steps, %.0f s, over %d families)\n", all / n["velmora"], all, n["velmora"]
  }'
