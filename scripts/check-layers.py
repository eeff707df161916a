#!/usr/bin/env python3
"""Checks the layering of src/: toolkit headers only under qt/ (or win32/) folders, and includes
that point down only. Exits 1 and lists every offending include.

Layers, lowest first; a folder may include its own layer and any lower one, but not a side layer
of the same rank (json and fx3 stand side by side on text/ and platform/ alone). A toolkit folder
(qt/, win32/) belongs to its parent's layer and may include lower toolkit folders of the same
toolkit; a plain folder never includes a toolkit folder."""
import os
import re
import sys

RANK = {
    "platform": 0,
    "text": 0.5,
    "crypto": 0.5,
    "json": 0.8,
    "fx3": 0.8,
    "device": 1,
    "package": 1.75,
    "device/sim": 2,
    "device/linux": 2,
    "device/win32": 2,
    "history": 2.5,
    "device/backends": 3,
    "res": 4,
    "upgrade": 5,
    "recovery": 5.5,
    "upgrade/ui": 6,
    "ui/settings": 7,
    "ui": 8,
    "app": 9,
    "cli": 9,
}
TOOLKITS = ("qt", "win32")
# Headers that only toolkit code may include.
TOOLKIT_HEADER = re.compile(r"#\s*include\s*<(Q[A-Za-z]*|Qt[A-Za-z]*/[^>]*)>")
# Win32 and COM headers: only win32/ folders (platform/win32, device/win32) may include them.
WIN32_HEADER = re.compile(
    r"#\s*include\s*<(windows|winbase|winuser|winerror|objbase|combaseapi|shellapi|dshow|strmif|"
    r"ks|ksmedia|ksproxy|dbt|uuids|initguid|io|shlobj|setupapi|cfgmgr32)\.h>", re.IGNORECASE)
PROJECT_INCLUDE = re.compile(r'#\s*include\s*"([^"]+)"')


def layer_of(path):
    """(layer, toolkit or None) of a path relative to src/."""
    parts = os.path.dirname(path).split("/")
    toolkit = None
    for t in TOOLKITS:
        if t in parts:
            toolkit = t
            parts = parts[: parts.index(t)]
    # device/win32 is a backend folder, not toolkit code of the device layer.
    if toolkit == "win32" and parts == ["device"]:
        toolkit, parts = None, ["device", "win32"]
    while parts and "/".join(parts) not in RANK:
        parts = parts[:-1]
    return ("/".join(parts) if parts else None), toolkit


def main():
    # The tree to check: src/ beside this script, or the one given (the script's own tests).
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "src")
    problems = []
    for folder, _, files in os.walk(root):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            full = os.path.join(folder, name)
            rel = os.path.relpath(full, root).replace(os.sep, "/")
            layer, toolkit = layer_of(rel)
            in_win32 = "win32" in rel.split("/")[:-1]
            if layer is None:
                problems.append(f"{rel}: not in a known layer")
                continue
            with open(full, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    if toolkit is None and TOOLKIT_HEADER.search(line):
                        problems.append(f"{rel}:{number}: toolkit header outside a qt/ or win32/ "
                                        f"folder: {line.strip()}")
                    if not in_win32 and WIN32_HEADER.search(line):
                        problems.append(f"{rel}:{number}: Windows header outside a win32/ "
                                        f"folder: {line.strip()}")
                    m = PROJECT_INCLUDE.search(line)
                    if not m:
                        continue
                    target = m.group(1)
                    if "/" not in target:
                        problems.append(f"{rel}:{number}: include not written from src/: {target}")
                        continue
                    if not os.path.exists(os.path.join(root, target)):
                        continue  # generated or a system header in quotes
                    t_layer, t_toolkit = layer_of(target)
                    if t_layer is None:
                        continue
                    if RANK[t_layer] > RANK[layer] or (
                            RANK[t_layer] == RANK[layer] and t_layer != layer):
                        problems.append(f"{rel}:{number}: {layer} includes the higher (or side) "
                                        f"layer {t_layer}: {target}")
                    # The device backend in device/win32 builds on platform/win32's helpers.
                    if t_toolkit and t_toolkit != toolkit and not (in_win32 and t_toolkit == "win32"):
                        problems.append(f"{rel}:{number}: {'plain' if not toolkit else toolkit} "
                                        f"code includes {t_toolkit} code: {target}")
    for p in problems:
        print(p)
    if problems:
        print(f"check-layers: {len(problems)} problem(s)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
