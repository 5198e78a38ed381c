#!/usr/bin/env bash
# velmora full runs with -p on the shared protein sets, then velmora-report of each run: with
# every output (TSV, sites, JSON, HTML) and with the patterns table only. Wall times, peak
# memory of velmora and of the full report (and its bytes per site), and the ratios
# report/velmora of time. Not run by ctest.
#   bench/report_bench.sh [build-dir] [data-dir]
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
printf '%-12s %8s %8s %9s %9s %9s %7s %7s %7s %7s %7s\n' run patterns sites velmora-s \
  report-s table-s vel-MB rep-MB B/site ratio table
for r in "${runs[@]}"; do
  read -r name file options <<<"$r"
  # shellcheck disable=SC2086
  /usr/bin/time -v -o "$work/vt" "$velmora" $options -p "-i$data/$file" "-o$work/res.txt" \
    >"$work/log.txt"
  /usr/bin/time -v -o "$work/rt" "$report" --log "$work/log.txt" --patterns "$work/p.tsv" \
    --sites "$work/s.tsv" --json "$work/r.json" --html "$work/r.html" "$data/$file" "$work/res.txt"
  /usr/bin/time -v -o "$work/tt" "$report" --log "$work/log.txt" --patterns "$work/t.tsv" \
    "$data/$file" "$work/res.txt"
  secs() { awk -F': ' '/Elapsed/ {n = split($2, t, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + t[i]; print s}' "$1"; }
  kb() { awk -F': ' '/Maximum resident/ {print $2}' "$1"; }
  vs=$(secs "$work/vt") rs=$(secs "$work/rt") ts=$(secs "$work/tt")
  sites=$(($(wc -l <"$work/s.tsv") - 1))
  printf '%-12s %8d %8d %9.2f %9.2f %9.2f %7.1f %7.1f %7.0f %7.2f %7.2f\n' "$name" \
    $(($(wc -l <"$work/p.tsv") - 1)) "$sites" "$vs" "$rs" "$ts" \
    "$(echo "$(kb "$work/vt")/1024" | bc -l)" "$(echo "$(kb "$work/rt")/1024" | bc -l)" \
    "$(echo "if ($sites > 0) $(kb "$work/rt")*1024/$sites else 0" | bc -l)" \
    "$(echo "if ($vs > 0) $rs/$vs else 0" | bc -l)" "$(echo "if ($vs > 0) $ts/$vs else 0" | bc -l)"
done
