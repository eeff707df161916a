#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job on the simulated camera: generate a
# valid boot image, check it, show the camera, flash the image, wait for the camera to restart
# and show it again.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
camflash=./build/src/cli/camflash
image=build/quickstart.img
./build/tools/camflash-mkimage --size 65536 --sections 3 "$image"
set -x
"$camflash" --backend sim info
"$camflash" inspect "$image"
"$camflash" --backend sim flash --yes --wait=10 "$image"
"$camflash" --backend sim info
