#!/usr/bin/python3
"""A stand-in for camflash that answers each command with what a test scripted for it, so that
the module's handling of answers camflash gives only with cameras and packages of several models
can be checked without them. $FAKE_CAMFLASH names a JSON file:
  {"log": FILE, "version": V, "COMMAND": {"rc": N, "doc": {...}}, ...}
Every command line is appended to the log; a command without an answer is a usage error, as
camflash's own "unknown command"."""

import json
import os
import sys


def main():
    with open(os.environ["FAKE_CAMFLASH"]) as f:
        scenario = json.load(f)
    args = sys.argv[1:]
    with open(scenario["log"], "a") as log:
        log.write(" ".join(args) + "\n")
    if args == ["--json", "--version"]:
        print(json.dumps({"version": scenario["version"]}))
        return 0
    command = next((a for a in args if not a.startswith("-")), "")
    answer = scenario.get(command)
    if answer is None:
        print(json.dumps({"error": {"code": 2, "message": "unknown command: " + command}}))
        return 2
    print(json.dumps(answer["doc"]))
    return answer["rc"]


if __name__ == "__main__":
    sys.exit(main())
