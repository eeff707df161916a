#!/usr/bin/env bash
# Builds the engine benchmark in its own optimised build folder and runs it.
# Extra arguments go to the benchmark (e.g. --benchmark_filter=Eeprom).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${CAMFLASH_BENCH_BUILD:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCAMFLASH_BUILD_BENCH=ON \
  -DCAMFLASH_BUILD_GUI=OFF -DCAMFLASH_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target engine_bench
"$build/bench/engine_bench" "$@"
