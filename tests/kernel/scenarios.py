"""The kernel bed's scenarios: camflash with its real Linux backend against emulated cameras on
the guest's real uvcvideo, usbcore and udev. Run inside the guest by guest-run.sh.

Each scenario prints one line (PASS or FAIL with the reason); the last line counts them, and the
exit code is 1 when any failed.
"""

import argparse
import ctypes
import fcntl
import glob
import json
import os
import queue
import re
import struct
import subprocess
import sys
import threading
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import usbip_camera  # noqa: E402

OK, FAILED = 0, 1
ID_PREFIX = "platform-vhci_hcd.0-usb-0:"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class Bed:
    def __init__(self, camflash, mkimage, log, desktop=None):
        self.camflash = camflash
        self.desktop = desktop
        self.mkimage = mkimage
        self.log = log
        self.cameras = []

    def note(self, text):
        self.log.write(text + "\n")
        self.log.flush()

    def run(self, args, expect=None, what=None):
        proc = subprocess.run([self.camflash] + args, capture_output=True, text=True,
                              timeout=120, stdin=subprocess.DEVNULL)
        self.note("$ camflash %s\n-> %d\n%s%s" % (
            " ".join(args), proc.returncode, proc.stdout, proc.stderr))
        if expect is not None:
            check(proc.returncode == expect, "%s exited %d, not %d: %s" % (
                what or "camflash " + " ".join(args), proc.returncode, expect,
                (proc.stdout + proc.stderr).strip()[-400:]))
        return proc

    def plug(self, count=1, **options):
        ports = usbip_camera.free_ports()[:count]
        check(len(ports) == count, "no free vhci ports")
        new = []
        for i, port in enumerate(ports):
            kwargs = dict(options)
            if "name" not in kwargs:
                kwargs["name"] = "Kernel Bed Camera" if count == 1 else "Kernel Bed Camera %d" % i
            camera = usbip_camera.Camera(port, **kwargs)
            camera.attach()
            new.append(camera)
        self.cameras += new
        if options.get("recovery"):
            deadline = time.monotonic() + 20
            while len(self.usb_devices("04b4", "00f3")) < count and time.monotonic() < deadline:
                time.sleep(0.1)
            subprocess.run(["udevadm", "settle", "--timeout=10"])
        else:
            self.wait_nodes(len(self.cameras))
        return new

    def capture_nodes(self):
        """The capture nodes of cameras on vhci (a UVC camera's first node has index 0)."""
        nodes = []
        for path in sorted(glob.glob("/sys/class/video4linux/video*")):
            try:  # a node that goes while it is looked at (an unplug) is not listed
                real = os.path.realpath(path)
                with open(os.path.join(path, "index")) as f:
                    index = f.read().strip()
            except OSError:
                continue
            if "vhci_hcd" in real and index == "0":
                nodes.append("/dev/" + os.path.basename(path))
        return nodes

    def usb_devices(self, vendor, product):
        found = []
        for path in glob.glob("/sys/bus/usb/devices/*/idVendor"):
            folder = os.path.dirname(path)
            try:
                with open(path) as v, open(os.path.join(folder, "idProduct")) as p:
                    if (v.read().strip(), p.read().strip()) == (vendor, product):
                        found.append(folder)
            except OSError:
                continue
        return found

    def wait_nodes(self, count, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            nodes = self.capture_nodes()
            if len(nodes) == count and all(os.path.exists(n) for n in nodes):
                subprocess.run(["udevadm", "settle", "--timeout=10"])
                return nodes
            time.sleep(0.1)
        raise Failure("%d capture nodes after %d s, not %d" % (
            len(self.capture_nodes()), timeout, count))

    def unplug_all(self):
        for camera in self.cameras:
            camera.unplugged = True
            camera.detach()
        self.cameras = []
        # Whatever a failed scenario left on the bus goes too, so that the next starts clean.
        for port in usbip_camera.used_ports():
            try:
                with open(os.path.join(usbip_camera.VHCI, "detach"), "w") as f:
                    f.write(str(port))
            except OSError:
                pass
        self.wait_nodes(0)

    def image(self, name, *args):
        path = os.path.join("/tmp", name)
        proc = subprocess.run([self.mkimage] + list(args) + [path], capture_output=True, text=True)
        check(proc.returncode == 0, "camflash-mkimage failed: " + proc.stderr)
        with open(path, "rb") as f:
            return path, f.read()


SCENARIOS = []


def scenario(fn):
    SCENARIOS.append((fn.__name__.replace("_", "-"), fn))
    return fn


@scenario
def v4l2_ctl(bed):
    """A client that is not ours sees the emulated camera: its name, its controls, its frames."""
    bed.plug()
    node = bed.capture_nodes()[0]
    devices = subprocess.run(["v4l2-ctl", "--list-devices"], capture_output=True, text=True)
    bed.note(devices.stdout + devices.stderr)
    check("Kernel Bed Camera" in devices.stdout and node in devices.stdout,
          "v4l2-ctl --list-devices does not show the camera: " + devices.stdout)
    controls = subprocess.run(["v4l2-ctl", "-d", node, "--list-ctrls"], capture_output=True,
                              text=True)
    bed.note(controls.stdout + controls.stderr)
    check("brightness" in controls.stdout and "default=128" in controls.stdout,
          "no brightness control: " + controls.stdout + controls.stderr)
    stream = subprocess.run(["v4l2-ctl", "-d", node, "--stream-mmap", "--stream-count=5",
                             "--stream-to=/tmp/frames.yuv"],
                            capture_output=True, text=True, timeout=60)
    bed.note(stream.stdout + stream.stderr)
    check(stream.returncode == 0, "streaming failed: " + stream.stderr)
    size = os.path.getsize("/tmp/frames.yuv")
    check(size == 5 * usbip_camera.FRAME_BYTES, "streamed %d bytes, not 5 frames" % size)


@scenario
def list_and_info(bed):
    camera = bed.plug(serial="KB-0001")[0]
    node = bed.capture_nodes()[0]
    port_id = ID_PREFIX + str(camera.port + 1)
    listed = bed.run(["list"], OK)
    # The USB ids of the device the kernel enumerated after the id; the row ends with the serial
    # number the camera reports.
    check(listed.stdout == "0  %s  %s  1209:0001  Kernel Bed Camera  serial:KB-0001\n" %
          (node, port_id), "list printed %r" % listed.stdout)
    doc = json.loads(bed.run(["--json", "list"], OK).stdout)
    check([(d["node"], d["id"], d["name"], d.get("vendorId"), d.get("productId"))
           for d in doc["devices"]] == [(node, port_id, "Kernel Bed Camera", "1209", "0001")],
          "list --json: %r" % doc)
    info = bed.run(["info", "-d", "serial:KB-0001"], OK).stdout
    for want in ("USB id           1209:0001", "USB Version      V2.0.15",
                 "Camera Version   V1.4.2 2026-03-09",
                 "AF Version       V1.1.0 2025-11-20", "MCU Version      V3.2.1 2026-01-05",
                 'UVC Name         "Kernel Bed Camera"',
                 'UAC Name         "Kernel Bed Microphone"'):
        check(want in info, "info lacks %r: %s" % (want, info))


@scenario
def names_after_restart(bed):
    """A name set through the naming unit is the one the camera enumerates with after a reboot."""
    camera = bed.plug()[0]
    bed.run(["names", "--uvc", "Room 4 Camera", "--uac", "Room 4 Mic", "--yes"], OK)
    check(camera.uvc_name == b"Room 4 Camera" and camera.uac_name == b"Room 4 Mic",
          "the camera holds %r / %r" % (camera.uvc_name, camera.uac_name))
    read = bed.run(["names"], OK).stdout
    check('UVC Name         "Room 4 Camera"' in read and 'UAC Name         "Room 4 Mic"' in read,
          "names reads back: " + read)
    reboot = bed.run(["reboot", "--yes"], OK)
    check("the camera accepted the request" in reboot.stdout, "reboot said: " + reboot.stdout)
    wait_reboot(bed, camera, 1)
    listed = bed.run(["list"], OK).stdout
    check(listed.rstrip().endswith("Room 4 Camera"), "listed after the restart: " + listed)
    reset = bed.run(["factory-reset", "--yes"], OK)
    check(camera.uvc_name == b"Kernel Bed Camera", "factory reset left %r" % camera.uvc_name)
    bed.note(reset.stdout)


def wait_reboot(bed, camera, reboots, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and (camera.reboots < reboots or not camera.attached):
        time.sleep(0.1)
    check(camera.reboots == reboots, "the camera restarted %d times, not %d" % (
        camera.reboots, reboots))
    bed.wait_nodes(len(bed.cameras))


@scenario
def flash_eeprom_wait(bed):
    """An EEPROM write lands byte for byte, and --wait sees the camera re-enumerate with the
    version the image brought, under the same id."""
    camera = bed.plug(next_usb=(2, 0, 16, 0))[0]
    path, image = bed.image("fw.img", "--size", "20000", "--sections", "3")
    before = json.loads(bed.run(["--json", "list"], OK).stdout)["devices"][0]
    # A handle kept open on the old node keeps its number taken: the camera comes back as
    # another node, and only its id tells it is the same.
    held = os.open(before["node"], os.O_RDONLY)
    try:
        flashed = bed.run(["flash", "--yes", "--wait=30", path], OK)
    finally:
        os.close(held)
    # The write goes out in whole frames, so the count may be past the file's end.
    sent = re.search(r"^flashed (\d+) bytes with the eeprom protocol$", flashed.stdout, re.M)
    check(sent and len(image) <= int(sent.group(1)) < len(image) + 2048,
          "flash said: " + flashed.stdout)
    check(bytes(camera.eeprom[:len(image)]) == image, "the EEPROM does not hold the image")
    check(camera.reboots == 1, "the camera restarted %d times" % camera.reboots)
    after = json.loads(bed.run(["--json", "list"], OK).stdout)["devices"][0]
    check("the camera is back as %s, USB version V2.0.16" % after["node"] in flashed.stdout
          and after["id"] == before["id"] and after["node"] != before["node"],
          "back as %r (before %r): %s" % (after, before, flashed.stdout))
    check(bed.run(["check", "--expect-version", "2.0.16"]).returncode == OK,
          "check does not see 2.0.16")


@scenario
def packet_and_block(bed):
    """The two other protocols: every image byte arrives, the status polls end the upload, and
    the camera restarts with the new version."""
    camera = bed.plug(next_usb=(2, 0, 16, 0))[0]
    path, image = bed.image("fw-proto.img", "--size", "12000")
    # Blocks are whole: the last one is padded to 512 bytes.
    blocks = -(-len(image) // 512) * 512
    for protocol, got, length in (("packet", lambda: camera.packet_data, len(image)),
                                  ("block", lambda: camera.block_data, blocks)):
        before = camera.reboots
        flashed = bed.run(["flash", "--yes", "--protocol", protocol, "--wait=30", path], OK)
        check(got()[:len(image)] == image and len(got()) == length,
              "%s: the camera got %d bytes, not the image's %d" % (protocol, len(got()), length))
        check(camera.reboots == before + 1 and "USB version V2.0.16" in flashed.stdout,
              "%s: %s" % (protocol, flashed.stdout))


@scenario
def flash_all_three(bed):
    cameras = bed.plug(3, next_usb=(2, 0, 16, 0))
    path, image = bed.image("fw3.img")
    result = bed.run(["--json", "flash", "--all", "--yes", "--jobs", "2", "--wait=40", path], OK)
    doc = json.loads(result.stdout)
    bed.note(json.dumps(doc))
    for camera in cameras:
        check(bytes(camera.eeprom[:len(image)]) == image and camera.reboots == 1,
              "camera at port %d not written once" % camera.port)
    check(bed.run(["check", "--all", "--expect-version", "2.0.16"]).returncode == OK,
          "not every camera reports 2.0.16")


@scenario
def plain_webcam_beside(bed):
    """A webcam without the units is listed but left alone by --all; --expect-version writes
    only the camera that is not on it yet."""
    plain = bed.plug(name="Plain Webcam", plain=True)[0]
    camera, current = bed.plug(2, next_usb=(2, 0, 16, 0))
    current.usb_version = bytes([2, 0, 16, 0])
    listed = json.loads(bed.run(["--json", "list"], OK).stdout)["devices"]
    check([d["name"] for d in listed] == ["Plain Webcam", "Kernel Bed Camera 0",
                                          "Kernel Bed Camera 1"], "listed: %r" % listed)
    info = bed.run(["info", "-d", listed[0]["node"]], FAILED, "info of the plain webcam")
    check("no answer to any request" in info.stderr, "info said: " + info.stderr)
    path, image = bed.image("fw-expect.img")
    result = json.loads(bed.run(["--json", "flash", "--all", "--yes", "--expect-version",
                                 "2.0.16", "--wait=30", path], OK).stdout)
    outcomes = sorted((r["id"], r["result"]) for r in result["results"])
    wanted = sorted([(listed[0]["id"], "skipped"), (listed[1]["id"], "success"),
                     (listed[2]["id"], "current")])
    check(outcomes == wanted, "results %r, not %r" % (outcomes, wanted))
    check(camera.reboots == 1 and current.reboots == 0 and plain.reboots == 0,
          "restarts %d/%d/%d" % (camera.reboots, current.reboots, plain.reboots))
    bed.run(["check", "--all", "--expect-version", "2.0.16"], OK)


@scenario
def composite_with_microphone(bed):
    """A camera whose audio function comes first: the units are found in its VideoControl
    interface 2, and the microphone's interfaces are no capture node."""
    camera = bed.plug(microphone=True, next_usb=(2, 0, 16, 0))[0]
    interfaces = sorted(glob.glob("/sys/bus/usb/devices/*-%d:1.*" % (camera.port + 1)))
    check(len(interfaces) == 4, "the kernel sees interfaces %r" % interfaces)

    def drivers():
        return [os.path.basename(os.path.realpath(os.path.join(i, "driver")))
                if os.path.exists(os.path.join(i, "driver")) else None for i in interfaces]
    deadline = time.monotonic() + 15
    while drivers() != ["snd-usb-audio"] * 2 + ["uvcvideo"] * 2 and time.monotonic() < deadline:
        time.sleep(0.2)
    check(drivers() == ["snd-usb-audio"] * 2 + ["uvcvideo"] * 2, "drivers %r" % drivers())
    listed = bed.run(["list"], OK).stdout
    check(listed.count("\n") == 1 and "Kernel Bed Camera" in listed, "list: " + listed)
    bed.run(["names", "--uac", "Room 9 Mic", "--yes"], OK)
    check(camera.uac_name == b"Room 9 Mic", "the camera holds %r" % camera.uac_name)
    path, image = bed.image("fw-composite.img")
    bed.run(["flash", "--yes", "--wait=30", path], OK)
    check(bytes(camera.eeprom[:len(image)]) == image, "the EEPROM does not hold the image")


@scenario
def refused_and_lost(bed):
    """Faults of the camera reach the caller through the real driver as failures."""
    camera = bed.plug()[0]
    path, _ = bed.image("fw-refused.img")
    camera.faults.refuse.add((usbip_camera.MAIN_UNIT, usbip_camera.SEL_EEPROM))
    bed.run(["flash", "--yes", path], FAILED, "flash into a camera that refuses EEPROM frames")
    check(camera.reboots == 0, "a refused write restarted the camera")
    camera.faults.refuse.clear()
    # Gone in the middle of the write: the command fails, and nothing waits for ever.
    camera.faults.unplug_at = len(camera.xu_requests) + 5
    lost = bed.run(["flash", "--yes", "--wait=10", path])
    check(lost.returncode == FAILED, "flash into a camera that left mid-write exited %d: %s" % (
        lost.returncode, lost.stdout + lost.stderr))
    check(not camera.attached, "the camera did not leave the bus")


@scenario
def names_in_full(bed):
    """The list shows the camera's whole name, also where V4L2's card keeps only 31 bytes."""
    cases = [  # the name, whether the function has it as its own string too, what is listed
        ("K", False, "K"),
        ("A" * 31, False, "A" * 31),
        ("Conference Camera Room 12 North!", False, "Conference Camera Room 12 North!"),
        ("Kamera Besprechungsraum Süd 12 N", False, "Kamera Besprechungsraum Süd 12 N"),
        ("会议室摄像头会议室摄像头", False, "会议室摄像头会议室摄像头"),
        ("Room 7 Camera Left", True, "Room 7 Camera Left: Room 7 Camera Left"),
    ]
    wrong = []
    for name, function_name, expected in cases:
        bed.plug(name=name, function_name=function_name)
        listed = json.loads(bed.run(["--json", "list"], OK).stdout)["devices"][0]["name"]
        if listed != expected:
            wrong.append("%r (%d bytes) as %r" % (name, len(name.encode()), listed))
        bed.unplug_all()
    check(not wrong, "listed wrongly: " + "; ".join(wrong))


@scenario
def short_answers(bed):
    """A GET the camera answers short gives the caller the bytes that came and leaves the rest
    of its buffer as it was."""
    camera = bed.plug()[0]
    # The versions in bytes 9..11; the fourth part (byte 12) does not come.
    camera.faults.short[(usbip_camera.MAIN_UNIT, usbip_camera.SEL_DEVICE_INFO)] = \
        bytes(9) + bytes([2, 0, 17])
    # What the umockdev fake of tests/linux assumes of the driver: the ioctl returns the count
    # of a short answer (and copies its whole buffer out).
    count = uvc_get_cur(bed.capture_nodes()[0], usbip_camera.MAIN_UNIT,
                        usbip_camera.SEL_DEVICE_INFO, usbip_camera.EEPROM_FRAME)
    check(count == 12, "uvcvideo returned %r for a 12-byte answer" % count)
    info = bed.run(["-v", "info"], OK)
    check("USB Version      V2.0.17" in info.stdout, "info with a short answer: " + info.stdout)
    camera.faults.short.clear()
    # The completion reply of the EEPROM write: only its first byte.
    path, image = bed.image("fw-short.img")
    camera.faults.short[(usbip_camera.MAIN_UNIT, usbip_camera.SEL_EEPROM)] = bytes([1])
    flashed = bed.run(["flash", "--yes", path], OK)
    bed.note(flashed.stdout)


@scenario
def recover_from_rom(bed):
    """A camera in its ROM bootloader is loaded over usbfs, starts from RAM as the camera and
    gets the image into its EEPROM."""
    camera = bed.plug(recovery=True)[0]
    listed = bed.run(["list"], OK).stdout
    check("0  /dev/bus/usb/" in listed and ID_PREFIX + str(camera.port + 1) + "  04b4:00f3"
          in listed, "list does not show the camera in recovery: " + listed)
    path, image = bed.image("fw-recover.img")
    recovered = bed.run(["recover", "--yes", "--wait=30", path], OK)
    check(camera.jumps == [0x40000000], "jumps: %r" % camera.jumps)
    check(bytes(camera.eeprom[:len(image)]) == image, "the EEPROM does not hold the image")
    check("the camera runs from its RAM as /dev/video" in recovered.stdout,
          "recover said: " + recovered.stdout)
    bed.wait_nodes(1)


@scenario
def without_access(bed):
    """A user who may not open the node still sees the camera, and opening it gives the advice
    the README gives."""
    bed.plug()
    node = bed.capture_nodes()[0]
    as_nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--",
                 bed.camflash]
    listed = subprocess.run(as_nobody + ["list"], capture_output=True, text=True)
    bed.note("as nobody: list -> %d\n%s%s" % (listed.returncode, listed.stdout, listed.stderr))
    check(listed.returncode == OK and node in listed.stdout,
          "list as a user without access: %d %s" % (listed.returncode, listed.stdout))
    info = subprocess.run(as_nobody + ["info", "-d", "0"], capture_output=True, text=True)
    bed.note("as nobody: info -> %d\n%s%s" % (info.returncode, info.stdout, info.stderr))
    check(info.returncode == 4 and "permission denied" in info.stderr and node in info.stderr
          and "'video' group" in info.stderr,
          "info as a user without access: %d %s" % (info.returncode, info.stderr))


@scenario
def busy(bed):
    """While another program holds the camera's write lock, a write is refused before it sends
    anything; reading goes on."""
    camera = bed.plug()[0]
    node = bed.capture_nodes()[0]
    path, _ = bed.image("fw-busy.img")
    holder = os.open(node, os.O_RDWR)
    try:
        fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
        sent = len(camera.xu_requests)
        refused = bed.run(["flash", "--yes", path], FAILED, "flash while another program writes")
        check("another program is writing to it" in refused.stderr, "flash said: " +
              refused.stderr)
        check(all(r[2] != usbip_camera.SET_CUR for r in camera.xu_requests[sent:]),
              "the refused flash sent a SET")
        bed.run(["info"], OK, "info while another program writes")
    finally:
        os.close(holder)
    bed.run(["names", "--uvc", "Free Again", "--yes"], OK, "names once the lock is gone")


@scenario
def in_use(bed):
    """While a client that is not ours streams from the camera, flash leaves it alone before
    it sends anything, and list, info and check say so without stopping the stream; with
    --wait-idle the write follows once the stream has ended."""
    camera = bed.plug()[0]
    node = bed.capture_nodes()[0]
    path, image = bed.image("fw-in-use.img")
    frames = "/tmp/in-use.yuv"
    stream = subprocess.Popen(["v4l2-ctl", "-d", node, "--stream-mmap", "--stream-to=" + frames],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    waiting = None

    def streamed():
        return os.path.getsize(frames) if os.path.exists(frames) else 0

    try:
        deadline = time.monotonic() + 20
        while streamed() < usbip_camera.FRAME_BYTES and time.monotonic() < deadline:
            check(stream.poll() is None, "v4l2-ctl ended with %s" % stream.returncode)
            time.sleep(0.1)
        check(streamed() >= usbip_camera.FRAME_BYTES, "v4l2-ctl streamed no frame")
        sent = len(camera.xu_requests)
        refused = bed.run(["flash", "--yes", path], FAILED, "flash while another program streams")
        check("in use by another program" in refused.stderr, "flash said: " + refused.stderr)
        check(all(r[2] != usbip_camera.SET_CUR for r in camera.xu_requests[sent:]),
              "the refused flash sent a SET")
        for args, key in ((["list"], "devices"), (["info"], "devices"),
                          (["check", "--expect-version", "2.0.15"], "results")):
            doc = json.loads(bed.run(["--json"] + args, OK).stdout)
            check(doc[key][0].get("inUse") is True, "%s does not say in use: %r" % (args[0], doc))
        before = streamed()
        time.sleep(0.5)
        check(stream.poll() is None and streamed() > before, "the stream stopped")
        waiting = subprocess.Popen([bed.camflash, "flash", "--yes", "--wait-idle=30", path],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        time.sleep(1.5)
        check(waiting.poll() is None, "flash --wait-idle did not wait")
        check(camera.eeprom[:len(image)] != image, "written while in use")
    except BaseException:
        if waiting:
            waiting.kill()
            waiting.wait(10)
        raise
    finally:
        stream.terminate()
        stream.wait(10)
    out, err = waiting.communicate(timeout=90)
    bed.note("$ camflash flash --yes --wait-idle=30\n-> %d\n%s%s" % (waiting.returncode, out, err))
    check(waiting.returncode == OK and "waiting up to 30 s for it to become free" in err,
          "flash --wait-idle exited %d: %s" % (waiting.returncode, (out + err)[-400:]))
    check(bytes(camera.eeprom[:len(image)]) == image, "the EEPROM does not hold the image")


@scenario
def slow_answers(bed):
    """Answers that take their time (well within uvcvideo's 5 s) are waited for."""
    camera = bed.plug()[0]
    camera.faults.slow = 0.4
    info = bed.run(["info"], OK).stdout
    check("USB Version      V2.0.15" in info and 'UAC Name         "Kernel Bed Microphone"' in info,
          "info of a slow camera: " + info)


class Desktop:
    """The desktop program under Xvfb, watched by desktop_probe.py."""

    def __init__(self, bed):
        here = os.path.dirname(os.path.abspath(__file__))
        os.makedirs("/tmp/desktop-runtime", mode=0o700, exist_ok=True)
        env = dict(os.environ, XDG_RUNTIME_DIR="/tmp/desktop-runtime", NO_AT_BRIDGE="0")
        self.bed = bed
        self.proc = subprocess.Popen(
            ["xvfb-run", "-a", "dbus-run-session", "--", "/usr/bin/python3",
             os.path.join(here, "desktop_probe.py"), bed.desktop],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
            env=env)
        self.devices, self.usb = None, None
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line)
        self.lines.put("")

    def _next(self, what):
        """The probe's next line, taken into account; None after a second without one."""
        try:
            line = self.lines.get(timeout=1)
        except queue.Empty:
            return None
        if not line:
            raise Failure("the desktop probe ended during " + what)
        self.bed.note("desktop: " + line.rstrip())
        if line.startswith("devices: "):
            self.devices = [d for d in line[9:].rstrip("\n").split("|") if d]
        elif line.startswith("usb: "):
            self.usb = line[5:].strip()
        elif line.startswith("error: "):
            raise Failure(line.strip())
        return line

    def wait(self, what, condition, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.devices is not None and self.usb is not None and condition(self):
                return
            self._next(what)
        raise Failure("the desktop program did not show %s in %d s (devices %r, usb %r)" % (
            what, timeout, self.devices, self.usb))

    def do(self, command, timeout=30):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            line = self._next(command)
            if line and line.startswith("done: "):
                return line[6:].strip()
        raise Failure("no answer to " + command)

    def close(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def upgrade_in_desktop(bed, desktop, camera, name):
    """Chooses the image in the file dialog, presses Upgrade and waits for the camera to have
    it and to restart."""
    path, image = bed.image(name)
    before = camera.reboots
    for command in ("press Upgrade File...", "fill File name:|" + path, "press Open",
                    "press Upgrade"):
        answer = desktop.do(command)
        check(not answer.startswith("no "), "%s: %s" % (command, answer))
        time.sleep(1)
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and camera.reboots == before:
        time.sleep(0.5)
    desktop.do("dump")
    check(camera.reboots == before + 1 and bytes(camera.eeprom[:len(image)]) == image,
          "the upgrade from the desktop program did not reach the camera (see the log)")
    check(desktop.do("press Close") == "pressed Close", "no Close on the progress window")


@scenario
def desktop_program(bed):
    """The desktop program on the real backend sees the camera, upgrades it through its
    progress window, and refills its list on a real unplug and plug."""
    camera = bed.plug()[0]
    desktop = Desktop(bed)
    try:
        desktop.wait("the camera", lambda d: d.devices == ["Kernel Bed Camera"] and
                     d.usb == "V2.0.15")
        upgrade_in_desktop(bed, desktop, camera, "fw-desktop.img")
        bed.wait_nodes(1)
        desktop.wait("the camera back after its restart",
                     lambda d: d.devices == ["Kernel Bed Camera"], timeout=30)
        camera.unplugged = True
        camera.detach()
        bed.cameras = []
        desktop.wait("an empty list", lambda d: d.devices == [])
        bed.plug(name="Kernel Bed Camera Again")
        desktop.wait("the camera again", lambda d: d.devices == ["Kernel Bed Camera Again"]
                     and d.usb == "V2.0.15")
    finally:
        desktop.close()


def uvc_get_cur(node, unit, selector, size):
    """UVCIOC_CTRL_QUERY's GET_CUR straight from Python: what the ioctl returns."""
    data = ctypes.create_string_buffer(size)
    query = bytearray(struct.pack("<BBBxHxxQ", unit, selector, 0x81, size,
                                  ctypes.addressof(data)))
    fd = os.open(node, os.O_RDWR)
    try:
        return fcntl.ioctl(fd, 0xC0107521, query)  # _IOWR('u', 0x21, 16 bytes)
    finally:
        os.close(fd)


@scenario
def reboot_drops_at_once(bed):
    """A camera that restarts before it answers the reboot request has done what was asked."""
    camera = bed.plug()[0]
    camera.faults.drop_on_reboot = True
    reboot = bed.run(["reboot", "--yes"], OK)
    check("the camera is restarting" in reboot.stdout, "reboot said: " + reboot.stdout)
    wait_reboot(bed, camera, 1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--camflash", required=True)
    parser.add_argument("--mkimage", required=True)
    parser.add_argument("--desktop", help="the desktop program (CamFlashAgent)")
    parser.add_argument("--log", default="/dev/null")
    parser.add_argument("names", nargs="*")
    args = parser.parse_args()
    known = [name for name, _ in SCENARIOS]
    unknown = [n for n in args.names if n not in known]
    if unknown:
        print("unknown scenarios: %s (known: %s)" % (" ".join(unknown), " ".join(known)))
        return 2
    passed = failed = 0
    with open(args.log, "a") as log:
        bed = Bed(args.camflash, args.mkimage, log, args.desktop)
        for name, fn in SCENARIOS:
            if args.names and name not in args.names:
                continue
            bed.note("==== " + name)
            start = time.monotonic()
            try:
                fn(bed)
                outcome = "PASS"
            except Exception as e:  # a scenario's own fault is a failure too, not an abort
                outcome = "FAIL"
                reason = str(e) if isinstance(e, Failure) else traceback.format_exc()
            try:
                bed.unplug_all()
            except Exception as e:
                if outcome == "PASS":
                    outcome, reason = "FAIL", "cleaning up: %s" % e
            elapsed = time.monotonic() - start
            if outcome == "PASS":
                passed += 1
                print("PASS %s (%.1f s)" % (name, elapsed), flush=True)
            else:
                failed += 1
                print("FAIL %s (%.1f s): %s" % (name, elapsed, reason), flush=True)
                bed.note("FAIL: " + reason)
    print("%d passed, %d failed" % (passed, failed), flush=True)
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
