#!/usr/bin/env bash
# Installs what is missing, builds the two programs it runs (camflash, camflash-mkimage; the
# desktop program and the tests are left to scripts/test.sh), and runs the main job on the
# simulated camera: generate a valid boot image, check it, show the camera, flash the image,
# wait for the camera to restart and show it again.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
TARGETS="camflash camflash-mkimage" bash scripts/build.sh
build_dir=${BUILD_DIR:-build}
camflash=$build_dir/src/cli/camflash
image=$build_dir/quickstart.img
"$build_dir"/tools/camflash-mkimage --size 65536 --sections 3 "$image"
set -x
"$camflash" --backend sim info
"$camflash" inspect "$image"
"$camflash" --backend sim flash --yes --wait=10 "$image"
"$camflash" --backend sim info
