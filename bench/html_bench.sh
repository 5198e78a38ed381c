#!/usr/bin/env bash
# Times the HTML report of 50,000 patterns: writing the page, then opening it in headless
# Chromium until the table is drawn (bench/html_open.mjs, best of RUNS fresh browsers).
#
#   bench/html_bench.sh [VELMORA_REPORT] [RUNS]
#
# VELMORA_REPORT defaults to build/release/tools/velmora-report/velmora-report. Its input is
# made by bench/html_input.py (2000 sequences, families of 1 to 5 patterns sharing 3 to 12
# sites); the page is written with the default --html-top (200 families) and with every family
# in it, and both are opened. Needs python3, node, chromium and tools/setup browser.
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
# Each write with and without the log: with it (velmora ran with -v) the p-values are the exact
# tails over the sequences, without it the Poisson tails of the occurrence counts; the runs
# without --html tell the page's share of the time.
write() { # NAME OPTION...
  local name=$1 start
  shift
  start=$(date +%s%N)
  "$report" "$@" --patterns /dev/null bench.seq results.txt
  echo "write ($name): $(ms_since "$start") ms for $patterns patterns"
}
for log in "--log velmora.log" ""; do
  label=${log:+with --log}
  label=${label:-without --log}
  # shellcheck disable=SC2086
  write "$label, no --html" $log
  write "$label, --html, default --html-top" $log --html report-default.html
  write "$label, --html, --html-top $patterns" $log --html-top "$patterns" --html report-all.html
done
for top in default all; do
  echo "open (report-$top.html, $(wc -c <"report-$top.html") bytes):"
  open_page "report-$top.html"
done
