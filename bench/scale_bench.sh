#!/usr/bin/env bash
# The performance targets at scale: medians of wall time on one thread and on all threads
# (VELMORA_THREADS), the ratios between runs, the 100,000-sequence DNA set, and time and peak
# memory against input size on inputs grown from the shared sets. Not run by ctest.
#   bench/scale_bench.sh [velmora-binary] [data-dir]
# BENCH_RUNS (default 5) runs per median; BENCH_PARTS picks parts: targets, dna, growth.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$here/build/release/src/velmora}
data=${2:-$here/../shared/data}
runs=${BENCH_RUNS:-5}
parts=${BENCH_PARTS:-targets dna growth}
cores=$(nproc)
if [ ! -x "$bin" ]; then
  cmake --preset release >/dev/null && cmake --build --preset release --target velmora >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
make_input() { python3 "$here/bench/make_input.py" "$@"; }

# measure THREADS ARGS...: prints "median-seconds peak-KB fastest-seconds" over $runs runs.
# The fastest run is what the work takes when the host's neighbours leave it alone. The wall
# time is taken to the millisecond around the run (time's own is in hundredths, too coarse
# for the all-thread runs of well under a second).
measure() {
  local threads=$1
  shift
  local times=() kb=0 start secs
  for _ in $(seq "$runs"); do
    # The last run's results go first, outside the time: on a file system mounted with
    # discard, truncating megabytes of them takes milliseconds.
    rm -f "$work/out.txt"
    start=$EPOCHREALTIME
    VELMORA_THREADS=$threads /usr/bin/time -f '%M' -o "$work/time" "$bin" "$@" \
      "-o$work/out.txt" >/dev/null 2>"$work/stderr" || true
    secs=$(echo "$EPOCHREALTIME $start" | awk '{printf "%.3f", $1 - $2}')
    read -r mem <"$work/time"
    times+=("$secs")
    [ "$mem" -gt "$kb" ] && kb=$mem
  done
  printf '%s %s %s\n' "$(median "${times[@]}")" "$kb" \
    "$(printf '%s\n' "${times[@]}" | sort -g | head -1)"
}

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

ratio() { echo "$1 $2" | awk '{printf "%.2f", ($2 > 0 ? $1 / $2 : 0)}'; }

# measure_pair ARGS...: prints "one-thread-median all-thread-median peak-KB" (peak of the
# one-thread runs). The runs alternate, so that the machine's drift (neighbours on the host
# come and go within minutes) falls on both sides of the ratio alike.
measure_pair() {
  local ones=() alls=() kb=0 start secs threads
  for _ in $(seq "$runs"); do
    for threads in 1 "$cores"; do
      rm -f "$work/out.txt"
      start=$EPOCHREALTIME
      VELMORA_THREADS=$threads /usr/bin/time -f '%M' -o "$work/time" "$bin" "$@" \
        "-o$work/out.txt" >/dev/null 2>"$work/stderr" || true
      secs=$(echo "$EPOCHREALTIME $start" | awk '{printf "%.3f", $1 - $2}')
      if [ "$threads" = 1 ]; then
        ones+=("$secs")
        read -r mem <"$work/time"
        [ "$mem" -gt "$kb" ] && kb=$mem
      else
        alls+=("$secs")
      fi
    done
  done
  printf '%s %s %s\n' "$(median "${ones[@]}")" "$(median "${alls[@]}")" "$kb"
}

# measure_two "ARGS-A" "ARGS-B": one-thread runs of A and B in turn; prints "median-A median-B
# fastest-A fastest-B". Measured apart, minutes from each other, two runs would also differ by
# the machine's drift.
measure_two() {
  local as=() bs=() start secs args
  for _ in $(seq "$runs"); do
    for args in "$1" "$2"; do
      start=$EPOCHREALTIME
      # shellcheck disable=SC2086
      VELMORA_THREADS=1 "$bin" $args "-o$work/out.txt" >/dev/null 2>&1 || true
      secs=$(echo "$EPOCHREALTIME $start" | awk '{printf "%.3f", $1 - $2}')
      if [ "$args" = "$1" ]; then as+=("$secs"); else bs+=("$secs"); fi
    done
  done
  printf '%s %s %s %s\n' "$(median "${as[@]}")" "$(median "${bs[@]}")" \
    "$(printf '%s\n' "${as[@]}" | sort -g | head -1)" "$(printf '%s\n' "${bs[@]}" | sort -g | head -1)"
}

if [[ " $parts " == *" targets "* ]]; then
  echo "== targets (medians of $runs, one- and all-thread runs alternating; load before: $(cut -d' ' -f1-3 /proc/loadavg))"
  fly="-l6 -w12 -c4 -v -k50 -i$data/fly-upstream-dna.txt"
  glob="-c3 -v -k315 -b$data/aa-classes.txt -i$data/globins-medium.txt"
  targets=(
    "fly-scan     $fly -s"
    "fly-full     $fly"
    "glob-aa-w10  -l4 -w10 $glob"
    "glob-aa-w12  -l4 -w12 $glob"
    "uniprot-scan -l4 -w10 -c3 -v -k100 -s -i$data/uniprot-large.txt"
    # Support by occurrences, beside the targets: the pairs count sketches bound.
    "fly-occ      -l5 -w10 -c3 -k120 -i$data/fly-upstream-dna.txt"
  )
  printf '%-13s %9s %9s %7s %9s\n' run 1-thread all-thread ratio peak-MB
  declare -A one
  for t in "${targets[@]}"; do
    read -r name args <<<"$t"
    # shellcheck disable=SC2086
    read -r t1 tn kb < <(measure_pair $args)
    one[$name]=$t1
    printf '%-13s %9s %9s %7s %9.1f\n' "$name" "$t1" "$tn" "$(ratio "$t1" "$tn")" \
      "$(echo "$kb/1024" | bc -l)"
  done
  echo "fly full / fly scan, one thread: $(ratio "${one[fly-full]}" "${one[fly-scan]}") (target <= 2)"
  read -r mf ms ff fs < <(measure_two "$fly" "$fly -s")
  echo "  the same, the two in turn: full $mf s, scan $ms s, ratio $(ratio "$mf" "$ms");" \
    "fastest runs $ff s and $fs s, ratio $(ratio "$ff" "$fs")"
  # What the machine allows: as many one-thread runs side by side as there are cores share
  # its memory and caches too. Their throughput against one run bounds any thread ratio.
  # shellcheck disable=SC2206
  uargs=(${targets[4]#uniprot-scan })
  start=$(date +%s.%N)
  for i in $(seq "$cores"); do
    VELMORA_THREADS=1 "$bin" "${uargs[@]}" "-o$work/side$i.txt" >/dev/null 2>&1 &
  done
  wait
  side=$(echo "$(date +%s.%N) - $start" | bc -l)
  printf 'uniprot-scan, %s one-thread runs side by side: %.2f s, ceiling ratio %s\n' "$cores" \
    "$side" "$(echo "${one[uniprot-scan]} $side $cores" | awk '{printf "%.1f", $3 * $1 / $2}')"
  rm -f "$work"/side*.txt
  echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
fi

if [[ " $parts " == *" dna "* ]]; then
  echo "== 100,000 DNA sequences of 200 bp, -l4 -w10 -c3 -v -k50000 (one run)"
  make_input dna 100000 200 >"$work/dna.txt"
  read -r t kb _ < <(runs=1 measure 1 -l4 -w10 -c3 -v -k50000 "-i$work/dna.txt")
  printf 'seconds %s  peak-MB %.1f  patterns %d  stderr: %s\n' "$t" "$(echo "$kb/1024" | bc -l)" \
    "$(($(wc -l <"$work/out.txt") - 5))" "$(tr '\n' ' ' <"$work/stderr")"
  rm -f "$work/dna.txt"
fi

if [[ " $parts " == *" growth "* ]]; then
  echo "== growth: the protein sets joined, then shuffled copies (medians of $runs, one thread)"
  proteins=("$data/uniprot-large.txt" "$data/globins-medium.txt" "$data/globins-small.txt"
            "$data/caudal-act-tiny.txt")
  printf 'S0 0 A\n' >"$work/empty.txt"
  read -r _ floor _ < <(runs=1 measure 1 -l4 -w10 -c3 -v -k2 "-i$work/empty.txt")
  echo "empty-run floor: $floor KB"
  printf '%-6s %10s %8s %10s %9s %9s %8s %10s\n' run residues seqs seconds fastest peak-MB B/res \
    patterns
  declare -A first last
  for size in 1000000 2000000 4000000 8000000 11000000; do
    make_input grow "$size" "${proteins[@]}" >"$work/grown.txt"
    residues=$(awk '{n += length($3)} END {print n}' "$work/grown.txt")
    seqs=$(wc -l <"$work/grown.txt")
    for mode in scan-10% full-10% full-50%; do
      case $mode in
        scan-10%) opts="-k$((seqs / 10)) -s" ;;
        full-10%) opts="-k$((seqs / 10))" ;;
        full-50%) opts="-k$((seqs / 2))" ;;
      esac
      # shellcheck disable=SC2086
      read -r t kb fast < <(measure 1 -l4 -w10 -c3 -v $opts "-i$work/grown.txt")
      [ -z "${first[$mode]:-}" ] && first[$mode]="$residues $t $fast"
      last[$mode]="$residues $t $fast"
      printf '%-9s %7s %8s %10s %9s %9.1f %8.2f %10d\n' "$mode" "$residues" "$seqs" "$t" "$fast" \
        "$(echo "$kb/1024" | bc -l)" "$(echo "($kb-$floor)*1024/$residues" | bc -l)" \
        "$(($(wc -l <"$work/out.txt") - 5))"
    done
  done
  for mode in scan-10% full-10% full-50%; do
    echo "${first[$mode]} ${last[$mode]}" | awk -v m="$mode" '{
      printf "time exponent %s: %.2f by medians, %.2f by fastest runs (target <= 1.15)\n", m,
        log($5 / $2) / log($4 / $1), log($6 / $3) / log($4 / $1) }'
  done
fi
