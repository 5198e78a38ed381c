#!/usr/bin/env bash
# Times the HTML report of 50,000 patterns: writing the page, then opening it in headless
# Chromium until the table is drawn (bench/html_open.mjs, best of RUNS fresh browsers).
#
#   bench/html_bench.sh [VELMORA_REPORT] [RUNS]
#
# VELMORA_REPORT defaults to build/release/tools/velmora-report/velmora-report. Its input is
# made by bench/html_input.py (2000 sequences, families of 1 to 5 patterns sharing 3 to 12
# sites); the page is written twice: with the default --html-top and with every family in it.
# Without the program the page is made from fake_report.py's synthetic document by embed.py,
# the same substitution velmora-report does. Needs node, chromium and tools/setup browser.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
report=${1:-$root/build/release/tools/velmora-report/velmora-report}
runs=${2:-3}
patterns=50000

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ms_since() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }
open_page() { node "$root/bench/html_open.mjs" "$1" "$runs"; }

if [[ -x "$report" ]]; then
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
else
  echo "no velmora-report at $report: timing the page made by embed.py instead"
  python3 "$root/tests/browser/fake_report.py" --synthetic "$patterns" >"$tmp/report.json"
  start=$(date +%s%N)
  python3 "$root/tests/browser/embed.py" "$root/tools/velmora-report/html/page.html" \
    "$tmp/report.json" "$tmp/report.html"
  written=$(ms_since "$start")
  echo "write (embed.py, every family in the page): $written ms for $patterns patterns," \
       "$(wc -c <"$tmp/report.html") bytes"
  open_page "$tmp/report.html"
fi
