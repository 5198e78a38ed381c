#!/usr/bin/env bash
# The browser test: velmora-report writes the pages of three velmora runs and report_test.mjs
# checks them in headless Chromium. Status 77 (skipped) only when node or chromium is missing.
#
#   run.sh VELMORA VELMORA_REPORT OUT_DIR
set -euo pipefail

velmora=$1 report=$2 out=$3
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
# The bundled protein example as the README runs it (its screenshot is docs/report.png), once
# more with classes (the logo shows their positions too), and promoters.seq: eight random DNA
# sequences, seven of them with a mutated copy of one promoter-like stretch planted, for the
# nucleotide logo.
mkdir examples
cp "$root/examples/caudal-act-tiny.seq" "$root/examples/aa-classes.txt" examples/
cp "$here/promoters.seq" .
"$velmora" -l4 -w10 -c3 -v -k5 -p -iexamples/caudal-act-tiny.seq -ocaudal-positions.txt \
  >caudal.log
"$velmora" -l4 -w10 -c3 -v -k6 -p -bexamples/aa-classes.txt -iexamples/caudal-act-tiny.seq \
  -oclasses.txt >classes.log
"$velmora" -l5 -w8 -c4 -v -k6 -p -ipromoters.seq -opromoters.txt >promoters.log

page() { # SEQUENCES RESULTS LOG NAME
  "$report" --log "$3" --html "$4.html" "$1" "$2" >"$4.tsv"
}
page examples/caudal-act-tiny.seq caudal-positions.txt caudal.log report
page examples/caudal-act-tiny.seq classes.txt classes.log classes
page promoters.seq promoters.txt promoters.log promoters
exec node "$here/report_test.mjs" "$out" report.html=protein classes.html=protein \
  promoters.html=dna
