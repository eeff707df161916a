#!/usr/bin/env python3
"""Watches the desktop program's device list over AT-SPI for the kernel bed.

Starts CamFlashAgent (real backend) with Qt's accessibility bridge on, and prints a line
"devices: NAME|NAME..." each time its device list or USB version row changes, "usb: V..."
likewise. Ends when its standard input closes. Run inside xvfb-run and dbus-run-session with
the system Python (python3-gi and the AT-SPI bindings).
Usage: desktop_probe.py PROGRAM
"""
import os
import select
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def find_app(pid, timeout=60.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_process_id() == pid and app.get_child_count() >= 1:
                return app
        time.sleep(0.2)
    return None


def walk(obj):
    yield obj
    for i in range(obj.get_child_count()):
        child = obj.get_child_at_index(i)
        if child is not None:
            yield from walk(child)


def state(app):
    """The device list's entries and the USB version row's value, as the user sees them."""
    devices, usb = [], None
    for node in walk(app):
        role = node.get_role_name()
        if role == "combo box":
            devices = [n.get_name() for n in walk(node)
                       if n.get_role_name() in ("menu item", "list item") and n.get_name()]
        elif role == "label" and (node.get_description() or "") == "USB Version":
            usb = node.get_name()
    return devices, usb


def main():
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
               CAMFLASH_BACKEND="linux", LANG="C.UTF-8", LC_ALL="C.UTF-8")
    program = subprocess.Popen([sys.argv[1]], env=env, stdout=subprocess.DEVNULL)
    try:
        app = find_app(program.pid)
        if app is None:
            print("error: the program never appeared on the accessibility bus", flush=True)
            return 1
        last = None
        while True:
            ready, _, _ = select.select([sys.stdin], [], [], 0.3)
            if ready and not sys.stdin.readline():
                return 0
            try:
                now = state(app)
            except Exception as e:  # a window torn down while it is read: read again
                print("note: %s" % e, flush=True)
                continue
            if now != last:
                print("devices: %s" % "|".join(now[0]), flush=True)
                print("usb: %s" % now[1], flush=True)
                last = now
    finally:
        program.terminate()
        try:
            program.wait(timeout=10)
        except subprocess.TimeoutExpired:
            program.kill()


if __name__ == "__main__":
    sys.exit(main())
