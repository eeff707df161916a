#!/bin/sh
# Screenshots of the desktop program's windows under Xvfb, in English and Chinese, on the
# simulated camera. Usage: scripts/screenshots.sh [BUILD_DIR] [OUT_DIR]
#        scripts/screenshots.sh --windows [BUILD_DIR] [OUT_DIR]   (CamFlashAgent.exe under Wine;
#        default BUILD_DIR build-windows)
set -eu
if [ "${1:-}" = "--windows" ]; then
    shift
    exec bash "$(dirname "$0")/screenshots-windows.sh" "$@"
fi
build=${1:-build}
out=${2:-screenshots}
exe="$build/src/app/qt/CamFlashAgent"
shots="$build/tests/gui/gui_screenshots"
[ -x "$exe" ] || { echo "no $exe: build the program first" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "Xvfb is not installed" >&2; exit 1; }
command -v import >/dev/null || { echo "ImageMagick's import is not installed" >&2; exit 1; }
mkdir -p "$out"
out=$(cd "$out" && pwd)

work=$(mktemp -d)
display=:$((90 + $$ % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
cleanup() { kill "$xvfb" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT INT TERM
sleep 1

for language in English Chinese; do
    # A private copy of the program, so that its configure.ini and guard are its own.
    mkdir -p -m 700 "$work/$language/run"
    cp "$exe" "$work/$language/CamFlashAgent"
    printf '[Settings]\nlanguage=%s\n' "$language" > "$work/$language/configure.ini"
    DISPLAY=$display QT_QPA_PLATFORM=xcb CAMFLASH_BACKEND=sim \
        XDG_RUNTIME_DIR="$work/$language/run" "$work/$language/CamFlashAgent" &
    app=$!
    sleep 3
    DISPLAY=$display import -window root "$out/main-$language.png"
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
    # Every dialog of the program, each grabbed by itself.
    if [ -x "$shots" ]; then
        DISPLAY=$display QT_QPA_PLATFORM=xcb "$shots" "$language" "$out"
    fi
done
echo "screenshots in $out"
