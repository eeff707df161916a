#!/usr/bin/env bash
# Builds the installer and the portable .zip (scripts/windows-package.sh) and checks them under
# Wine: each program imports Windows' own DLLs only; the installer installs both programs, the
# Start-menu shortcut and the uninstall entry, the installed camflash.exe runs; the uninstaller
# removes them; the .zip unpacks into a folder of its own where the programs run.
# Uses the Wine prefix and server of scripts/windows-test.sh (WINEPREFIX must be set).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${WIN_BUILD_DIR:-build-windows}
: "${WINEPREFIX:?run from scripts/windows-test.sh or set WINEPREFIX}"
bash scripts/windows-package.sh >/dev/null
version=$(sed -n 's/^project(CamFlashAgent VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
packages=$build_dir/packages
fail() { echo "windows-package-test: $*" >&2; exit 1; }

for exe in CamFlashAgent.exe camflash.exe; do
  # The MinGW runtime (libstdc++, libgcc, libwinpthread) is linked in, never needed beside.
  if x86_64-w64-mingw32-objdump -p "$build_dir/bin/$exe" | grep -i "DLL Name: lib"; then
    fail "$exe needs a DLL that Windows does not have"
  fi
done

installed="$WINEPREFIX/drive_c/Program Files/CamFlashAgent"
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/CamFlashAgent.lnk"
wine "$packages/CamFlashAgent-$version-setup.exe" /S || fail "the installer failed"
for file in CamFlashAgent.exe camflash.exe Uninstall.exe; do
  [ -f "$installed/$file" ] || fail "not installed: $file"
done
[ -f "$shortcut" ] || fail "no Start-menu shortcut"
wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\CamFlashAgent' \
  2>/dev/null | grep -q "DisplayVersion.*$version" || fail "no uninstall entry"
listed=$(CAMFLASH_BACKEND=sim wine "C:\\Program Files\\CamFlashAgent\\camflash.exe" list)
[[ $listed == *"Simulated Conference Camera"* ]] || fail "installed camflash.exe: $listed"

# The uninstaller runs from a copy of itself and returns at once: wait for it to finish.
wine "C:\\Program Files\\CamFlashAgent\\Uninstall.exe" /S || fail "the uninstaller failed"
for _ in $(seq 100); do
  [ -e "$installed" ] || break
  sleep 0.2
done
[ ! -e "$installed" ] || fail "left behind: $(ls "$installed")"
[ ! -e "$shortcut" ] || fail "the shortcut was left behind"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
python3 -m zipfile -e "$packages/CamFlashAgent-$version-portable.zip" "$unpacked"
[ -f "$unpacked/CamFlashAgent-$version/CamFlashAgent.exe" ] || fail "no CamFlashAgent.exe in the zip"
shown=$(wine "$unpacked/CamFlashAgent-$version/camflash.exe" --version)
[[ $shown == *"$version"* ]] || fail "portable camflash.exe --version: $shown"
echo "windows-package-test: installer, uninstaller and portable zip are fine"
