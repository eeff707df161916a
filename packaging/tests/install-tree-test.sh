#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks that every file lands in its XDG or FHS
# place and that the installed copies still pass the validators.
# Usage: install-tree-test.sh BUILD_DIR APP_ID WITH_GUI(0|1)
set -uo pipefail
source "$(dirname "$0")/png-size.sh"
build=$1 id=$2 with_gui=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL: $*"; ((failures++)); }

cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: cmake --install"; exit 1; }

expected=(bin/camflash share/man/man1/camflash.1.gz share/bash-completion/completions/camflash
    lib/udev/rules.d/70-camflash-recovery.rules)
if ((with_gui)); then
    expected+=(bin/CamFlashAgent share/man/man1/CamFlashAgent.1.gz
        "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml"
        "share/icons/hicolor/scalable/apps/$id.svg")
    for size in 16 22 24 32 48 64 128 256; do
        expected+=("share/icons/hicolor/${size}x$size/apps/$id.png")
    done
fi
for f in "${expected[@]}"; do
    [[ -f $prefix/$f ]] || fail "$f was not installed"
done
for f in bin/camflash bin/CamFlashAgent; do
    [[ ! -e $prefix/$f || -x $prefix/$f ]] || fail "$f is not executable"
done

# The icon theme finds a PNG by its folder: the image inside must have that size.
for png in "$prefix"/share/icons/hicolor/*x*/apps/"$id.png"; do
    [[ -e $png ]] || continue
    dir=${png%/apps/*}
    size=${dir##*/}
    actual=$(png_size "$png")
    [[ $actual == "$size" ]] || fail "$png is ${actual:-not a PNG}"
done

if ((with_gui)); then
    out=$(desktop-file-validate "$prefix/share/applications/$id.desktop" 2>&1)
    [[ -z $out ]] || fail "installed desktop entry: $out"
    out=$(appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" 2>&1) ||
        fail "installed metainfo: $out"
    exec_name=$(sed -n 's/^Exec=//p' "$prefix/share/applications/$id.desktop")
    [[ -x $prefix/bin/${exec_name%% *} ]] || fail "Exec=$exec_name is not an installed program"
fi

for page in "$prefix"/share/man/man1/*.1.gz; do
    [[ -e $page ]] || continue
    out=$(gzip -dc "$page" | groff -man -ww -z -Tutf8 2>&1)
    [[ -z $out ]] || fail "$(basename "$page"): $out"
done

out=$(bash -c 'source "$1" && complete -p camflash' _ "$prefix/share/bash-completion/completions/camflash" 2>&1)
[[ $out == "complete -F _camflash camflash" ]] || fail "completion does not register: $out"

if ((failures)); then
    echo "$failures check(s) failed"
    exit 1
fi
echo "install tree: all checks passed"
