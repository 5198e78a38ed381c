#!/usr/bin/env bash
# The workflow run locally on the three bundled families: every per-family output and the
# summary are checked; then a fourth family is added and only it must run, a changed parameter
# must re-run velmora and the report but not tidyseq, and a broken family must fail alone.
#
#   run_local.sh WORK_DIR BIN_DIR...     (BIN_DIRs go first on PATH; exit 77 = skipped)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
snakefile=$here/../../workflow/Snakefile
work=$1
shift
for dir in "$@"; do PATH=$(cd "$dir" && pwd):$PATH; done
export PATH
source "$here/checks.sh"

command -v snakemake >/dev/null || { echo "snakemake is not installed (tools/setup)"; exit 77; }

rm -rf "$work"
mkdir -p "$work"
cd "$work"
cp -r "$here/families" families
write_config config.yaml

snakemake -s "$snakefile" -j 4 --keep-going --configfile config.yaml >first.log 2>&1 ||
  fail "the first run failed" first.log
check_family myoglobins 7 families/myoglobins.fa
check_family caudal 9 families/caudal.sto
check_family alpha-globins 13 families/alpha-globins.fa.gz
check_summary alpha-globins caudal myoglobins

# Snakemake's bookkeeping: nothing to do, then only the new family (and the summary).
snakemake -s "$snakefile" -j 4 --configfile config.yaml >again.log 2>&1 ||
  fail "the second run failed" again.log
grep -q "Nothing to be done" again.log || fail "an unchanged folder ran jobs again" again.log
stamps() { find results -path '*/logs' -prune -o -type f -newer first.log -print | sort; }
touch first.log
sleep 1
cp "$here/more/beta-globins.txt" families/
snakemake -s "$snakefile" -j 4 --configfile config.yaml >fourth.log 2>&1 ||
  fail "the run with a fourth family failed" fourth.log
expect_jobs fourth.log tidyseq 1 velmora 1 report 1 summary 1
changed=$(stamps | grep -v -e '^results/beta-globins/' -e '^results/summary.tsv$' \
  -e '^results/index.html$' || true)
[[ -z "$changed" ]] || fail "files of the first three families were written again: $changed"
check_family beta-globins 14 families/beta-globins.txt
check_summary alpha-globins beta-globins caudal myoglobins

# A changed velmora parameter re-runs velmora and the report of every family, not tidyseq.
printf 'velmora: {l: 5}\n' >l5.yaml
snakemake -s "$snakefile" -n --configfile config.yaml l5.yaml >changed.log 2>&1 || fail "the dry run with -l5 failed" changed.log
expect_jobs changed.log velmora 4 report 4 summary 1
! grep -q '^tidyseq ' changed.log || fail "a velmora parameter re-ran tidyseq" changed.log

# A family that tidyseq refuses fails with tidyseq's message; the others are not touched and
# the summary lists it.
printf 'MKV\n>late header\nMKV\n' >families/broken.fa
touch first.log
sleep 1
if snakemake -s "$snakefile" -j 4 --keep-going --configfile config.yaml >broken.log 2>&1; then
  fail "a run with a broken family succeeded" broken.log
fi
grep -q "family broken: tidyseq failed with exit status 1" broken.log || fail "no message for the broken family" \
  broken.log
[[ -s results/broken/logs/tidyseq.failed ]] || fail "no logs/tidyseq.failed for the broken family"
awk -F'\t' '$1 == "broken" && $8 ~ /^failed: tidyseq failed with exit status 1 \| tidyseq: / {
  found = 1 } END { exit !found }' \
  results/summary.tsv || fail "the summary does not list the broken family as failed" \
  results/summary.tsv
changed=$(stamps | grep -v -e '^results/broken/' -e '^results/summary.tsv$' \
  -e '^results/index.html$' || true)
[[ -z "$changed" ]] || fail "a failed family made others run again: $changed"
echo "workflow: local run checked"
