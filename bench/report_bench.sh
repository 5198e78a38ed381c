#!/usr/bin/env bash
# velmora full runs with -p on the shared protein sets, then velmora-report of each run: with
# every output (TSV, sites, JSON, HTML) and with the patterns table only. Wall times (median of
# REPEATS runs, default 5), peak memory of velmora and of the full report (and its bytes per
# site), and the ratios report/velmora of time. DENSE=1 adds a dense family: the last 30
# globins of globins-medium, near-identical, at half support (63,626 patterns; velmora takes
# half a minute, so one run each). Not run by ctest.
#   [REPEATS=N] [DENSE=1] bench/report_bench.sh [build-dir] [data-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
data=${2:-}
if [ -z "$data" ]; then
  for d in "$here/../shared/data" "$here/../../shared/data"; do
    [ -d "$d" ] && data=$d && break
  done
fi
[ -d "$data" ] || { echo "report_bench.sh: no data directory (give it as second argument)" >&2; exit 2; }
velmora=$build/src/velmora
report=$build/tools/velmora-report/velmora-report
if [ ! -x "$velmora" ] || [ ! -x "$report" ]; then
  cmake --preset release >/dev/null && cmake --build --preset release >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name  file  options
runs=(
  "small-v       globins-small.txt   -l4 -w10 -c3 -v -k22"
  "medium-v      globins-medium.txt  -l4 -w10 -c3 -v -k315"
  "medium-v200   globins-medium.txt  -l4 -w10 -c3 -v -k200"
  "medium-occ    globins-medium.txt  -l4 -w10 -c3 -k300"
  "large-v       uniprot-large.txt   -l4 -w10 -c3 -v -k100"
  "large-occ     uniprot-large.txt   -l4 -w10 -c3 -k300"
)
if [ "${DENSE:-0}" = 1 ]; then
  tail -n 30 "$data/globins-medium.txt" >"$work/dense30.txt"
  runs+=("dense30      @dense30.txt        -l4 -w10 -c3 -v -k15")
fi
# Median wall time of `repeats` runs of a command, in seconds; peak memory of the runs in KB
# into the file named by $1. Outputs are removed before each run, so that every run writes new
# files (replacing a file costs a filesystem flush that is no part of either program).
timed() {
  local rss=$1
  shift
  local times=() peak=0
  for ((i = 0; i < repeats; ++i)); do
    rm -f "$work"/res.txt "$work"/p.tsv "$work"/s.tsv "$work"/r.json "$work"/r.html "$work"/t.tsv
    local start=$EPOCHREALTIME
    /usr/bin/time -f %M -o "$work/kb" "$@" >"$work/stdout.txt"
    local end=$EPOCHREALTIME
    times+=("$(echo "$end - $start" | bc -l)")
    local kb
    kb=$(tail -n 1 "$work/kb")
    ((kb > peak)) && peak=$kb
  done
  echo "$peak" >"$rss"
  printf '%s\n' "${times[@]}" | sort -g | awk '{t[NR] = $1} END {print t[int((NR + 1) / 2)]}'
}
echo "median of ${REPEATS:-5} runs each"
printf '%-12s %8s %8s %9s %9s %9s %7s %7s %7s %7s %7s\n' run patterns sites velmora-s \
  report-s table-s vel-MB rep-MB B/site ratio table
for r in "${runs[@]}"; do
  read -r name file options <<<"$r"
  # A name with @ is a file made here.
  if [[ $file == @* ]]; then input=$work/${file#@}; else input=$data/$file; fi
  repeats=${REPEATS:-5}
  [[ $name == dense* ]] && repeats=1
  # shellcheck disable=SC2086
  vs=$(timed "$work/vkb" "$velmora" $options -p "-i$input" "-o$work/res.txt")
  # The last run's results and console output, which the report runs read.
  mv "$work/res.txt" "$work/run.txt"
  mv "$work/stdout.txt" "$work/log.txt"
  rs=$(timed "$work/rkb" "$report" --log "$work/log.txt" --patterns "$work/p.tsv" \
    --sites "$work/s.tsv" --json "$work/r.json" --html "$work/r.html" "$input" "$work/run.txt")
  ts=$(timed "$work/tkb" "$report" --log "$work/log.txt" --patterns "$work/t.tsv" \
    "$input" "$work/run.txt")
  "$report" --log "$work/log.txt" --patterns "$work/p.tsv" --sites "$work/s.tsv" \
    "$input" "$work/run.txt"
  sites=$(($(wc -l <"$work/s.tsv") - 1))
  vkb=$(cat "$work/vkb") rkb=$(cat "$work/rkb")
  printf '%-12s %8d %8d %9.3f %9.3f %9.3f %7.1f %7.1f %7.0f %7.2f %7.2f\n' "$name" \
    $(($(wc -l <"$work/p.tsv") - 1)) "$sites" "$vs" "$rs" "$ts" \
    "$(echo "$vkb/1024" | bc -l)" "$(echo "$rkb/1024" | bc -l)" \
    "$(echo "if ($sites > 0) $rkb*1024/$sites else 0" | bc -l)" \
    "$(echo "if ($vs > 0) $rs/$vs else 0" | bc -l)" "$(echo "if ($vs > 0) $ts/$vs else 0" | bc -l)"
done
