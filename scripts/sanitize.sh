#!/usr/bin/env bash
# Builds and runs the whole test suite under AddressSanitizer + UndefinedBehaviorSanitizer,
# then the threaded tests under ThreadSanitizer. Any sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# A test without a time limit of its own gets 300 s: one that hangs fails, not the whole run.
limit=(--timeout 300)

# umockdev's preload library has to come first; ASan would otherwise refuse to start.
export ASAN_OPTIONS="verify_asan_link_order=0:detect_leaks=1:abort_on_error=1:halt_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
BUILD_DIR=build-asan BUILD_TYPE=Debug bash scripts/build.sh -DCAMFLASH_SANITIZE=address,undefined
ctest --test-dir build-asan --output-on-failure -j "$jobs" "${limit[@]}"

echo "== ThreadSanitizer (threaded tests)"
BUILD_DIR=build-tsan BUILD_TYPE=RelWithDebInfo bash scripts/build.sh -DCAMFLASH_SANITIZE=thread
ctest --test-dir build-tsan --output-on-failure -j "$jobs" "${limit[@]}" -L threaded
# The windows' worker tests. Qt itself is not instrumented, so reports inside Qt are suppressed;
# the hand-over between worker and receiver is also covered without Qt by the engine's tests.
TSAN_OPTIONS="$TSAN_OPTIONS:suppressions=$PWD/tests/tsan-qt.supp" QT_QPA_PLATFORM=offscreen \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" "${limit[@]}" \
    -R '^(UpgradeFlow|ProgressDialog)'
