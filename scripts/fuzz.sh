#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each for SECONDS (default 60).
# Seeds come from fuzz/corpus/<target without fuzz_>/; new inputs go to a scratch folder, so the
# repository is not changed. A crash fails the script and leaves the reproducer in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build_dir=${FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCAMFLASH_BUILD_FUZZ=ON -DCAMFLASH_BUILD_TESTS=OFF -DCAMFLASH_BUILD_GUI=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all" \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
targets=$(find "$build_dir/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x | sort)
[ -n "$targets" ] || { echo "no fuzz targets built" >&2; exit 1; }
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
for t in $targets; do
  name=$(basename "$t")
  seeds="fuzz/corpus/${name#fuzz_}"
  work="$build_dir/corpus/${name#fuzz_}"
  mkdir -p "$work"
  [ -d "$seeds" ] && cp -n "$seeds"/* "$work"/ 2>/dev/null || true
  echo "== $name: ${seconds}s"
  log="$build_dir/$name.log"
  if (cd "$build_dir" && "./fuzz/$name" -max_total_time="$seconds" -print_final_stats=1 \
      -max_len=600000 -rss_limit_mb=2048 "corpus/${name#fuzz_}") >"$log" 2>&1; then
    grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1
    grep -E 'stat::(number_of_executed_units|new_units_added)' "$log"
  else
    tail -n 60 "$log" >&2
    echo "$name failed; log: $log" >&2
    exit 1
  fi
done
