#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
# A test without a time limit of its own gets 300 s: one that hangs fails, not the whole run.
ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 300
