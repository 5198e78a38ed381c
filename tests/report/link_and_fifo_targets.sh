#!/usr/bin/env bash
# Outputs named by a link or a FIFO are written through them: the link stays a link, the FIFO's
# reader gets the table. (A rename over the target would replace them; as root over /dev/null
# it replaced the device.)
set -euo pipefail
report=$1 fixtures=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$fixtures/tiny.seq" "$fixtures/v-p.res" "$fixtures/v-p.log" .
echo old >target.tsv
ln -s target.tsv link.tsv
mkfifo pipe.tsv
timeout 20 cat pipe.tsv >from-pipe.tsv &
reader=$!
"$report" --log v-p.log --sites link.tsv --patterns pipe.tsv tiny.seq v-p.res
wait "$reader" || { echo "nothing was written into the FIFO"; exit 1; }
[[ -L link.tsv ]] || { echo "link.tsv was replaced by a file"; exit 1; }
[[ -p pipe.tsv ]] || { echo "pipe.tsv was replaced by a file"; exit 1; }
head -n1 target.tsv | grep -q '^rank	sequence	start	end	text$' || { echo "no sites through the link"; exit 1; }
head -n1 from-pipe.tsv | grep -q '^rank	family	pattern' || { echo "no table through the FIFO"; exit 1; }
[[ -z "$(ls -A | grep tmp-)" ]] || { echo "a temporary file was left"; exit 1; }
