#!/usr/bin/env bash
# Exhausted memory (a cap under ulimit -v) ends the report with one line and status 1, not an
# abort with a core dump.
set -uo pipefail
report=$1 fixtures=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
(ulimit -v 8000 && exec "$report" --log "$fixtures/v-p.log" --json report.json \
  "$fixtures/tiny.seq" "$fixtures/v-p.res") >stdout 2>stderr
status=$?
[[ $status -eq 1 ]] || { echo "status $status, not 1"; cat stderr; exit 1; }
[[ "$(cat stderr)" == "velmora-report: out of memory" ]] || { echo "stderr:"; cat stderr; exit 1; }
