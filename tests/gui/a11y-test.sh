#!/usr/bin/env bash
# Runs atspi-test.py on a display and a D-Bus session of its own, with the system Python
# (python3-gi and the AT-SPI bindings are Debian packages).
# Usage: a11y-test.sh HOST [--dump]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime" CAMFLASH_BACKEND=sim NO_AT_BRIDGE=0
# A server number of its own, so that parallel runs do not race for the same display.
exec xvfb-run -a -n $((200 + RANDOM % 600)) \
  dbus-run-session -- /usr/bin/python3 "$here/atspi-test.py" "$@"
