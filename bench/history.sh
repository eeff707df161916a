#!/usr/bin/env bash
# What `camflash history` and `camflash report` cost on histories of every size: an empty one,
# both files at the 1 MiB mark (the most rotation leaves), and 6 MB of NUL bytes (what a power
# cut can leave): median wall time and the largest peak resident memory of RUNS runs each.
# Never part of the test suite: the figures depend on the machine.
# Usage: bench/history.sh [BUILD_DIR] [RUNS]   (default: build, 9)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
runs=${2:-9}
camflash="$build/src/cli/camflash"
[[ -x $camflash ]] || { echo "build camflash in $build first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import json, os, sys
work = sys.argv[1]
def folder(name):
    path = os.path.join(work, name, "CamFlashAgent")
    os.makedirs(path)
    return path
folder("empty")
entry = {"time": "2026-12-16T16:40:00Z", "host": "bench", "program": "camflash",
         "programVersion": "1.3.0", "id": "pci-0000:00:14.0-usb-0:3.2", "node": "/dev/video2",
         "name": "Room A", "before": {"camera": "1.4.2", "af": "1.1.0", "mcu": "3.2.1",
                                      "usb": "2.0.15"},
         "after": {"camera": "1.4.2", "af": "1.1.0", "mcu": "3.2.1", "usb": "2.0.16"},
         "file": "fw.img", "size": 524288, "sha256": "0" * 64, "protocol": "eeprom",
         "result": "success", "status": 1, "seconds": 4.5}
full = folder("full")
for name in ("history.1.jsonl", "history.jsonl"):
    with open(os.path.join(full, name), "w") as f:
        written = 0
        while True:
            line = json.dumps(dict(entry, id="port-%d" % written), separators=(",", ":")) + "\n"
            if written + len(line) > 1 << 20:
                break
            f.write(line)
            written += len(line)
with open(os.path.join(folder("nul"), "history.jsonl"), "wb") as f:
    f.write(b"\0" * (6 << 20))
PY

# The kernel's figures for a run (bench/timeit), built here when the build has none.
timeit="$build/bench/timeit"
[[ -x $timeit ]] || { timeit="$work/timeit"; c++ -O2 -o "$timeit" bench/TimeIt.cpp; }

# Runs camflash with the history of $1 and prints "<microseconds> <peak kB>".
measure() {
  local line
  line=$(XDG_STATE_HOME="$work/$1" "$timeit" "$camflash" --backend sim "${@:2}" 2>&1 >/dev/null |
    grep '^timeit:' | tail -n 1)
  [[ $line =~ ^timeit:\ ([0-9]+)\ us\ ([0-9]+)\ kB\ exit\ 0$ ]] || { echo "failed: ${*:2} ($line)" >&2; return 1; }
  echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
}
median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

printf '%-22s %-8s %10s %10s\n' command history "wall ms" "peak kB"
for args in "history" "history -n 1" "--json history" "report" "--json report"; do
  for history in empty full nul; do
    : >"$work/times"
    for ((i = 0; i < runs; i++)); do
      # shellcheck disable=SC2086 # the words of the command
      measure "$history" $args >>"$work/times"
    done
    us=$(cut -d' ' -f1 "$work/times" | median)
    kb=$(cut -d' ' -f2 "$work/times" | sort -n | tail -n 1)
    printf '%-22s %-8s %10s %10s\n' "$args" "$history" "$(awk -v u="$us" 'BEGIN {printf "%.1f", u / 1000}')" "$kb"
  done
done
