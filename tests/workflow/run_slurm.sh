#!/usr/bin/env bash
# The workflow through the Slurm profile on a one-node cluster started here (munged, slurmctld
# and slurmd in WORK_DIR, stopped whatever happens): every step must go through Slurm and the
# outputs must equal a local run's. A broken family checks that a failed job is seen as failed.
#
#   run_slurm.sh WORK_DIR BIN_DIR...     (BIN_DIRs go first on PATH; exit 77 = skipped)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
snakefile=$here/../../workflow/Snakefile
profile=$here/../../workflow/profiles/slurm
work=$1
shift
for dir in "$@"; do PATH=$(cd "$dir" && pwd):$PATH; done
export PATH
source "$here/checks.sh"
source "$here/slurm_cluster.sh"

for program in snakemake munged mungekey slurmctld slurmd sbatch scontrol; do
  command -v "$program" >/dev/null || { echo "$program is not installed (tools/setup)"; exit 77; }
done
((EUID == 0)) || { echo "slurmd must run as root to start jobs"; exit 77; }

rm -rf "$work"
mkdir -p "$work/local" "$work/slurm"
# Snakemake runs in the background so that a signal reaches the trap at once (bash runs traps
# only between commands); the trap stops it, then the cluster.
snakemake_pid=
stop_all() {
  if [[ -n $snakemake_pid ]]; then
    kill "$snakemake_pid" 2>/dev/null || true
    wait "$snakemake_pid" 2>/dev/null || true
  fi
  cluster_stop
}
trap stop_all EXIT
trap 'exit 1' INT TERM
in_background() {  # in_background DIR LOG COMMAND...: runs COMMAND in DIR, waits for it
  local dir=$1 log=$2
  shift 2
  (cd "$dir" && exec "$@" >"$log" 2>&1) &
  snakemake_pid=$!
  local status=0
  wait "$snakemake_pid" || status=$?
  snakemake_pid=
  return "$status"
}

for run in local slurm; do
  cp -r "$here/families" "$work/$run/families"
  printf 'MKV\n>late header\nMKV\n' >"$work/$run/families/broken.fa"
  write_config "$work/$run/config.yaml"
done
! in_background "$work/local" run.log snakemake -s "$snakefile" -j 4 --keep-going \
  --configfile config.yaml || fail "the local run with a broken family succeeded" "$work/local/run.log"

cluster_start "$work/cluster" || fail "the cluster did not start" "$work/cluster/slurmctld.log"
# CI=true makes Snakemake 7 poll the cluster every second instead of every 10 s.
! in_background "$work/slurm" run.log env CI=true snakemake -s "$snakefile" --profile "$profile" \
  --configfile config.yaml || fail "the run through Slurm succeeded with a broken family" \
  "$work/slurm/run.log"

# slurmctld's record of each finished job: one per step and family, all completed but the
# broken family's tidyseq.
records=$work/cluster/jobcomp.txt
[[ -s $records ]] || fail "slurmctld recorded no job"
for step in tidyseq velmora report; do
  for family in alpha-globins caudal myoglobins; do
    grep -q "Name=velmora.$step.family=$family JobState=COMPLETED " "$records" ||
      fail "no completed Slurm job for $step of $family" "$records"
  done
done
grep -q "Name=velmora.tidyseq.family=broken JobState=FAILED " "$records" ||
  fail "no failed Slurm job for tidyseq of the broken family" "$records"
[[ $(wc -l <"$records") -eq 10 ]] || fail "not 10 Slurm jobs" "$records"
[[ $(grep -c 'Submitted job .* with external jobid' "$work/slurm/run.log") -eq 10 ]] ||
  fail "snakemake did not submit the 10 jobs" "$work/slurm/run.log"
[[ -z $(squeue -h) ]] || fail "jobs are left in the queue"

diff -r --exclude=logs "$work/local/results" "$work/slurm/results" >"$work/diff.txt" ||
  fail "the outputs through Slurm differ from the local run's" "$work/diff.txt"
cd "$work/slurm"
check_family alpha-globins 13
awk -F'\t' '$1 == "broken" && $8 ~ /^failed: tidyseq failed/ { found = 1 } END { exit !found }' \
  results/summary.tsv || fail "the summary does not list the broken family as failed" \
  results/summary.tsv
echo "workflow: run through Slurm checked"
