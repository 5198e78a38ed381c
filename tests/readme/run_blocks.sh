#!/usr/bin/env bash
# Runs the sh blocks of README.md in file order, each as written (bash -e), in one scratch copy
# of the project tree with a scratch HOME, so that a block sees what the blocks above it made,
# as a reader following the README does. After each block its check_NAME of expect.sh checks
# the promised effect. Every block needs a "<!-- readme: NAME -->" line right above it.
#
#   run_blocks.sh SOURCE_DIR WORK_DIR
set -uo pipefail

src=$(cd "$1" && pwd)
work=$2
rm -rf "$work"
mkdir -p "$work/tree" "$work/home" "$work/blocks"
work=$(cd "$work" && pwd)

# The project as a fresh clone has it: tracked files and new ones, nothing ignored (no build/).
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$src" && git ls-files -z --cached --others --exclude-standard |
    tar --null -T - --ignore-failed-read -cf - 2>/dev/null) | tar -C "$work/tree" -xf -
else
  tar -C "$src" --exclude=./build -cf - . | tar -C "$work/tree" -xf -
fi

# Cut README.md into blocks/NN-NAME.sh; a block without its marker line gets the name "".
awk -v dir="$work/blocks" '
  /^<!-- readme: [A-Za-z0-9_]+ -->$/ { name = $3; marked = NR; next }
  /^```sh$/ { n++; if (marked != NR - 1) name = ""; file = sprintf("%s/%02d-%s.sh", dir, n, name);
              printf "" > file; print n, NR, name; inblock = 1; next }
  /^```$/ && inblock { inblock = 0; close(file); name = ""; next }
  inblock { print >> file }
' "$work/tree/README.md" >"$work/blocks/index"

source "$(dirname "${BASH_SOURCE[0]}")/expect.sh"

failures=0
fail() {
  echo "  FAILED: $*"
  failures=$((failures + 1))
}

cd "$work/tree"
export HOME="$work/home"
while read -r n line name; do
  echo "README.md:$line: block $n '${name}'"
  if [[ -z "$name" ]]; then
    fail "no '<!-- readme: NAME -->' line right above the block; add one and check_NAME to tests/readme/expect.sh"
    continue
  fi
  if ! declare -F "check_$name" >/dev/null; then
    fail "no check_$name in tests/readme/expect.sh"
    continue
  fi
  block=$(printf '%s/%02d-%s.sh' "$work/blocks" "$n" "$name")
  out="$work/blocks/$n.out"
  if [[ " $not_run " == *" $name "* ]]; then
    status=skipped
    : >"$out"
  else
    start=$SECONDS
    bash -e -o pipefail "$block" >"$out" 2>&1
    status=$?
    echo "  ran in $((SECONDS - start)) s, status $status"
    if [[ $status != 0 ]]; then
      fail "the block ended with status $status:"
      tail -n 30 "$out" | sed 's/^/    /'
      continue
    fi
  fi
  before=$failures
  "check_$name"
  if ((failures > before)); then
    echo "  its output:"
    tail -n 30 "$out" | sed 's/^/    /'
  fi
done <"$work/blocks/index"

if ((failures > 0)); then
  echo "$failures README check(s) failed"
  exit 1
fi
echo "every README block did what the README says"
