#!/usr/bin/env bash
# Whole-program benchmarks, next to their floors. Never part of the test suite.
#   1. the engine's cost per request and per EEPROM write (bench/engine_bench, null transport);
#   2. `camflash flash` of a 524288-byte image under the umockdev fake of uvcvideo, against
#      flash_floor, which sends the same ioctls and nothing else: wall-time ratio;
#   3. peak resident memory of `camflash flash` (umockdev and simulated camera) and of the
#      desktop program with one simulated camera;
#   4. start-up of the desktop program to its first shown device (offscreen), against a bare
#      Qt dialog of the same size: wall-time ratio;
#   5. `camflash flash --all` on 1, 4, 8 and 16 simulated cameras at 1 ms per request
#      (bench/flash-several.sh).
# Each whole-program figure is the median of RUNS runs (default 15), the two sides alternating.
# It starts with the machine's load, which the figures depend on.
# Usage: scripts/bench.sh [RUNS]     (build folder: $CAMFLASH_BENCH_BUILD, default build-bench-all)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-15}
build=${CAMFLASH_BENCH_BUILD:-build-bench-all}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCAMFLASH_BUILD_BENCH=ON \
  -DCAMFLASH_BUILD_TESTS=ON -DCAMFLASH_BUILD_GUI=ON >/dev/null
cmake --build "$build" --target engine_bench timeit flash_floor gui_startup camflash \
  camflash-mkimage camflash_umockdev_host >/dev/null

bin=$(realpath "$build")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The record of writes the flashes make goes with the scratch files, not into the user's history.
export XDG_STATE_HOME="$work/state"
image="$work/firmware.img"
"$bin/tools/camflash-mkimage" --size 524288 --size-code 7 "$image" >/dev/null
host="$bin/tests/cli/camflash_umockdev_host"
timeit="$bin/bench/timeit"

# Runs "$@" under timeit and prints "<microseconds> <kB>"; fails on a non-zero exit.
measure() {
  local line
  line=$("$@" 2>&1 >/dev/null | grep '^timeit:' | tail -n 1)
  [[ $line =~ ^timeit:\ ([0-9]+)\ us\ ([0-9]+)\ kB\ exit\ 0$ ]] || { echo "failed: $* ($line)" >&2; return 1; }
  echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
}
median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a/b}'; }

echo "== $(date -u +%FT%TZ), $(nproc) CPUs, load average$(uptime | sed 's/.*load average[s]*://')"
echo "== engine (null transport)"
"$bin/bench/engine_bench" --benchmark_min_time=0.2

echo "== camflash flash vs. the ioctl floor, umockdev, 524288-byte image, $runs runs each"
: >"$work/flash" ; : >"$work/floor" ; : >"$work/sim"
for ((i = 0; i < runs; i++)); do
  measure "$host" -- "$timeit" "$bin/src/cli/camflash" --backend linux flash --yes "$image" >>"$work/flash"
  measure "$host" -- "$timeit" "$bin/bench/flash_floor" /dev/video0 4 "$image" >>"$work/floor"
  CAMFLASH_SIM="away=0" measure "$timeit" "$bin/src/cli/camflash" --backend sim flash --yes "$image" >>"$work/sim"
done
flash_us=$(cut -d' ' -f1 "$work/flash" | median)
floor_us=$(cut -d' ' -f1 "$work/floor" | median)
echo "camflash flash: ${flash_us} us   floor: ${floor_us} us   ratio: $(ratio "$flash_us" "$floor_us")"
echo "peak RSS camflash flash: umockdev $(cut -d' ' -f2 "$work/flash" | sort -n | tail -n 1) kB," \
  "simulated camera $(cut -d' ' -f2 "$work/sim" | sort -n | tail -n 1) kB"

echo "== desktop start-up to the first shown device (offscreen), $runs runs each"
export QT_QPA_PLATFORM=offscreen
size=$("$bin/bench/gui_startup" 2>&1 | sed -n 's/^window: //p')
export CAMFLASH_BENCH_WIDTH=${size% *} CAMFLASH_BENCH_HEIGHT=${size#* }
: >"$work/gui" ; : >"$work/bare"
for ((i = 0; i < runs; i++)); do
  measure "$timeit" "$bin/bench/gui_startup" >>"$work/gui"
  measure "$timeit" "$bin/bench/gui_startup" --bare >>"$work/bare"
done
gui_us=$(cut -d' ' -f1 "$work/gui" | median)
bare_us=$(cut -d' ' -f1 "$work/bare" | median)
echo "window ${size/ /x}: desktop program ${gui_us} us   bare dialog: ${bare_us} us   ratio: $(ratio "$gui_us" "$bare_us")"
echo "peak RSS desktop program with one camera: $(cut -d' ' -f2 "$work/gui" | sort -n | tail -n 1) kB" \
  "(bare dialog $(cut -d' ' -f2 "$work/bare" | sort -n | tail -n 1) kB)"

echo "== several cameras at once, $runs runs each"
bash bench/flash-several.sh "$bin" "$runs"
