#!/usr/bin/env bash
# Configures and builds into $BUILD_DIR (default: build). Extra arguments go to cmake.
# $TARGETS (names separated by blanks) builds only those targets and what they need.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
# shellcheck disable=SC2086 # one word per target
cmake --build "$build_dir" -j "$(nproc)" ${TARGETS:+--target $TARGETS}
