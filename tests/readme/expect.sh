# What each sh block of README.md promises, keyed by the name in the "<!-- readme: NAME -->"
# line above the block. run_blocks.sh runs the block in the scratch tree (the current
# directory; HOME is a scratch directory too), then calls check_NAME, which calls `fail` for
# every promise not kept. $out is the block's standard output and error together; $work the
# test's scratch directory, for what one check leaves for a later one.
# A block named in `not_run` is not run; its check says what stands for it instead.

not_run="check workflow_cluster"

# The results file: the five-line header box, then at least one pattern line, each found in at
# least MIN sequences (the second column).
results_with_patterns() {  # FILE MIN
  local file=$1 min=$2
  [[ -f $file ]] || { fail "$file was not written"; return; }
  [[ $(sed -n 3p "$file") == "#                       FINAL RESULTS                    #" ]] ||
    fail "$file does not start with the header box"
  local count
  count=$(tail -n +6 "$file" | wc -l)
  ((count > 0)) || fail "$file holds no pattern"
  tail -n +6 "$file" | awk -F'\t' -v min="$min" -v f="$file" '
    NF < 3 || $2 < min { print "  FAILED: " f ": " $0; bad = 1 } END { exit bad }' ||
    fail "$file has lines found in fewer than $min sequences"
}

check_example() {
  results_with_patterns results.txt 5
  grep -q "The patterns are in .*/results.txt" "$out" || fail "no closing line naming results.txt"
  cp results.txt "$work/example-results.txt"
}

# The whole suite and the fuzzing are CI itself; running them here would run this test again.
check_check() {
  grep -q 'tools/check' .ci/run || fail ".ci/run does not run tools/check"
}

check_example_by_hand() {
  results_with_patterns results.txt 5
  cmp -s results.txt "$work/example-results.txt" || fail "results.txt differs from tools/check --example's"
}

check_modes() {
  [[ -f sample.txt ]] && (($(tail -n +6 sample.txt | wc -l) > 0)) ||
    fail "sample.txt holds no elementary pattern"
  results_with_patterns brackets.txt 5
  grep -q '\[' brackets.txt || fail "brackets.txt has no pattern with a class"
}

check_fasta() {
  (($(wc -l <globins-small.seq) == 45)) || fail "globins-small.seq does not hold 45 sequences"
  grep -q "MYG_ESCGI 153 VLSDAEWQLVLNIWAKVEADVAGHGQDILIRLFKGHPETLEKFDKF" "$out" ||
    fail "head does not show the line the README shows"
  grep -q "tidyseq: 45 sequences, 6519 residues, shortest 141, longest 153" "$out" ||
    fail "tidyseq's closing line is not the one the README shows"
  [[ -f globins-sample.txt ]] && (($(tail -n +6 globins-sample.txt | wc -l) > 0)) ||
    fail "globins-sample.txt holds no elementary pattern"
  results_with_patterns globins-patterns.txt 23
}

# velmora-report on the globins: a ranked family table on standard output, the sites beside it.
check_report_families() {
  grep -q $'^rank\tfamily\tpattern\tprosite\tregex' "$out" || fail "no patterns table header"
  grep -q $'^1\t1\tKL.VDP.NF\tK-L-x-V-D-P-x-N-F.\t.*\t32\t32\t' "$out" ||
    fail "the first family is not KL.VDP.NF in 32 globins"
  [[ $(head -1 globins-sites.tsv 2>/dev/null) == $'rank\tsequence\tstart\tend\ttext' ]] ||
    fail "globins-sites.tsv does not start with its header"
}

check_proteome() {
  grep -q "masked 12 residues of low complexity (SEG, protein)" "$out" ||
    fail "tidyseq does not report the masked residues the README shows"
  grep -q '[a-z]' proteome.seq || fail "proteome.seq has no masked letter"
  results_with_patterns proteome-patterns.txt 23
  tail -n +6 proteome-patterns.txt | cut -f3 | grep -q '[a-z]' &&
    fail "a pattern holds a masked letter"
}

check_install() {
  local prefix="$HOME/.local" f
  for f in bin/velmora bin/tidyseq share/man/man1/velmora.1 share/man/man1/tidyseq.1; do
    [[ -f $prefix/$f ]] || fail "$prefix/$f was not installed"
  done
  "$prefix/bin/tidyseq" --version | grep -q '^tidyseq ' || fail "the installed tidyseq does not run"
}

check_workflow() {
  local f
  for f in family.seq results.txt velmora.log patterns.tsv sites.tsv report.json report.html; do
    [[ -s example-results/caudal/$f ]] || fail "example-results/caudal/$f was not written"
  done
  [[ $(awk -F'\t' 'NR > 1 && $8 == "ok"' example-results/summary.tsv | wc -l) -eq 3 ]] ||
    fail "example-results/summary.tsv does not list the three families as done"
  grep -q 'href="caudal/report.html"' example-results/index.html ||
    fail "example-results/index.html does not link the families' reports"
}

# Needs a Slurm cluster: ctest -L workflow runs the same profile on a one-node cluster it starts
# (tests/workflow/run_slurm.sh).
check_workflow_cluster() { :; }
# The example's HTML report: the page with the run's document in place of the template's
# token, and the patterns table on standard output. The browser test (ctest -L browser) checks
# the page itself.
check_html_report() {
  results_with_patterns caudal-positions.txt 5
  [[ -f report.html ]] || { fail "report.html was not written"; return; }
  grep -q '<script type="application/json" id="velmora-data">{' report.html ||
    fail "report.html does not hold the report's JSON document"
  grep -q '__VELMORA_REPORT_JSON__' report.html && fail "report.html still holds the template's token"
  grep -q 'caudal-act-tiny.seq"' report.html || fail "report.html does not name its input"
  [[ $(head -1 "$out") == rank$'\t'family$'\t'pattern$'\t'* ]] ||
    fail "the patterns table does not lead standard output"
}
