#!/usr/bin/env bash
# The Win32 program's windows under Wine and Xvfb, in English and Chinese, on the simulated
# camera, as a person sees it: Wine's Chinese fonts are mapped to Noto Sans CJK (fonts-noto-cjk)
# in a Wine prefix of its own. Started by scripts/screenshots.sh --windows [BUILD_DIR] [OUT_DIR].
set -euo pipefail
build=${1:-build-windows}
out=${2:-screenshots}
exe="$build/bin/CamFlashAgent.exe"
[ -f "$exe" ] || { echo "no $exe: run scripts/windows-build.sh first" >&2; exit 1; }
for tool in Xvfb import convert wine; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
fc-list 2>/dev/null | grep "Noto Sans CJK" >/dev/null || echo "warning: no Noto Sans CJK font (fonts-noto-cjk)" >&2
mkdir -p "$out"
out=$(cd "$out" && pwd)

export WINEPREFIX=$(cd "$build" && pwd)/wine-screenshots
export WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree=;mshtml="
work=$(mktemp -d)
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
cleanup() {
    wineserver -k 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
read -r -t 30 display_number <&"$display_fd"
export DISPLAY=:$display_number

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "screenshots: creating the Wine prefix"
    wineboot -i >/dev/null 2>&1 || true
fi
# The fonts Windows uses for Chinese, and a fallback for the dialog font, both to Noto Sans CJK.
cat > "$work/fonts.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"SimSun"="Noto Sans CJK SC"
"NSimSun"="Noto Sans CJK SC"
"SimHei"="Noto Sans CJK SC"
"Microsoft YaHei"="Noto Sans CJK SC"
"宋体"="Noto Sans CJK SC"
"微软雅黑"="Noto Sans CJK SC"

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink]
"Tahoma"=str(7):"NotoSansCJK-Regular.ttc,Noto Sans CJK SC\0"
"MS Shell Dlg"=str(7):"NotoSansCJK-Regular.ttc,Noto Sans CJK SC\0"
"MS Shell Dlg 2"=str(7):"NotoSansCJK-Regular.ttc,Noto Sans CJK SC\0"
REG
wine regedit "$work/fonts.reg" >/dev/null 2>&1

for language in English Chinese; do
    # A private copy of the program, so that its configure.ini is its own.
    mkdir -p "$work/$language"
    cp "$exe" "$work/$language/CamFlashAgent.exe"
    printf '[Settings]\r\nlanguage=%s\r\n' "$language" > "$work/$language/configure.ini"
    # In a Wine desktop of its own, which draws the window frames that Xvfb has no manager for.
    CAMFLASH_BACKEND=sim wine explorer /desktop=CamFlashAgent,1024x768 \
        "$work/$language/CamFlashAgent.exe" >/dev/null 2>&1 &
    app=$!
    sleep 6
    import -window root "$out/windows-main-$language.png"
    wineserver -k 2>/dev/null || true
    wait "$app" 2>/dev/null || true
    # Every window of the program, each grabbed by itself (the tool of the window tests).
    if [ -f "$build/bin/gui_win32_screenshots.exe" ]; then
        wine explorer /desktop=CamFlashAgent,1024x768 "$build/bin/gui_win32_screenshots.exe" \
            "$language" "$(winepath -w "$work")" >/dev/null 2>&1 || echo "some $language window pictures failed" >&2
        wineserver -k 2>/dev/null || true
        for picture in "$work"/*.bmp; do
            [ -f "$picture" ] || continue
            name=$(basename "$picture" .bmp)
            convert "$picture" "$out/$name.png" && rm "$picture"
        done
    fi
done
echo "screenshots in $out"
