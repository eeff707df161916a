#!/usr/bin/env bash
# `camflash flash --all` on 1, 4, 8 and 16 simulated cameras, each request taking 1 ms as a USB
# control transfer does, with a 524288-byte image: median wall time of RUNS runs per count and
# its ratio to one camera. Never part of the test suite: the figures depend on the machine.
# Usage: bench/flash-several.sh [BUILD_DIR] [RUNS]   (default: build, 9)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
runs=${2:-9}
camflash="$build/src/cli/camflash"
[[ -x $camflash && -x $build/tools/camflash-mkimage ]] || {
  echo "build camflash and camflash-mkimage in $build first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
image="$work/firmware.img"
"$build/tools/camflash-mkimage" --size 524288 --size-code 7 "$image" >/dev/null

median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
one=
for cameras in 1 4 8 16; do
  : >"$work/times"
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    CAMFLASH_BACKEND=sim CAMFLASH_SIM="cameras=$cameras;delay=1;away=0" \
      "$camflash" flash --all --yes "$image" >/dev/null 2>&1
    echo $(( ($(date +%s%N) - start) / 1000000 )) >>"$work/times"
  done
  ms=$(median <"$work/times")
  one=${one:-$ms}
  printf '%d camera(s): %s ms  (x%s of one camera; one after another: x%d)\n' \
    "$cameras" "$ms" "$(awk -v a="$ms" -v b="$one" 'BEGIN {printf "%.2f", a/b}')" "$cameras"
done
