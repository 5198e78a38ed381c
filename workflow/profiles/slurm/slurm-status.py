#!/usr/bin/env python3
"""Tells Snakemake what became of a Slurm job: prints running, success or failed.

Asks slurmctld first (it knows recent jobs without accounting), then sacct for jobs it has
already forgotten. A job that neither knows is taken as failed so that the run does not wait
for it forever.
"""
import subprocess
import sys
import time

RUNNING = {"PENDING", "CONFIGURING", "COMPLETING", "RUNNING", "SUSPENDED", "REQUEUED",
           "RESIZING", "SIGNALING", "STAGE_OUT", "REQUEUE_FED", "REQUEUE_HOLD", "STOPPED"}


def state_from_scontrol(job):
    result = subprocess.run(["scontrol", "-o", "show", "job", job], capture_output=True,
                            text=True)
    if result.returncode != 0:
        return None
    for field in result.stdout.split():
        if field.startswith("JobState="):
            return field.split("=", 1)[1]
    return None


def state_from_sacct(job):
    try:
        result = subprocess.run(["sacct", "-j", job, "-X", "-n", "-P", "-o", "State"],
                                capture_output=True, text=True)
    except OSError:
        return None
    lines = result.stdout.split()
    if result.returncode != 0 or not lines:
        return None
    return lines[0].split()[0]


def main():
    job = sys.argv[1]
    state = None
    for attempt in range(3):
        state = state_from_scontrol(job) or state_from_sacct(job)
        if state:
            break
        time.sleep(2)
    if state == "COMPLETED":
        print("success")
    elif state in RUNNING:
        print("running")
    else:
        print("failed")


if __name__ == "__main__":
    main()
