#!/usr/bin/env bash
# The Windows installer (NSIS, built on Debian with makensis) and the portable .zip, from the
# programs scripts/windows-build.sh left in $WIN_BUILD_DIR/bin (default build-windows).
# Output: $WIN_BUILD_DIR/packages/CamFlashAgent-VERSION-setup.exe and -portable.zip.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${WIN_BUILD_DIR:-build-windows}
bin=$PWD/$build_dir/bin
for exe in CamFlashAgent.exe camflash.exe; do
  [ -f "$bin/$exe" ] || { echo "no $bin/$exe: run scripts/windows-build.sh first" >&2; exit 1; }
done
if ! command -v makensis >/dev/null; then
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends nsis
fi
# Stripped copies: the debug information stays in the build folder.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/bin"
for exe in CamFlashAgent.exe camflash.exe; do
  x86_64-w64-mingw32-strip -o "$stage/bin/$exe" "$bin/$exe"
done
bin=$stage/bin
version=$(sed -n 's/^project(CamFlashAgent VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
out=$PWD/$build_dir/packages
mkdir -p "$out"
icon=$PWD/$build_dir/src/res/win32/CamFlashAgent.ico
docs=$PWD/packaging/windows

makensis -V2 -DVERSION="$version" -DBINDIR="$bin" -DDOCDIR="$docs" -DICON="$icon" \
  -DOUTFILE="$out/CamFlashAgent-$version-setup.exe" packaging/windows/CamFlashAgent.nsi

# The portable copy: the programs in a folder of their own, where configure.ini is written.
mkdir "$stage/CamFlashAgent-$version"
cp "$bin/CamFlashAgent.exe" "$bin/camflash.exe" "$docs/README-Windows.txt" \
  "$stage/CamFlashAgent-$version/"
rm -f "$out/CamFlashAgent-$version-portable.zip"
(cd "$stage" && python3 -m zipfile -c "$out/CamFlashAgent-$version-portable.zip" \
  "CamFlashAgent-$version")
ls -l "$out"
