#!/usr/bin/env bash
# Cross-builds for Windows (scripts/windows-build.sh) and runs the Qt-free suite and the Win32
# window tests under Wine (on a private Xvfb), then checks the installer and the portable .zip.
# The Wine prefix lives in the build folder; one wineserver serves every test process.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${WIN_BUILD_DIR:-build-windows}
bash scripts/windows-build.sh

export WINEPREFIX=$PWD/$build_dir/wine-prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
export WINEARCH=win64
# The window tests need a display: a private Xvfb for this run, stopped on the way out.
xvfb_pid=
if command -v Xvfb >/dev/null; then
  exec {display_fd}<> <(:)
  Xvfb -displayfd "$display_fd" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
  read -r -t 30 display_number <&"$display_fd" || { echo "windows-test: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=:$display_number
else
  echo "windows-test: no Xvfb (package xvfb); the window tests will fail" >&2
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "windows-test: creating the Wine prefix"
  wineboot -i >/dev/null 2>&1 || true
fi
# A persistent server for this run, in place of one that wineboot or an earlier run left for
# this prefix; stopped on the way out, whatever the outcome.
# Wine's services outlive a server that died; on the way out they go with it, ours only.
stop_our_wine() {
  wineserver -k 2>/dev/null || true
  local pid
  for pid in $(pgrep -f '\.exe' || true); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" &&
      kill -9 "$pid" 2>/dev/null || true
  done
}
stop_our_wine
wineserver -p
trap 'stop_our_wine; [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true' EXIT
# Wine's own services start with the first program of a session and inherit its output; started
# here, they do not hold a test's output pipe open after the test has ended. That first program
# turns off the crash dialog: a program that crashes gets Wine's debugger, whose dialog would wait
# for somebody to close it; without it the backtrace goes into the test's output and the program
# ends.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
  >/dev/null 2>&1 </dev/null || true
# Wine's desktop process likewise keeps the output of the program that started it; this holder
# starts it (or joins it) with no test's output and keeps it for the run (HoldDesktop.cpp).
wine "$build_dir/bin/hold_desktop.exe" </dev/null >/dev/null 2>&1 &
# Another run's desktop on this machine (another build folder) is not ours: ours has our prefix.
our_desktop() {
  local pid
  for pid in $(pgrep -f 'explorer.exe /desktop' || true); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && return 0
  done
  return 1
}
for _ in $(seq 100); do
  our_desktop && break
  sleep 0.1
done

# A test without a time limit of its own gets 300 s: one that hangs fails, not the whole run.
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" --timeout 300 "$@"
# The installer and the portable .zip, built and installed in this prefix (about half a minute).
bash scripts/windows-package-test.sh
