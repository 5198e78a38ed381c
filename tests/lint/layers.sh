#!/usr/bin/env bash
# Fails when an include runs against the layering of src/: run/ stands above every phase,
# scan/ and convolve/ never include each other, the records and inputs (pattern/, input/,
# brackets/) include no phase, and base/ includes nothing of src/ but itself.
set -u
src=${1:?usage: layers.sh SRC_DIR}/src
status=0

# folder  forbidden include prefixes
rules=(
  "base      run/ input/ brackets/ pattern/ scan/ convolve/"
  "input     run/ pattern/ scan/ convolve/"
  "brackets  run/ input/ pattern/ scan/ convolve/"
  "pattern   run/ scan/ convolve/"
  "scan      run/ convolve/"
  "convolve  run/ scan/"
)
for rule in "${rules[@]}"; do
  read -r folder forbidden <<<"$rule"
  for prefix in $forbidden; do
    hits=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]+\"$prefix" "$src/$folder" 2>/dev/null)
    if [[ -n "$hits" ]]; then
      echo "src/$folder/ must not include $prefix:"
      echo "$hits" | sed "s#^$src/#  src/#"
      status=1
    fi
  done
done
exit $status
