#!/usr/bin/env bash
# Times the HTML report of 50,000 patterns: writing the page, then opening it in headless
# Chromium until the table is drawn (bench/html_open.mjs, best of RUNS fresh browsers).
#
#   bench/html_bench.sh [VELMORA_REPORT] [RUNS]
#
# VELMORA_REPORT defaults to build/release/tools/velmora-report/velmora-report. Its input is
# made by bench/html_input.py (2000 sequences, families of 1 to 5 patterns sharing 3 to 12
# sites); the page is written twice: with the default --html-top and with every family in it.
# Needs python3, node, chromium and tools/setup browser.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
report=${1:-$root/build/release/tools/velmora-report/velmora-report}
runs=${2:-3}
patterns=50000

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ms_since() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }
open_page() { node "$root/bench/html_open.mjs" "$1" "$runs"; }

[[ -x "$report" ]] || { echo "no velmora-report at $report; build it or pass its path" >&2; exit 1; }

python3 "$root/bench/html_input.py" "$patterns" "$tmp"
cd "$tmp"
# The same run without --html: what the rest of the report costs, for comparison.
start=$(date +%s%N)
"$report" --log velmora.log --patterns /dev/null bench.seq results.txt
echo "write (no --html): $(ms_since "$start") ms for $patterns patterns"
for top in default all; do
  opt=()
  [[ $top == all ]] && opt=(--html-top "$patterns")
  start=$(date +%s%N)
  "$report" --log velmora.log "${opt[@]}" --html "report-$top.html" --patterns /dev/null \
    bench.seq results.txt
  written=$(ms_since "$start")
  echo "write ($top --html-top): $written ms for $patterns patterns," \
       "$(wc -c <"report-$top.html") bytes"
  open_page "report-$top.html"
done
