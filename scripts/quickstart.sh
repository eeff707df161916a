#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job on the simulated camera.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
export CAMFLASH_BACKEND=sim
./build/src/cli/camflash
