#!/usr/bin/env bash
# ansible-test sanity on the collection, offline. Runs on a copy in a temporary folder (ansible-test writes
# tests/output into the collection). The tests that want a virtual environment with packages from
# the network get one that sees Debian's packages instead (python3-voluptuous, yamllint,
# python3-pycodestyle, python3-yaml, python3-jinja2: see scripts/deps.sh). pylint is left out:
# ansible-test's configuration is made for another pylint than Debian's.
# Usage: sanity.sh COLLECTION WORK   (WORK keeps its virtual environments between runs)
set -euo pipefail
src=$(cd "$1" && pwd)
work=$2
mkdir -p "$work/home"
# ansible-test keeps its virtual environments under ~/.ansible/test.
export HOME=$(cd "$work" && pwd)/home
export LC_ALL=C.UTF-8
# The copy lives outside any git work tree: inside one, ansible-test takes only the files git
# tracks, and a build folder has none.
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
mkdir -p "$copy/ansible_collections/camflash"
cp -r "$src" "$copy/ansible_collections/camflash/cameras"
rm -rf "$copy/ansible_collections/camflash/cameras/tests/output"
cd "$copy/ansible_collections/camflash/cameras"
interpreter=$(head -1 "$(command -v ansible-test)" | sed 's/^#! *//; s/ .*//')
python=$("$interpreter" -c 'import sys; print("%d.%d" % sys.version_info[:2])')

skip=(pylint)
ran=()
idle=()
failed=()
for test in $(ansible-test sanity --list-tests 2>/dev/null); do
    [[ " ${skip[*]} " == *" $test "* ]] && continue
    for attempt in 1 2; do
        set +e
        out=$(ansible-test sanity -v --python "$python" --test "$test" 2>&1)
        rc=$?
        set -e
        venv=$(sed -n 's/^FATAL: Python [0-9.]* at "\(.*\)\/bin\/python" does not have pip available\.$/\1/p' <<<"$out")
        [ -n "$venv" ] && [ "$attempt" -eq 1 ] || break
        rm -rf "$venv"
        "$interpreter" -m venv --without-pip --system-site-packages "$venv"
        echo '[]' >"$venv/meta.install.json"
        echo 'null' >"$venv/meta.yaml.json"
        touch "$venv/marker.txt"
    done
    if [ "$rc" -ne 0 ]; then
        failed+=("$test")
        echo "$out" | grep -v '^WARNING' >&2
    elif grep -q "^No tests applicable" <<<"$out"; then
        idle+=("$test")
    elif grep -q "^Running sanity test \"$test\"" <<<"$out"; then
        ran+=("$test")
    else
        failed+=("$test")
        echo "$out" >&2
    fi
done
echo "sanity: ran: ${ran[*]}"
echo "sanity: nothing to check here: ${idle[*]}"
echo "sanity: left out: ${skip[*]}"
if ((${#ran[@]} == 0)); then
    echo "sanity: FAILED: no test ran (ansible-test found no files?)"
    exit 1
fi
if ((${#failed[@]})); then
    echo "sanity: FAILED: ${failed[*]}"
    exit 1
fi
echo "${#ran[@]} passed, 0 failed"
