#!/usr/bin/env bash
# Drives the bash completion of camflash the way bash does (COMP_WORDS/COMP_CWORD) and compares
# the offered words with the expected ones.
# Usage: completion-test.sh COMPLETION_FILE [CAMFLASH]
set -uo pipefail
source "$1" || exit 1
camflash=${2:-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/images.d" "$work/dir with space"
touch "$work/fw.img" "$work/OLD.IMG" "$work/notes.txt" "$work/fw.img.bak" "$work/pkg.cab" "$work/P.CAB"

failures=0
# expect "WORDS" "EXPECTED": WORDS is the command line, the last word being completed ("" to
# complete an empty word); EXPECTED is the offered words, sorted, separated by blanks.
expect() {
    local line=$1 want=$2
    eval "COMP_WORDS=($line)"
    [[ $line == *' ' ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _camflash
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort -u | paste -sd' ')
    if [[ $got != "$want" ]]; then
        echo "FAIL: '$line' offered [$got], expected [$want]"
        ((failures++))
    fi
}

commands="check factory-reset flash help history info inspect keygen list names pack reboot recover report"
expect "camflash " "$commands"
expect "camflash i" "info inspect"
expect "camflash --" "--backend --help --json --verbose --version"
expect "camflash -" "--backend --help --json --verbose --version -h -v"
expect "camflash --backend " "linux sim"
expect "camflash --backend s" "sim"
expect "camflash --backend sim --json -v f" "factory-reset flash"
# An option's value before the command is not the command.
expect "camflash -d 0 reboot -" "--device --yes -d -y"
expect "camflash --device=0 --expect-version 2.0.16 check --" "--all --device --expect-version"
expect "camflash --verbose flash --" "--all --allow-older --device --expect-version --force --ignore-in-use --jobs --protocol --reinstall --wait --wait-idle --yes"
expect "camflash flash --protocol " "block eeprom packet"
expect "camflash flash --protocol p" "packet"
expect "camflash names --u" "--uac --uvc"
expect "camflash names --uvc " ""
expect "camflash reboot -" "--device --yes -d -y"
expect "camflash factory-reset --" "--device --yes"
expect "camflash info -" "--device -d"
expect "camflash history -" "--count --device -d -n"
expect "camflash report -" "--output -o"
expect "camflash list -" ""
expect "camflash recover --" "--device --ram-only --wait --yes"
expect "camflash names x" ""
expect "camflash help " "$commands"
expect "camflash help f" "factory-reset flash"
# Image arguments: *.img and packages (*.cab) in any letter case and folders, nothing else.
expect "camflash flash $work/" "$work/OLD.IMG $work/P.CAB $work/dir with space $work/fw.img $work/images.d $work/pkg.cab"
expect "camflash --backend sim flash --yes $work/f" "$work/fw.img"
expect "camflash inspect $work/i" "$work/images.d"
expect "camflash inspect $work/n" ""
# A version is typed after --expect-version, not an image.
expect "camflash flash --expect-version $work/f" ""
# Firmware packages: *.cab beside the images where a package is taken, not for pack's IMAGE.
expect "camflash inspect $work/" "$work/OLD.IMG $work/P.CAB $work/dir with space $work/fw.img $work/images.d $work/pkg.cab"
expect "camflash flash --all $work/p" "$work/pkg.cab"
expect "camflash pack $work/" "$work/OLD.IMG $work/dir with space $work/fw.img $work/images.d"
expect "camflash pack fw.img --" "--description --id --model --name --output --requires --sign --version"
expect "camflash pack fw.img --version " ""
expect "camflash pack --model 046d:0825 --version 2.0.1 --sign $work/n" "$work/notes.txt"
expect "camflash keygen -" "--output -o"
expect "camflash keygen -o $work/i" "$work/images.d"

# -d offers what `camflash list` lists, by index and node, from the backend the line names.
if [[ -n $camflash ]]; then
    export PATH=$(dirname "$camflash"):$PATH CAMFLASH_SIM="cameras=3"
    unset CAMFLASH_BACKEND
    expect "camflash --backend sim flash -d " "0 1 2 sim:0 sim:1 sim:2"
    expect "camflash --backend=sim reboot --device sim:" "sim:0 sim:1 sim:2"
    expect "camflash --json --backend sim info -d 1" "1"
    CAMFLASH_BACKEND=sim expect "camflash names -d " "0 1 2 sim:0 sim:1 sim:2"
    start=$(date +%s%N)
    expect "camflash --backend sim flash --all -d " "0 1 2 sim:0 sim:1 sim:2"
    elapsed_ms=$((($(date +%s%N) - start) / 1000000))
    echo "completion of -d on 3 simulated cameras: $elapsed_ms ms"
fi
# Without cameras listed (or no camflash to ask): the capture nodes present on this machine.
nodes=$(compgen -G '/dev/video*' | sort | paste -sd' ')
export PATH=$work/no-camflash:$PATH
mkdir -p "$work/no-camflash"
printf '#!/bin/sh\nexit 4\n' >"$work/no-camflash/camflash"
chmod +x "$work/no-camflash/camflash"
expect "camflash --backend linux flash -d " "$nodes"
expect "camflash flash -d /dev/nothing" ""
expect "camflash reboot --device " "$nodes"

if ((failures)); then
    echo "$failures completion case(s) failed"
    exit 1
fi
echo "completion: all cases passed"
