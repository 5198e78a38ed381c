# Checks shared by the workflow tests; sourced. Each works out what to expect from the inputs
# and from the programs' own outputs, not from the workflow's code.

fail() {  # fail MESSAGE [FILE]: the message, the file's end, exit 1
  echo "FAIL: $1" >&2
  if [[ -n "${2:-}" && -f "$2" ]]; then tail -n 40 "$2" | sed 's/^/  | /' >&2; fi
  exit 1
}

# The parameters both tests run with: -k is 60% of each family's sequences, rounded up.
write_config() {
  cat >"$1" <<'EOF'
families: families
results: results
velmora:
  l: 4
  w: 10
  c: 3
  support: {fraction: 0.6, by: sequences}
EOF
}

# expect_jobs LOG RULE COUNT...: snakemake's job table names exactly these rules and counts.
expect_jobs() {
  local log=$1 want got
  shift
  want=$(printf '%s %s\n' "$@" | sort)
  got=$(awk '/^Job stats:/ { t = 1; next } t && /^total/ { exit }
             t && $2 ~ /^[0-9]+$/ && $1 != "all" { print $1, $2 }' "$log" | sort)
  [[ "$got" == "$want" ]] || fail "jobs run: $(echo $got), expected: $(echo $want)" "$log"
}

# check_family NAME SEQUENCES SOURCE: every file of results/NAME.
check_family() {
  local name=$1 n=$2 dir=results/$1 k patterns sites
  for f in family.seq results.txt velmora.log patterns.tsv sites.tsv report.json report.html; do
    [[ -s $dir/$f ]] || fail "$dir/$f is missing or empty"
  done
  ! ls "$dir"/logs/*.failed >/dev/null 2>&1 || fail "$dir has a failed step" "$dir"/logs/*.failed
  [[ $(wc -l <"$dir/family.seq") -eq $n ]] || fail "$dir/family.seq: not $n sequences (from $3)"
  awk 'NF != 3 || length($3) != $2 { exit 1 }' "$dir/family.seq" ||
    fail "$dir/family.seq is not velmora input"

  k=$(((6 * n + 9) / 10))
  grep -qx $'\t-k : '"$k" "$dir/velmora.log" || fail "$name: -k is not $k" "$dir/velmora.log"
  grep -qx $'\t-p : ON' "$dir/velmora.log" || fail "$name: velmora ran without -p"
  grep -qx $'\t-v : ON' "$dir/velmora.log" || fail "$name: velmora ran without -v"
  [[ $(tail -n 1 "$dir/velmora.log") == "Yeap!" ]] || fail "$name: velmora's log is cut short"

  # Pattern lines: support, sequences, pattern, then the -p pairs.
  patterns=$(awk '!/^#/ && NF >= 3' "$dir/results.txt" | wc -l)
  sites=$(awk '!/^#/ && NF >= 3 { n += (NF - 3) / 2 } END { print n + 0 }' "$dir/results.txt")
  ((patterns > 0)) || fail "$name: velmora found no pattern; the fixture should give some"
  [[ $(head -n 1 "$dir/patterns.tsv") == $'rank\tfamily\tpattern\tprosite\tregex\tsupport\tsequences\tfixed\textent\texpected\tpvalue\tevalue' ]] ||
    fail "$dir/patterns.tsv: header" "$dir/patterns.tsv"
  [[ $(($(wc -l <"$dir/patterns.tsv") - 1)) -eq $patterns ]] ||
    fail "$dir/patterns.tsv: not the $patterns patterns of results.txt"
  [[ $(head -n 1 "$dir/sites.tsv") == $'rank\tsequence\tstart\tend\ttext' ]] ||
    fail "$dir/sites.tsv: header" "$dir/sites.tsv"
  [[ $(($(wc -l <"$dir/sites.tsv") - 1)) -eq $sites ]] ||
    fail "$dir/sites.tsv: not the $sites occurrences of results.txt"
  python3 - "$dir" "$patterns" <<'EOF' || fail "$dir/report.json does not fit the inputs"
import json, sys
folder, patterns = sys.argv[1], int(sys.argv[2])
report = json.load(open(folder + "/report.json"))
records = [line.split() for line in open(folder + "/family.seq")]
summary = report["summary"]
assert summary["sequences"] == len(records), summary
assert summary["residues"] == sum(int(r[1]) for r in records), summary
assert summary["patterns"] == patterns, summary
assert [s["id"] for s in report["sequences"]] == [r[0] for r in records]
EOF
  grep -qi '<html' "$dir/report.html" || fail "$dir/report.html is not a page"
}

# check_summary FAMILY...: summary.tsv and index.html list these families in this order.
check_summary() {
  python3 - "$@" <<'EOF' || fail "the summary does not fit the families' outputs" results/summary.tsv
import csv, sys
families = sys.argv[1:]
rows = list(csv.DictReader(open("results/summary.tsv"), delimiter="\t"))
assert [r["family"] for r in rows] == families, [r["family"] for r in rows]
page = open("results/index.html").read()
for row in rows:
    name = row["family"]
    records = [line.split() for line in open(f"results/{name}/family.seq")]
    patterns = list(csv.DictReader(open(f"results/{name}/patterns.tsv"), delimiter="\t"))
    assert row["status"] == "ok", row
    assert int(row["sequences"]) == len(records), row
    assert int(row["residues"]) == sum(int(r[1]) for r in records), row
    assert int(row["patterns"]) == len(patterns), row
    # Patterns are ranked best first, so rank 1 is the best family's best member.
    best = next(p for p in patterns if p["rank"] == "1")
    assert row["best_pattern"] == best["prosite"], (row, best)
    assert row["evalue"] == best["evalue"], (row, best)
    assert row["report"] == f"{name}/report.html", row
    assert f'href="{name}/report.html"' in page, name
    assert best["prosite"] in page, name
EOF
}
