#!/usr/bin/env bash
# `camflash flash` of a signed firmware package against the same flash of its raw image: a
# 524288-byte image (258 requests) to one simulated camera whose every request takes 1 ms, as a
# USB control transfer does, and that is off the bus for 20 ms after the write. Both sides
# verify the version the camera comes back with (the raw image with --expect-version, the
# package with its release); the package side also loads the trusted key, opens the cabinet and
# checks the manifest, the catalog and both signatures. Median wall time of RUNS runs each
# (default 15), the two sides alternating, and their ratio. Never part of the test suite: the
# figures depend on the machine.
# Usage: bench/flash-package.sh [BUILD_DIR] [RUNS]   (default: build, 15)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
runs=${2:-15}
camflash="$build/src/cli/camflash"
probe="$build/tests/package/package_probe"
[[ -x $camflash && -x $build/tools/camflash-mkimage && -x $probe ]] || {
  echo "build camflash, camflash-mkimage and package_probe in $build first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_STATE_HOME="$work/state"
image="$work/firmware.img"
"$build/tools/camflash-mkimage" --size 524288 --size-code 7 "$image" >/dev/null
"$probe" keygen "$work/keys"
mkdir -m 700 "$work/trusted" "$work/none"
cp "$work/keys/public.ed25519" "$work/trusted/"
"$probe" pack "$image" "$work/firmware.cab" 2.0.16 1209:0001 "$work/keys/secret.ed25519"

median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
# Runs camflash on the simulated camera with the keys folder $1; prints the wall time in µs.
timed() {
  local keys=$1 start
  shift
  start=$(date +%s%N)
  CAMFLASH_TRUSTED_KEYS=$keys CAMFLASH_BACKEND=sim \
    CAMFLASH_SIM="delay=1;away=20;next-usb=2.0.16" "$camflash" flash --yes "$@" >/dev/null 2>&1 ||
    { echo "failed: camflash flash $*" >&2; return 1; }
  echo $(( ($(date +%s%N) - start) / 1000 ))
}
: >"$work/raw" ; : >"$work/package"
for ((i = 0; i < runs; i++)); do
  timed "$work/none" --expect-version 2.0.16 "$image" >>"$work/raw"
  timed "$work/trusted" "$work/firmware.cab" >>"$work/package"
done
raw=$(median <"$work/raw")
package=$(median <"$work/package")
echo "== $(date -u +%FT%TZ), $(nproc) CPUs, load average$(uptime | sed 's/.*load average[s]*://')"
printf 'raw image: %s us   signed package: %s us   ratio: %s\n' "$raw" "$package" \
  "$(awk -v a="$package" -v b="$raw" 'BEGIN {printf "%.3f", a/b}')"
