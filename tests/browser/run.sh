#!/usr/bin/env bash
# The browser test: writes the report of the bundled example and has report_test.mjs check the
# page in headless Chromium. Status 77 (skipped) only when node or chromium is missing.
#
#   run.sh VELMORA OUT_DIR [VELMORA_REPORT]
#
# Without VELMORA_REPORT the page is made by fake_report.py and embed.py instead.
set -euo pipefail

velmora=$1 out=$2 report=${3:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

if ! command -v node >/dev/null 2>&1; then
  echo "SKIP: no node on PATH (tools/setup browser installs it)"
  exit 77
fi
if [[ -z "${VELMORA_CHROMIUM:-}" ]] && ! command -v chromium >/dev/null 2>&1 &&
   ! command -v chromium-browser >/dev/null 2>&1; then
  echo "SKIP: no chromium on PATH (tools/setup browser installs it)"
  exit 77
fi
if [[ ! -d "$here/node_modules/puppeteer-core" ]]; then
  echo "puppeteer-core is missing from tests/browser/node_modules: run tools/setup browser" >&2
  exit 1
fi

rm -rf "$out/work"
mkdir -p "$out/work"
cd "$out/work"
# The bundled protein example, and promoters.seq: eight random DNA sequences, seven of them
# with a mutated copy of one promoter-like stretch planted, for the nucleotide logo.
# The protein example runs again with classes, whose positions the logo shows too.
cp "$root/examples/caudal-act-tiny.seq" "$root/examples/aa-classes.txt" "$here/promoters.seq" .
"$velmora" -l4 -w10 -c3 -v -k5 -p -icaudal-act-tiny.seq -oresults.txt >velmora.log
"$velmora" -l4 -w10 -c3 -v -k6 -p -baa-classes.txt -icaudal-act-tiny.seq -oclasses.txt \
  >classes.log
"$velmora" -l5 -w8 -c4 -v -k6 -p -ipromoters.seq -opromoters.txt >promoters.log

page() { # SEQUENCES RESULTS LOG NAME
  if [[ -n "$report" ]]; then
    "$report" --log "$3" --json "$4.json" --html "$4.html" "$1" "$2" >/dev/null
  else
    python3 "$here/fake_report.py" "$1" "$2" "$3" >"$4.json"
    python3 "$here/embed.py" "$root/tools/velmora-report/html/page.html" "$4.json" "$4.html"
  fi
}
page caudal-act-tiny.seq results.txt velmora.log report
page caudal-act-tiny.seq classes.txt classes.log classes
page promoters.seq promoters.txt promoters.log promoters
exec node "$here/report_test.mjs" "$out" report.html=protein classes.html=protein \
  promoters.html=dna
