#!/usr/bin/env bash
# Drives the bash completion of camflash the way bash does (COMP_WORDS/COMP_CWORD) and compares
# the offered words with the expected ones.
# Usage: completion-test.sh COMPLETION_FILE
set -uo pipefail
source "$1" || exit 1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/images.d" "$work/dir with space"
touch "$work/fw.img" "$work/OLD.IMG" "$work/notes.txt" "$work/fw.img.bak"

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

commands="factory-reset flash info inspect list names reboot recover"
expect "camflash " "$commands"
expect "camflash i" "info inspect"
expect "camflash --" "--backend --help --json --verbose --version"
expect "camflash -" "--backend --help --json --verbose --version -h -v"
expect "camflash --backend " "linux sim"
expect "camflash --backend s" "sim"
expect "camflash --backend sim --json -v f" "factory-reset flash"
expect "camflash --verbose flash --" "--all --device --force --protocol --wait --yes"
expect "camflash flash --protocol " "block eeprom packet"
expect "camflash flash --protocol p" "packet"
expect "camflash names --u" "--uac --uvc"
expect "camflash names --uvc " ""
expect "camflash reboot -" "--device --yes -d -y"
expect "camflash factory-reset --" "--device --yes"
expect "camflash info -" "--device -d"
expect "camflash list -" ""
expect "camflash recover --" "--device --ram-only --wait --yes"
expect "camflash names x" ""
# Image arguments: *.img in any letter case and folders, nothing else.
expect "camflash flash $work/" "$work/OLD.IMG $work/dir with space $work/fw.img $work/images.d"
expect "camflash --backend sim flash --yes $work/f" "$work/fw.img"
expect "camflash inspect $work/i" "$work/images.d"
expect "camflash inspect $work/n" ""

# -d offers exactly the capture nodes present on this machine.
nodes=$(compgen -G '/dev/video*' | sort | paste -sd' ')
expect "camflash flash -d " "$nodes"
expect "camflash flash -d /dev/nothing" ""
expect "camflash reboot --device " "$nodes"

if ((failures)); then
    echo "$failures completion case(s) failed"
    exit 1
fi
echo "completion: all cases passed"
