#!/usr/bin/env bash
# Validates the desktop entry and the AppStream metainfo with the freedesktop validators, and
# checks that entry, metainfo and icons agree with each other.
# Usage: desktop-files-test.sh RES_DIR APP_ID
set -uo pipefail
source "$(dirname "$0")/png-size.sh"
res=$1 id=$2
desktop=$res/desktop/$id.desktop
metainfo=$res/desktop/$id.metainfo.xml
failures=0
fail() { echo "FAIL: $*"; ((failures++)); }

out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
[[ -z $out ]] || fail "desktop-file-validate reported: $out"

# Warnings count as failures too; pedantic remarks and infos do not.
out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
grep -E '^[EW]:' <<<"$out" && fail "appstreamcli reported errors or warnings"

key() { sed -n "s/^$1=//p" "$desktop"; }
[[ $(key Icon) == "$id" ]] || fail "Icon= is '$(key Icon)', expected $id"
[[ $(key Exec) == CamFlashAgent ]] || fail "Exec= is '$(key Exec)'"
for k in 'Name\[zh_CN\]' 'Comment\[zh_CN\]' 'GenericName\[zh_CN\]'; do
    [[ -n $(key "$k") ]] || fail "desktop entry lacks $k"
done

xpath() { xmllint --xpath "$1" "$metainfo" 2>/dev/null; }
[[ $(xpath 'string(/component/id)') == "$id" ]] || fail "metainfo id is not $id"
[[ $(xpath 'string(/component/launchable[@type="desktop-id"])') == "$id.desktop" ]] ||
    fail "metainfo launchable does not name $id.desktop"
for tag in name summary; do
    [[ -n $(xpath "string(/component/$tag[@xml:lang='zh-CN'])") ]] || fail "metainfo lacks a Chinese $tag"
done
[[ $(xpath 'string(/component/name[not(@xml:lang)])') == "$(key Name)" ]] ||
    fail "metainfo and desktop entry disagree on the name"
[[ $(xpath "string(/component/name[@xml:lang='zh-CN'])") == "$(key 'Name\[zh_CN\]')" ]] ||
    fail "metainfo and desktop entry disagree on the Chinese name"

# Icons: a well-formed SVG, and every PNG is square with the size its name gives.
xmllint --noout "$res/icons/$id.svg" || fail "icon SVG is not well-formed"
pngs=0
for png in "$res/icons/$id"-*.png; do
    [[ -e $png ]] || continue
    ((pngs++))
    size=${png##*-}
    size=${size%.png}
    actual=$(png_size "$png") || { fail "$png is not a PNG"; continue; }
    [[ $actual == "${size}x$size" ]] || fail "$png is $actual, its name says ${size}x$size"
done
((pngs >= 4)) || fail "only $pngs PNG icon sizes"

if ((failures)); then
    echo "$failures check(s) failed"
    exit 1
fi
echo "desktop files: all checks passed"
