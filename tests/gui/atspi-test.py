#!/usr/bin/env python3
"""What a screen reader sees of the program's windows, over AT-SPI, in both languages.

Runs gui_a11y_host (every window at once on a simulated camera) with Qt's accessibility bridge on,
walks its accessible tree and checks that every control a user can reach has a name from the
string table, that the device list and the version values are labelled by their row's label,
and that the fields of the name dialog are named by their labels.

Usage: atspi-test.py HOST [--dump]   (run by a11y-test.sh inside Xvfb and a private D-Bus session)
"""
import os
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

TEXTS = {
    "English": {
        "caption": "CamFlashAgent V1.3(Cypress)",
        "devices": "Devices",
        "rows": ["Camera Version", "AF Version", "MCU Version", "USB Version"],
        "path": "Upgrade file path",
        "buttons": ["Upgrade File...", "Upgrade"],
        "names_caption": "Name Setting",
        "uvc": "UVC Name",
        "uac": "UAC Name",
        "set": "Set",
        "query": "Query",
        "progress_caption": "Upgrade",
        "progress": "Upgrade progress",
        "status": "Uploading upgrade file...",
        "close": "Close",
        "warning": "Warning",
        "box_text": "Whether to reboot the device?",
    },
    "Chinese": {
        "caption": "相机固件助手 V1.3(Cypress)",
        "devices": "设备",
        "rows": ["相机版本", "聚焦版本", "MCU版本", "USB版本"],
        "path": "升级文件路径",
        "buttons": ["升级文件...", "升级"],
        "names_caption": "名称设置",
        "uvc": "视频设备名称",
        "uac": "音频设备名称",
        "set": "设置",
        "query": "查询",
        "progress_caption": "升级",
        "progress": "升级进度",
        "status": "正在上传升级文件...",
        "close": "关闭",
        "warning": "警告",
        "box_text": "请确认是否要重启设备？",
    },
}

# Roles of the controls a user meets; each must have a name.
CONTROL_ROLES = {"push button", "combo box", "text", "label", "progress bar", "check box", "image"}


class Node:
    def __init__(self, obj):
        self.role = obj.get_role_name()
        self.name = obj.get_name() or ""
        self.description = obj.get_description() or ""
        states = obj.get_state_set()
        self.showing = states.contains(Atspi.StateType.SHOWING)
        self.labelled_by = []
        for relation in obj.get_relation_set() or []:
            if relation.get_relation_type() == Atspi.RelationType.LABELLED_BY:
                for i in range(relation.get_n_targets()):
                    self.labelled_by.append(relation.get_target(i).get_name())
        self.children = [Node(obj.get_child_at_index(i)) for i in range(obj.get_child_count())]

    def walk(self):
        yield self
        for child in self.children:
            yield from child.walk()

    def __repr__(self):
        extra = f" labelled-by={self.labelled_by}" if self.labelled_by else ""
        extra += f" description={self.description!r}" if self.description else ""
        extra += "" if self.showing else " (not showing)"
        return f"[{self.role}] {self.name!r}{extra}"


def find_app(pid, timeout=30.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_process_id() == pid and app.get_child_count() >= 4:
                return app
        time.sleep(0.2)
    return None


class Checker:
    def __init__(self, language):
        self.language = language
        self.failures = []

    def expect(self, condition, what):
        if not condition:
            self.failures.append(f"{self.language}: {what}")

    def one(self, nodes, what, **match):
        found = [n for n in nodes if all(getattr(n, k) == v for k, v in match.items())]
        self.expect(len(found) == 1, f"{what}: expected one {match}, found {len(found)}")
        return found[0] if found else None


def check_language(host, language, dump):
    process = subprocess.Popen(
        [host, language],
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        env=dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb"),
    )
    try:
        line = process.stdout.readline().decode().strip()
        if line != "ready":
            return [f"{language}: the host did not start ({line!r})"]
        app = find_app(process.pid)
        if app is None:
            return [f"{language}: the program never appeared on the accessibility bus"]
        windows = {}
        for i in range(app.get_child_count()):
            node = Node(app.get_child_at_index(i))
            windows[node.name] = node
        if dump:
            for node in windows.values():
                for n in node.walk():
                    print(language, n)
        return check_windows(windows, TEXTS[language], Checker(language))
    finally:
        process.stdin.close()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()


def check_windows(windows, t, check):
    for caption in (t["caption"], t["names_caption"], t["progress_caption"]):
        check.expect(caption in windows, f"no window named {caption!r}: {list(windows)}")
    box = [w for w in windows.values() if w.role == "alert"]
    check.expect(len(box) == 1, f"no message box among {list(windows)}")
    if check.failures:
        return check.failures

    # Every control on show has a name.
    for window in windows.values():
        for node in window.walk():
            if node.showing and node.role in CONTROL_ROLES:
                check.expect(node.name.strip() != "", f"unnamed {node} in {window.name!r}")

    main = [n for n in windows[t["caption"]].walk() if n.showing]
    combo = check.one(main, "device list", role="combo box")
    if combo:
        check.expect(combo.labelled_by == [t["devices"]], f"device list {combo}")
    for row in t["rows"]:
        check.one(main, "row label", role="label", name=row, labelled_by=[])
        # A value reads as what it shows ("-" until a camera answers), described by its row.
        value = check.one(main, f"value of {row}", role="label", labelled_by=[row],
                          description=row)
        if value:
            check.expect(value.name.startswith("V") or value.name == "-", f"value {value}")
    usb = check.one(main, "USB version", role="label", labelled_by=[t["rows"][3]])
    if usb:
        check.expect(usb.name == "V2.0.15", f"the simulated camera's USB version: {usb}")
    check.one(main, "file path", role="text", name=t["path"])
    for button in t["buttons"]:
        check.one(main, "button", role="push button", name=button)

    names = [n for n in windows[t["names_caption"]].walk() if n.showing]
    for label in (t["uvc"], t["uac"]):
        check.one(names, "name label", role="label", name=label)
        field = check.one(names, f"field {label}", role="text", name=label)
        if field:
            check.expect(field.labelled_by == [label], f"field {field}")
        check.one(names, f"set button of {label}", role="push button", name=t["set"],
                  description=label)
    check.one(names, "query", role="push button", name=t["query"])

    progress = [n for n in windows[t["progress_caption"]].walk() if n.showing]
    check.one(progress, "progress bar", role="progress bar", name=t["progress"])
    check.one(progress, "status line", role="label", name=t["status"])
    check.one(progress, "close", role="push button", name=t["close"])

    shown = [n for n in box[0].walk() if n.showing]
    check.one(shown, "message box icon", role="image", name=t["warning"])
    check.one(shown, "message", role="label", name=t["box_text"])
    return check.failures


def main():
    host = sys.argv[1]
    dump = "--dump" in sys.argv[2:]
    launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
    try:
        time.sleep(1)
        failures = []
        for language in ("English", "Chinese"):
            failures += check_language(host, language, dump)
    finally:
        launcher.terminate()
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        return 1
    print("every control of the four windows is named, in both languages")
    return 0


if __name__ == "__main__":
    sys.exit(main())
