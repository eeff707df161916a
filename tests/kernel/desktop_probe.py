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
    windows = [app.get_child_at_index(i) for i in range(app.get_child_count())]
    # The main window is the one with the version rows (the file dialog has combo boxes too).
    for window in windows:
        if window is None:
            continue
        nodes = list(walk(window))
        rows = [n for n in nodes if n.get_role_name() == "label" and
                (n.get_description() or "") == "USB Version"]
        if not rows:
            continue
        usb = rows[0].get_name()
        for node in nodes:
            if node.get_role_name() == "combo box":
                devices = [n.get_name() for n in walk(node)
                           if n.get_role_name() in ("menu item", "list item") and n.get_name()]
                break
    return devices, usb


def showing(node):
    return node.get_state_set().contains(Atspi.StateType.SHOWING)


def act(command):
    """"press NAME" presses the button on show of that name; "fill NAME|TEXT" puts TEXT into
    the text field of that name; "dump" prints what is on show."""
    verb, _, rest = command.partition(" ")
    desktop = Atspi.get_desktop(0)
    nodes = [n for i in range(desktop.get_child_count())
             for n in walk(desktop.get_child_at_index(i)) if showing(n)]
    if verb == "dump":
        for n in nodes:
            print("node: [%s] %r" % (n.get_role_name(), n.get_name()), flush=True)
        return "dump"
    if verb == "press":
        for n in nodes:
            if n.get_role_name() == "push button" and n.get_name() == rest:
                n.do_action(0)
                return "pressed " + rest
        return "no button " + rest
    if verb == "fill":
        name, _, text = rest.partition("|")
        for n in nodes:
            if n.get_role_name() == "text" and n.get_name() == name:
                n.set_text_contents(text)
                return "filled " + name
        return "no field " + name
    return "unknown " + verb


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
            if ready:
                command = sys.stdin.readline()
                if not command:
                    return 0
                print("done: %s" % act(command.strip()), flush=True)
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
