#!/usr/bin/env bash
# The program run from its build folder (no installed icon theme) on a real X server: the window
# manager must get an icon (_NET_WM_ICON with pixels), not an empty property.
# Usage: window-icon-test.sh PROGRAM   (runs itself under xvfb-run when there is no display)
set -euo pipefail
program=$1
if [ -z "${CAMFLASH_ICON_TEST_UNDER_X:-}" ]; then
  export CAMFLASH_ICON_TEST_UNDER_X=1
  # A server number of its own, so that parallel runs do not race for the same display.
  exec xvfb-run -a -n $((200 + RANDOM % 600)) "$0" "$@"
fi
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"
CAMFLASH_BACKEND=sim XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work" \
  QT_QPA_PLATFORM=xcb "$program" >"$work/log" 2>&1 &
pid=$!
window=
for _ in $(seq 1 100); do
  window=$(xwininfo -root -tree | awk '/"CamFlashAgent V1.3\(Cypress\)"/ {print $1; exit}')
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "no main window appeared"; cat "$work/log"; exit 1; }
# The window manager may read the property as soon as the window maps; a busy machine may set
# it a moment later, so give it a few seconds to show both sizes.
property=
for _ in $(seq 1 50); do
  property=$(xprop -id "$window" _NET_WM_ICON)
  if grep -q 'Icon (16 x 16)' <<<"$property" && grep -q 'Icon (32 x 32)' <<<"$property"; then
    break
  fi
  sleep 0.1
done
# Here-strings, not pipes: with pipefail, a reader that stops early (head, grep -q) would fail
# the pipeline through the writer's SIGPIPE.
head -n 3 <<<"$property"
grep -q 'Icon (16 x 16)' <<<"$property" || { echo "the window has no 16x16 icon"; exit 1; }
grep -q 'Icon (32 x 32)' <<<"$property" || { echo "the window has no 32x32 icon"; exit 1; }
