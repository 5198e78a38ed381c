#!/usr/bin/env bash
# Builds the fuzz preset and runs every libFuzzer target for a while, one after the other,
# each over a scratch copy of its seed corpus: the committed corpus never grows here.
# Fails on any finding (crash, sanitizer report, leak, timeout, failed check); the input that
# shows it is kept under build/fuzz/findings/<target>/.
#
#   fuzz/run.sh [seconds-per-target]     (default 15)
set -euo pipefail

seconds=${1:-15}
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds == 0)); then
  echo "usage: fuzz/run.sh [seconds-per-target]" >&2
  exit 2
fi

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j 2 --target fuzz_options fuzz_load fuzz_brackets fuzz_run

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-fuzz-run.XXXXXX")
trap 'rm -rf "$work"' EXIT

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=64}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
for target in fuzz_options fuzz_load fuzz_brackets fuzz_run; do
  dir=$work/$target
  mkdir -p "$dir/corpus" "$dir/artifacts"
  cp fuzz/corpus/"$target"/* "$dir/corpus/"
  args=(-max_total_time="$seconds" -rss_limit_mb=2048 -timeout=5 -print_final_stats=1
        -artifact_prefix="$dir/artifacts/")
  if [[ -f fuzz/$target.dict ]]; then args+=(-dict="fuzz/$target.dict"); fi

  status=0
  build/fuzz/fuzz/"$target" "${args[@]}" "$dir/corpus" >"$dir/log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -n 1)
  if ((status == 0)) && [[ -z $(ls -A "$dir/artifacts") ]]; then
    echo "$target: ${runs:-?} inputs in ${seconds} s, no finding"
    continue
  fi
  failed+=("$target")
  keep=build/fuzz/findings/$target
  mkdir -p "$keep"
  cp "$dir"/artifacts/* "$keep"/ 2>/dev/null || true
  cp "$dir/log" "$keep/log"
  echo "$target: FINDING (status $status); input and log in $keep" >&2
  grep -E -A 30 '^(==[0-9]+==ERROR|==== fuzz check failed|.*runtime error|ALARM|SUMMARY)' \
    "$dir/log" | head -n 60 >&2 || tail -n 40 "$dir/log" >&2
done

if ((${#failed[@]} > 0)); then
  echo "fuzzing found faults in: ${failed[*]}" >&2
  exit 1
fi
