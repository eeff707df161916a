#!/usr/bin/env python3
"""Checks that the paths the README's code names exist, so that a command copied from it works.

Usage: readme-paths-test.py SOURCE_DIR BUILD_DIR

Code is what a reader copies: indented and fenced code blocks and `inline code`. In it:
- build/...: must exist in BUILD_DIR after the build (the README's build folder is the one
  scripts/build.sh makes). Patterns (*) must match at least one file.
- scripts/..., src/..., tests/..., packaging/..., doc/..., tools/..., cmake/..., bench/...,
  fuzz/..., .ci/...: must exist in the source tree.
- build-windows/, build-package/ and other build-*/ folders come from other scripts
  (windows-build.sh, cpack in package-test.sh) that this build does not run: their files are not
  checked, but a script in scripts/ must make that folder. The same holds for the folders of the
  build folder that such a script makes (OTHER_SCRIPTS_FOLDERS).
"""
import glob
import os
import re
import sys

# Folders inside the build folder that a script of its own makes, not scripts/build.sh.
OTHER_SCRIPTS_FOLDERS = {"kernel-bed": "kernel-test.sh"}
SOURCE_FOLDERS = ("scripts", "src", "tests", "packaging", "doc", "tools", "cmake", "bench",
                  "fuzz", ".ci")
# A path starts a word: not inside another path, variable or word.
PATH = re.compile(r"(?<![\w./$-])((?:build(?:-[\w-]+)?|" +
                  "|".join(re.escape(f) for f in SOURCE_FOLDERS) +
                  r")/[\w./*+%@-]*)")


def code_of(readme):
    """The README's code: block lines and inline spans, with their line numbers."""
    fenced = False
    previous_blank = True
    in_block = False
    for number, line in enumerate(readme.splitlines(), 1):
        if line.startswith("```"):
            fenced = not fenced
            continue
        if fenced:
            yield number, line
            continue
        # An indented block starts after a blank line; a list item's continuation does not.
        if line.startswith("    ") and (previous_blank or in_block) and line.strip():
            in_block = True
            yield number, line
        else:
            in_block = False
            for span in re.findall(r"`([^`]+)`", line):
                yield number, span
        previous_blank = not line.strip()


def main():
    source, build = sys.argv[1], sys.argv[2]
    with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    scripts = ""
    for name in glob.glob(os.path.join(source, "scripts", "*")):
        with open(name, encoding="utf-8", errors="replace") as f:
            scripts += f.read()

    failures, checked = [], 0
    for number, code in code_of(readme):
        for path in PATH.findall(code):
            path = path.rstrip(".:,")
            top = path.split("/", 1)[0]
            checked += 1
            inner = path.split("/")[1] if path.count("/") >= 1 else ""
            if top == "build" and inner in OTHER_SCRIPTS_FOLDERS:
                maker = os.path.join(source, "scripts", OTHER_SCRIPTS_FOLDERS[inner])
                with open(maker, encoding="utf-8", errors="replace") as f:
                    if inner not in f.read():
                        failures.append("line %d: scripts/%s does not make %s" %
                                        (number, OTHER_SCRIPTS_FOLDERS[inner], path))
            elif top == "build":
                where = os.path.join(build, path[len("build/"):])
                found = glob.glob(where) if "*" in path else os.path.exists(where)
                if not found:
                    failures.append("line %d: %s is not in the build (%s)" % (number, path, where))
            elif top.startswith("build-"):
                if top not in scripts:
                    failures.append("line %d: no script makes %s/" % (number, top))
            elif not (glob.glob(os.path.join(source, path)) if "*" in path
                      else os.path.exists(os.path.join(source, path))):
                failures.append("line %d: %s is not in the source tree" % (number, path))
    for failure in failures:
        print("FAIL: README.md " + failure)
    if checked < 10:
        print("FAIL: only %d paths found in the README's code; is the parser broken?" % checked)
        return 1
    print("README paths: %d checked, %d missing" % (checked, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
