# One-node Slurm cluster in a folder of its own, for the workflow's cluster test. Sourced:
#
#   source slurm_cluster.sh
#   cluster_start DIR       munged, slurmctld and slurmd with every file under DIR; exports
#                           SLURM_CONF so that sbatch, squeue and scontrol talk to it
#   cluster_stop            stops the three daemons (by the ids this script started)
#
# The daemons run as the calling user, which must be root (slurmd starts jobs as their owner).

cluster_pids=()

cluster_free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

cluster_wait() {  # cluster_wait SECONDS WHAT COMMAND...
  local seconds=$1 what=$2
  shift 2
  for ((i = 0; i < seconds * 4; ++i)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.25
  done
  echo "slurm_cluster: $what did not come up within $seconds s" >&2
  return 1
}

cluster_start() {
  local dir=$1 host cpus mem
  host=$(hostname -s)
  cpus=$(nproc)
  mem=$(awk '/^MemTotal:/ { print int($2 / 1024 * 0.8) }' /proc/meminfo)
  mkdir -p "$dir/munge" "$dir/state" "$dir/spool"
  chmod 700 "$dir/munge"

  mungekey --create --keyfile="$dir/munge/munge.key"
  munged --foreground --force --socket="$dir/munge/socket" --key-file="$dir/munge/munge.key" \
    --pid-file="$dir/munge/munged.pid" --log-file="$dir/munge/munged.log" \
    --seed-file="$dir/munge/munged.seed" 2>>"$dir/munge/munged.log" &
  cluster_pids+=($!)
  cluster_wait 10 munged test -S "$dir/munge/socket" || return 1

  cat >"$dir/slurm.conf" <<EOF
ClusterName=velmoratest
SlurmctldHost=$host(127.0.0.1)
SlurmUser=$(id -un)
SlurmctldPort=$(cluster_free_port)
SlurmdPort=$(cluster_free_port)
AuthType=auth/munge
AuthInfo=socket=$dir/munge/socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/filetxt
JobCompLoc=$dir/jobcomp.txt
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
ReturnToService=2
MpiDefault=none
MinJobAge=600
KillWait=5
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$mem State=UNKNOWN
PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP
EOF
  export SLURM_CONF=$dir/slurm.conf

  slurmctld -D -i -f "$SLURM_CONF" >>"$dir/slurmctld.out" 2>&1 &
  cluster_pids+=($!)
  cluster_wait 30 slurmctld scontrol ping || return 1
  slurmd -D -N "$host" -f "$SLURM_CONF" >>"$dir/slurmd.out" 2>&1 &
  cluster_pids+=($!)
  cluster_wait 30 "the node" \
    sh -c "sinfo -h -N -o %t | grep -qx idle" || return 1
}

cluster_stop() {
  local pid
  for ((i = ${#cluster_pids[@]} - 1; i >= 0; --i)); do
    pid=${cluster_pids[i]}
    kill "$pid" 2>/dev/null || continue
    for ((j = 0; j < 40; ++j)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.25
    done
    kill -9 "$pid" 2>/dev/null || true
  done
  cluster_pids=()
}
