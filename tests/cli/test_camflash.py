#!/usr/bin/env python3
"""Drives the built camflash executable as a user or a script would: exit codes, stdout,
stderr, and JSON read by Python's own parser. Runs against the simulated camera and, where
the umockdev host is built, against fake uvcvideo cameras with --backend linux.

Environment: CAMFLASH (the executable), MKIMAGE (the image generator), UMOCKDEV_HOST
(optional), CAMFLASH_EMULATOR (what runs a cross-built camflash.exe: wine; then the class
WineSimCamera runs the cases that need no POSIX terminal or device files). Run one class with `python3 test_camflash.py SimCamera`.
"""
import fcntl
import hashlib
import json
import os
import pty
import select
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

CAMFLASH = os.environ.get("CAMFLASH", "camflash")
MKIMAGE = os.environ.get("MKIMAGE", "camflash-mkimage")
UMOCKDEV_HOST = os.environ.get("UMOCKDEV_HOST", "")
EMULATOR = [a for a in os.environ.get("CAMFLASH_EMULATOR", "").split(";") if a]

# Exit codes scripts rely on.
OK, FAILED, USAGE, REJECTED, NO_DEVICE, NOT_BACK = 0, 1, 2, 3, 4, 5

SUCCESS_TEXT = "Upgraded successfully! Please wait for the device to reboot!"
FAILURE_TEXT = "Upgraded failed!Please confirm that the upgrade package is correct!"


def fx3_image(sections, entry=0x40000000, control=0x0E, image_type=0xB0, checksum=None):
    """An FX3 boot image built here, independently of the generator under test."""
    out = bytearray(b"CY" + bytes([control, image_type]))
    total = 0
    for address, words in sections:
        out += struct.pack("<II", len(words), address)
        for w in words:
            out += struct.pack("<I", w)
            total = (total + w) & 0xFFFFFFFF
    out += struct.pack("<II", 0, entry)
    out += struct.pack("<I", total if checksum is None else checksum)
    return bytes(out)


class Result:
    def __init__(self, code, out, err):
        self.code, self.out, self.err = code, out, err

    def json(self):
        return json.loads(self.out)

    def __repr__(self):
        return "exit %d\nstdout: %s\nstderr: %s" % (self.code, self.out, self.err)


class CamflashCase(unittest.TestCase):
    backend = "sim"

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = cls.tmp.name
        # The language comes from configure.ini or the locale, and every write is recorded in
        # the history: keep all of them out of the user's folders.
        cls.env = dict(os.environ, XDG_CONFIG_HOME=cls.dir, XDG_STATE_HOME=cls.dir,
                       LC_ALL="C.UTF-8", LANG="C.UTF-8")
        cls.env.pop("CAMFLASH_SIM", None)
        cls.env.pop("CAMFLASH_BACKEND", None)
        cls.good = cls.write("good.img", fx3_image(
            [(0x40000000, list(range(1, 1500))), (0x40010000, [0xDEADBEEF] * 700)]))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    @classmethod
    def write(cls, name, data):
        path = os.path.join(cls.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def command(self, args, cameras=1, fake=()):
        if self.backend == "sim":
            return EMULATOR + [CAMFLASH, "--backend", "sim"] + args
        host = [UMOCKDEV_HOST, "--cameras", str(cameras)] + list(fake)
        return host + ["--", CAMFLASH, "--backend", "linux"] + args

    def run_cli(self, args, cameras=1, sim="", fake=(), stdin=subprocess.DEVNULL,
                extra_env=None, timeout=60, firmware="", no_unit=()):
        """firmware: camera settings for either backend (CAMFLASH_SIM, or the umockdev host's
        --sim); no_unit: cameras without the main extension unit."""
        env = dict(self.env)
        if self.backend == "sim":
            sim = ";".join(s for s in [sim, firmware] +
                           ["%d:refuse=*:*/0xA0F00001" % i for i in no_unit] if s)
        else:
            fake = list(fake) + (["--sim", firmware] if firmware else [])
            for i in no_unit:
                fake += ["--no-unit", str(i)]
        settings = ";".join(s for s in ["cameras=%d" % cameras, sim] if s)
        env["CAMFLASH_SIM"] = settings
        env.update(extra_env or {})
        p = subprocess.run(self.command(args, cameras, fake), env=env, stdin=stdin,
                           capture_output=True, timeout=timeout)
        return Result(p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8"))

    def run_to(self, args, stdout, stderr=subprocess.PIPE, sim="", extra_env=None,
               backend=True, timeout=60):
        """Runs with stdout (and stderr) going where the caller says; returns (code, stderr)."""
        env = dict(self.env, CAMFLASH_SIM=sim)
        env.update(extra_env or {})
        command = self.command(args) if backend else EMULATOR + [CAMFLASH] + args
        p = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=stdout,
                           stderr=stderr, timeout=timeout)
        return p.returncode, (p.stderr or b"").decode("utf-8")

    def run_on_terminal(self, args, answer=None, sim="", timeout=60, extra_env=None):
        """Runs with stdin and stderr on a pseudo-terminal; stdout stays a pipe."""
        master, slave = pty.openpty()
        env = dict(self.env, CAMFLASH_SIM=sim)
        env.update(extra_env or {})
        p = subprocess.Popen(self.command(args), env=env, stdin=slave, stderr=slave,
                             stdout=subprocess.PIPE)
        os.close(slave)
        seen = b""
        deadline = time.time() + timeout
        answered = answer is None
        while time.time() < deadline:
            ready, _, _ = select.select([master], [], [], 0.1)
            if ready:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                seen += chunk
            if not answered and b"[y/N]" in seen:
                os.write(master, (answer + "\n").encode())
                answered = True
            if p.poll() is not None and not ready:
                break
        out = p.stdout.read().decode("utf-8")
        p.stdout.close()
        p.wait(timeout=timeout)
        os.close(master)
        return Result(p.returncode, out, seen.decode("utf-8", "replace"))

    def assertExit(self, result, code):
        self.assertEqual(result.code, code, result)

    def assertJsonError(self, result, code):
        self.assertExit(result, code)
        doc = result.json()
        self.assertEqual(doc["error"]["code"], code)
        self.assertTrue(doc["error"]["message"])

    @staticmethod
    def requests(result):
        """The -v trace: (unit, selector, direction, length, ok) per request."""
        out = []
        for line in result.err.splitlines():
            if line.startswith("request: "):
                unit, sel, direction, rest = line[len("request: "):].split(", ")
                length, outcome = rest.split(" bytes -> ")
                out.append((unit.split()[0], int(sel.split()[1]), direction, int(length),
                            outcome == "success"))
        return out

    def sets(self, result):
        return [r for r in self.requests(result) if r[2] == "SET"]

    def assertNothingSteers(self, text):
        """No C0 control but the line end, no DEL, no C1 control: a terminal only shows it."""
        for ch in text:
            self.assertFalse((ord(ch) < 0x20 and ch != "\n") or 0x7F <= ord(ch) <= 0x9F,
                             "%r in %r" % (ch, text))

    @staticmethod
    def mkimage(args, **kwargs):
        """The image generator, under the emulator when it is a cross-built program."""
        return subprocess.run(EMULATOR + [MKIMAGE] + args, capture_output=True, timeout=60,
                              **kwargs)


    def history_env(self, lines=None):
        """A state folder of its own, with a history of `lines` (text, one per line)."""
        state = tempfile.mkdtemp(dir=self.dir)
        if lines is not None:
            os.makedirs(os.path.join(state, "CamFlashAgent"))
            with open(os.path.join(state, "CamFlashAgent", "history.jsonl"), "w") as f:
                f.write("".join(line + "\n" for line in lines))
        return state, {"XDG_STATE_HOME": state}

class DeviceCommands:
    """Behaviour that must be the same on every backend."""

    def test_list_and_info_as_json(self):
        listed = self.run_cli(["--json", "list"], cameras=2)
        self.assertExit(listed, OK)
        devices = listed.json()["devices"]
        self.assertEqual([d["index"] for d in devices], [0, 1])
        self.assertTrue(all(d["node"] and d["name"] for d in devices))

        info = self.run_cli(["--json", "info", "-d", devices[1]["node"]], cameras=2)
        self.assertExit(info, OK)
        (dev,) = info.json()["devices"]
        self.assertEqual(dev["index"], 1)
        for key in ["usbVersion", "status", "cameraVersion", "cameraDate", "afVersion", "afDate",
                    "mcuVersion", "mcuDate", "uvcName", "uacName"]:
            self.assertIn(key, dev)
        self.assertRegex(dev["usbVersion"], r"^\d+\.\d+\.\d+$")
        self.assertIsInstance(dev["status"], int)

        every = self.run_cli(["--json", "info"], cameras=2).json()["devices"]
        self.assertEqual(len(every), 2)

        human = self.run_cli(["info", "-d", "0"])
        self.assertExit(human, OK)
        self.assertIn("USB Version", human.out)
        self.assertIn("V" + dev["usbVersion"], human.out)

    def test_list_and_info_name_each_cameras_usb_ids(self):
        # Two models and one camera whose ids the backend cannot tell (0000:0000).
        ids = "1:usb-id=046D:0A2F;2:usb-id=0000:0000"
        listed = self.run_cli(["--json", "list"], cameras=3, firmware=ids)
        self.assertExit(listed, OK)
        devices = listed.json()["devices"]
        want = [("1209", "0001"), ("046d", "0a2f"), (None, None)]
        self.assertEqual([(d.get("vendorId"), d.get("productId")) for d in devices], want)
        self.assertNotIn("vendorId", devices[2])
        self.assertNotIn("productId", devices[2])
        every = self.run_cli(["--json", "info"], cameras=3, firmware=ids)
        self.assertExit(every, OK)
        self.assertEqual([(d.get("vendorId"), d.get("productId")) for d in every.json()["devices"]],
                         want)
        # The text row has them after the id, "-" when unknown.
        rows = self.run_cli(["list"], cameras=3, firmware=ids).out.splitlines()
        self.assertEqual([row.split("  ")[2:4] for row in rows[:3]],
                         [[d["id"], text] for d, text in
                          zip(devices, ["1209:0001", "046d:0a2f", "-"])])
        for index, text in ((1, "046d:0a2f"), (2, "-")):
            with self.subTest(index=index):
                human = self.run_cli(["info", "-d", str(index)], cameras=3, firmware=ids)
                self.assertExit(human, OK)
                self.assertIn("\n    %-16s %s\n" % ("USB id", text), human.out)

    def test_device_selection(self):
        cases = [
            # args, cameras, exit code
            (["flash", "--yes", self.good], 2, USAGE),          # ambiguous
            (["reboot", "--yes"], 2, USAGE),
            (["factory-reset", "--yes"], 2, USAGE),
            (["names", "--uvc", "X", "--yes"], 2, USAGE),
            (["reboot", "--yes", "-d", "5"], 2, NO_DEVICE),    # not listed
            (["reboot", "--yes", "-d", "/dev/nothing"], 1, NO_DEVICE),
            (["info", "-d", "99999999999999"], 1, NO_DEVICE),
        ]
        for args, cameras, code in cases:
            with self.subTest(args=args):
                result = self.run_cli(["--json", "-v"] + args, cameras=cameras)
                self.assertJsonError(result, code)
                self.assertEqual(self.sets(result), [], "nothing may be sent")
        # Reading needs no choice: names and info cover every device.
        self.assertExit(self.run_cli(["names"], cameras=2), OK)

    def test_commands_need_yes_without_a_terminal(self):
        for args in (["flash", self.good], ["reboot"], ["factory-reset"],
                     ["names", "--uac", "Mic"]):
            with self.subTest(args=args):
                result = self.run_cli(["--json", "-v"] + args)
                self.assertJsonError(result, USAGE)
                self.assertIn("--yes", result.err)
                self.assertEqual(self.sets(result), [])

    def test_reboot_and_factory_reset_send_one_byte(self):
        for command, selector in (("reboot", 24), ("factory-reset", 10)):
            with self.subTest(command=command):
                result = self.run_cli(["--json", "-v", command, "--yes", "-d", "0"])
                self.assertExit(result, OK)
                self.assertEqual(self.sets(result), [("main", selector, "SET", 1, True)])
                doc = result.json()
                self.assertEqual((doc["command"], doc["result"]), (command, "success"))

    def test_flash_every_protocol(self):
        # 12000-byte image: eeprom sends it padded to 12032, the others the file length.
        image = self.write("p.img", fx3_image([(0x40000000, list(range(2994)))]))
        self.assertEqual(os.path.getsize(image), 12000)
        for protocol, data_selector, sent in (("eeprom", 14, 12032), ("packet", 9, 12000),
                                              ("block", 8, 12000)):
            with self.subTest(protocol=protocol):
                result = self.run_cli(["--json", "-v", "flash", "--yes", "--protocol", protocol,
                                       image])
                self.assertExit(result, OK)
                doc = result.json()  # stdout is the document and nothing else
                self.assertEqual((doc["result"], doc["status"], doc["protocol"], doc["bytes"]),
                                 ("success", 1, protocol, sent))
                self.assertIn(SUCCESS_TEXT, result.err)
                self.assertTrue(any(r[1] == data_selector for r in self.sets(result)))
                progress = [l for l in result.err.splitlines() if l.startswith("progress:")]
                self.assertTrue(1 <= len(progress) <= 10, progress)
                self.assertIn("progress: 100%", progress[-1])

    def test_names_read_and_set(self):
        read = self.run_cli(["--json", "names"])
        self.assertExit(read, OK)
        (dev,) = read.json()["devices"]
        self.assertIsInstance(dev["uvcName"], str)
        self.assertIsInstance(dev["uacName"], str)

        cjk = "\u6444\u50cf\u673a"  # 3 characters, 9 bytes
        for name in ("x" * 32, cjk * 7):
            with self.subTest(name=name):
                result = self.run_cli(["--json", "-v", "names", "--yes", "--uvc", name,
                                       "--uac", name])
                self.assertExit(result, OK)
                self.assertEqual(self.sets(result), [("naming", 1, "SET", 64, True),
                                                     ("naming", 2, "SET", 64, True)])
                doc = result.json()
                self.assertEqual(doc["uvcName"]["result"], "success")
                self.assertEqual(doc["uacName"]["value"], name)
                self.assertIn("Restart the device", doc["uvcName"]["message"])

        # 33 characters; 22 CJK characters (66 bytes); empty; a good name next to a bad one.
        rule = "; 1 to 32 characters, at most 64 bytes in UTF-8"
        for args, says in ((["--uvc", "x" * 33], "--uvc: the name has 33 characters" + rule),
                           (["--uac", cjk * 7 + "\u6444"],
                            "--uac: the name takes 66 bytes in UTF-8" + rule),
                           (["--uvc", ""], "--uvc: the name is empty" + rule),
                           (["--uvc", "ok", "--uac", "y" * 40],
                            "--uac: the name has 40 characters" + rule)):
            with self.subTest(args=args):
                result = self.run_cli(["--json", "-v", "names", "--yes"] + args)
                self.assertJsonError(result, USAGE)
                self.assertEqual(result.json()["error"]["message"], says)
                self.assertEqual(result.err, "camflash: " + says + "\n")
                self.assertEqual(self.sets(result), [])

    def test_wait_for_a_camera_that_does_not_come_back(self):
        # The simulated camera stays away for a minute; the fake one never returns.
        result = self.run_cli(["--json", "flash", "--yes", "--wait=1", self.good],
                              sim="away=60000")
        self.assertExit(result, NOT_BACK)
        doc = result.json()
        self.assertEqual(doc["result"], "not-back")
        self.assertEqual(doc["message"], "written; the camera did not come back within 1 s: "
                                         "check it before trying again")
        self.assertEqual(doc["wait"]["result"], "not back")
        self.assertIn("did not come back within 1 s", result.err)


    def test_cameras_are_chosen_by_their_id(self):
        devices = self.run_cli(["--json", "list"], cameras=2).json()["devices"]
        ids = [d["id"] for d in devices]
        self.assertEqual(len(set(ids)), 2, devices)
        self.assertTrue(all(ids), devices)
        text = self.run_cli(["list"], cameras=2).out.splitlines()
        self.assertEqual(text[1].split()[:3], ["1", devices[1]["node"], ids[1]])
        for index in (1, 0):
            with self.subTest(index=index):
                info = self.run_cli(["--json", "info", "-d", ids[index]], cameras=2)
                self.assertExit(info, OK)
                (dev,) = info.json()["devices"]
                self.assertEqual((dev["index"], dev["id"], dev["node"]),
                                 (index, ids[index], devices[index]["node"]))
                human = self.run_cli(["info", "-d", ids[index]], cameras=2)
                self.assertIn("\n    %-16s %s\n" % ("Id", ids[index]), human.out)
        for unknown in (ids[0] + ".9", "serial:" + ids[0]):
            with self.subTest(unknown=unknown):
                self.assertJsonError(self.run_cli(["--json", "info", "-d", unknown], cameras=2),
                                     NO_DEVICE)


class SeveralCameras:
    """flash on several cameras at once, the same on every backend."""

    padded = 8832  # the good image (8828 bytes) as the EEPROM write sends it

    def flash_several(self, args, **kwargs):
        result = self.run_cli(["--json", "-v", "flash", "--yes"] + args + [self.good],
                              cameras=3, **kwargs)
        doc = result.json()
        return result, doc, {r["index"]: r for r in doc["results"]}

    def test_all_succeed_and_lists_agree(self):
        listed = self.run_cli(["--json", "list"], cameras=3).json()["devices"]
        nodes = [d["node"] for d in listed]
        for args in (["--all"], ["-d", "0,1,2"], ["-d", "0", "-d", "1", "-d", "2"],
                     ["-d", nodes[2], "-d", "0,1", "-d", "0"]):
            with self.subTest(args=args):
                result, doc, by_index = self.flash_several(args)
                self.assertExit(result, OK)
                self.assertEqual(doc["result"], "success")
                self.assertEqual(sorted(by_index), [0, 1, 2])
                for i, r in by_index.items():
                    self.assertEqual((r["node"], r["result"], r["status"], r["protocol"],
                                      r["bytes"]), (nodes[i], "success", 1, "eeprom", self.padded))
                    self.assertIsInstance(r["seconds"], float)
                    self.assertEqual(r["name"], listed[i]["name"])
                # Each camera got every frame, and no camera twice.
                for node in nodes:
                    frames = [l for l in result.err.splitlines()
                              if l.startswith(node + ": request: main unit, selector 14, SET")]
                    self.assertEqual(len(frames), -(-self.padded // 2048), node)

    def test_one_refuses_one_leaves_the_third_completes(self):
        result, doc, by_index = self.flash_several(
            ["--all"], firmware="0:refuse=main:14@3;1:unplug-after=4")
        self.assertExit(result, FAILED)
        self.assertEqual(doc["result"], "partial")
        self.assertEqual([by_index[i]["result"] for i in range(3)],
                         ["failure", "failure", "success"])
        self.assertEqual((by_index[0]["status"], by_index[0]["bytes"]), (2, 3 * 2048))
        self.assertLess(by_index[1]["bytes"], self.padded)
        self.assertEqual(by_index[2]["bytes"], self.padded)

    def test_camera_without_the_unit_is_skipped_and_named(self):
        result, doc, by_index = self.flash_several(["--all"], no_unit=[1])
        self.assertExit(result, OK)
        self.assertEqual(doc["result"], "success")
        self.assertEqual([by_index[i]["result"] for i in range(3)],
                         ["success", "skipped", "success"])
        self.assertIn("1 %s" % by_index[1]["node"], result.err)
        self.assertIn("no main extension unit", result.err)
        self.assertFalse([l for l in result.err.splitlines()
                          if l.startswith(by_index[1]["node"] + ": request") and "SET" in l])
        # Nothing to write at all: nothing found to flash.
        none = self.run_cli(["--json", "flash", "--yes", "--all", self.good], cameras=2,
                            no_unit=[0, 1])
        self.assertJsonError(none, NO_DEVICE)

    def test_every_camera_past_the_tenth(self):
        count = 64
        listed = self.run_cli(["--json", "list"], cameras=count)
        self.assertExit(listed, OK)
        nodes = [d["node"] for d in listed.json()["devices"]]
        self.assertEqual(len(set(nodes)), count)
        # The last one can be named, by node and by index.
        for dev in (nodes[-1], str(count - 1)):
            with self.subTest(dev=dev):
                read = self.run_cli(["--json", "info", "-d", dev], cameras=count)
                self.assertExit(read, OK)
                self.assertEqual(read.json()["devices"][0]["node"], nodes[-1])
        # A fleet run holds every camera open from its checks to its end; umockdev's preload
        # library has room for 50 open device nodes, so the fake writes 48 at once.
        written = count if self.backend == "sim" else 48
        result = self.run_cli(["--json", "flash", "--yes", "--all", self.good], cameras=written,
                              firmware="away=0", timeout=240)
        self.assertExit(result, OK)
        doc = result.json()
        self.assertEqual(doc["result"], "success")
        self.assertEqual(sorted(r["index"] for r in doc["results"]), list(range(written)))
        self.assertEqual({r["node"] for r in doc["results"] if r["result"] == "success"},
                         set(nodes[:written]))
        text = self.run_cli(["flash", "--yes", "--all", self.good], cameras=12,
                            firmware="away=0")
        self.assertExit(text, OK)
        self.assertIn("flashed 12 of 12 cameras", text.out + text.err)


class SimCamera(DeviceCommands, SeveralCameras, CamflashCase):
    backend = "sim"

    def test_reading_commands_show_a_camera_in_use(self):
        # Camera 1 is in a call; reading it is harmless, so list, info and check say so and go on.
        sim = "1:in-use=1;1:serial=S1"
        for args, key in ((["list"], "devices"), (["info"], "devices"),
                          (["check", "--expect-version", "2.0.15"], "results")):
            with self.subTest(args=args):
                doc = self.run_cli(["--json"] + args, cameras=2, sim=sim)
                self.assertExit(doc, OK)
                self.assertEqual([d.get("inUse", False) for d in doc.json()[key]],
                                 [False, True])
        listed = self.run_cli(["list"], cameras=2, sim=sim).out.splitlines()
        self.assertFalse(listed[0].endswith("(in use)"))
        self.assertTrue(listed[1].endswith("(in use)  serial:S1"), listed)
        info = self.run_cli(["info", "-d", "1"], cameras=2, sim=sim).out
        self.assertIn("    %-16s %s\n" % ("State", "in use (another program streams from it)"),
                      info)
        checked = self.run_cli(["check", "--expect-version", "2.0.15"], cameras=2, sim=sim).out
        self.assertIn(": current (V2.0.15), in use\n", checked)

    def test_help_and_version(self):
        result = self.run_cli(["--help"])
        self.assertExit(result, OK)
        for word in ["list", "info", "flash", "inspect", "names", "reboot", "factory-reset",
                     "--protocol", "--wait", "--json", "Exit codes"]:
            self.assertIn(word, result.out)
        self.assertRegex(self.run_cli(["--version"]).out, r"^camflash \d+\.\d+")
        # Each command's own help, the same by either spelling and as JSON.
        for command, words in [("flash", ["--wait[=SECONDS]", "--protocol P"]),
                               ("names", ["--uvc NAME"]), ("list", [])]:
            with self.subTest(command=command):
                own = self.run_cli([command, "--help"])
                self.assertExit(own, OK)
                self.assertTrue(own.out.startswith("usage: camflash " + command), own.out)
                self.assertIn("Example:\n  camflash " + command, own.out)
                for word in words:
                    self.assertIn(word, own.out)
                self.assertEqual(self.run_cli(["help", command]).out, own.out)
                self.assertEqual(self.run_cli(["--json", "help", command]).json()["usage"],
                                 own.out)
        self.assertEqual(self.run_cli(["help"]).out, result.out)

    def test_usage_errors(self):
        for args in ([], ["frobnicate"], ["flash"], ["list", "-d", "0"], ["info", "--yes"],
                     ["flash", "--protocol", "usb", self.good], ["flash", "--wait=0", self.good],
                     ["names", "--uvc"]):
            with self.subTest(args=args):
                self.assertJsonError(self.run_cli(["--json"] + args), USAGE)
                plain = self.run_cli(args)
                self.assertExit(plain, USAGE)
                self.assertEqual(plain.out, "")
                self.assertRegex(plain.err, r"run 'camflash (%s )?--help'" % (args or [""])[0])
        # The hint names the command's help once the command is known; typos get a suggestion.
        cases = [(["flsh", self.good], "did you mean flash?", "camflash --help"),
                 (["flash", "--wiat", self.good], "did you mean --wait?", "camflash flash --help"),
                 (["flash", "--wait", "0", self.good], "1 to 86400", "camflash flash --help")]
        for args, says, hint in cases:
            with self.subTest(args=args):
                plain = self.run_cli(args)
                self.assertExit(plain, USAGE)
                self.assertIn(says, plain.err)
                self.assertIn("run '%s'" % hint, plain.err)

    def test_cameras_are_chosen_by_their_serial_number(self):
        sim = "1:serial=ROOM 7;2:serial=ROOM-8"
        devices = self.run_cli(["--json", "list"], cameras=3, sim=sim).json()["devices"]
        self.assertEqual([d["id"] for d in devices], ["sim-port-0", "sim-port-1", "sim-port-2"])
        self.assertEqual([d.get("serial") for d in devices], [None, "ROOM 7", "ROOM-8"])
        self.assertNotIn("serial", devices[0])
        # The text list ends a row with the serial in the form -d takes, where there is one.
        rows = self.run_cli(["list"], cameras=3, sim=sim).out.splitlines()[:3]
        for row, d in zip(rows, devices):
            words = [str(d["index"]), d["node"], d["id"], "1209:0001", d["name"]]
            if "serial" in d:
                words.append("serial:" + d["serial"])
            self.assertEqual(row, "  ".join(words))
        for dev, index in (("serial:ROOM 7", 1), ("serial:ROOM-8", 2), ("sim:2", 2),
                           ("sim-port-0", 0), ("2", 2)):
            with self.subTest(dev=dev):
                result = self.run_cli(["--json", "info", "-d", dev], cameras=3, sim=sim)
                self.assertExit(result, OK)
                self.assertEqual(result.json()["devices"][0]["index"], index)
        human = self.run_cli(["info", "-d", "serial:ROOM 7"], cameras=3, sim=sim)
        self.assertIn("    Serial           ROOM 7\n", human.out)
        for dev in ("serial:ROOM", "serial:", "serial:room 7", "sim-port-3"):
            with self.subTest(dev=dev):
                self.assertJsonError(self.run_cli(["--json", "info", "-d", dev], cameras=3,
                                                  sim=sim), NO_DEVICE)
        # Two cameras with one serial number cannot be told apart by it.
        twice = self.run_cli(["info", "-d", "serial:X"], cameras=2, sim="serial=X")
        self.assertExit(twice, USAGE)

    def test_history_shows_the_record(self):
        entry = {"time": "2026-12-01T10:00:00Z", "host": "bench", "program": "camflash",
                 "id": "pci-0000:00:14.0-usb-0:1", "node": "/dev/video0", "result": "success",
                 "file": "fw.img", "before": {"camera": "1.4.2", "af": "-", "mcu": "-",
                                              "usb": "2.0.15"},
                 "after": {"camera": "1.4.2", "af": "-", "mcu": "-", "usb": "2.0.16"}}
        other = dict(entry, time="2026-12-02T10:00:00Z", id="sim-port-1", serial="ROOM-7",
                     result="not-back")
        del other["after"]
        lines = [json.dumps(entry), "{broken", json.dumps(other), json.dumps(entry)]
        _, env = self.history_env(lines)
        every = self.run_cli(["--json", "history"], extra_env=env)
        self.assertExit(every, OK)
        self.assertEqual(every.json(), {"entries": [entry, other, entry]})
        self.assertIn("left out", every.err)
        text = self.run_cli(["history"], extra_env=env).out.splitlines()
        self.assertEqual(text[0].split(), ["2026-12-01T10:00:00Z", entry["id"], "/dev/video0",
                                           "success", "fw.img", "V2.0.15", "->", "V2.0.16"])
        self.assertEqual(text[1].split()[-3:], ["V2.0.15", "->", "-"])
        cases = [(["-n", "2"], [other, entry]), (["-d", "serial:ROOM-7"], [other]),
                 (["-d", "sim-port-1", "-n", "5"], [other]), (["-d", entry["id"], "-n", "1"],
                                                              [entry]),
                 (["-d", "serial:ROOM"], []), (["-d", "/dev/video0"], [])]
        for args, expected in cases:
            with self.subTest(args=args):
                result = self.run_cli(["--json", "history"] + args, extra_env=env)
                self.assertExit(result, OK)
                self.assertEqual(result.json()["entries"], expected)
        _, none = self.history_env()
        self.assertEqual(self.run_cli(["--json", "history"], extra_env=none).json(),
                         {"entries": []})
        for args in (["-n", "0"], ["-n", "x"], ["-o", "f"]):
            with self.subTest(args=args):
                self.assertJsonError(self.run_cli(["--json", "history"] + args, extra_env=env),
                                     USAGE)
        # A history that cannot be read is an error that names it.
        state, broken = self.history_env()
        os.makedirs(os.path.join(state, "CamFlashAgent", "history.jsonl"))
        result = self.run_cli(["--json", "history"], extra_env=broken)
        self.assertJsonError(result, FAILED)
        self.assertIn("history.jsonl", result.json()["error"]["message"])


    def test_history_d_names_a_camera_as_every_command_does(self):
        # Camera 0 by its id, camera 1 by its id and serial number, a camera now elsewhere.
        base = {"time": "2026-12-01T10:00:00Z", "program": "camflash", "result": "success"}
        zero = dict(base, id="sim-port-0", node="sim:0")
        one = dict(base, id="sim-port-1", node="sim:1", serial="ROOM-7")
        gone = dict(base, id="pci-0000:00:14.0-usb-0:4", node="/dev/video0")
        _, env = self.history_env([json.dumps(e) for e in (zero, one, gone, zero)])
        cases = [
            (["-d", "0"], OK, [zero, zero]),             # index in the current list
            (["-d", "sim:0"], OK, [zero, zero]),         # node
            (["-d", "sim-port-0"], OK, [zero, zero]),    # id
            (["-d", "1"], OK, [one]),
            (["-d", "sim:1"], OK, [one]),
            (["-d", "serial:ROOM-7"], OK, [one]),
            (["-d", gone["id"]], OK, [gone]),            # not connected: its id still names it
            (["-d", "sim-port-7"], OK, []),              # an id without records
            (["-d", "2"], NO_DEVICE, None),              # no such index
        ]
        for args, code, expected in cases:
            with self.subTest(args=args):
                result = self.run_cli(["--json", "history"] + args, cameras=2,
                                      sim="1:serial=ROOM-7", extra_env=env)
                self.assertExit(result, code)
                if expected is None:
                    self.assertJsonError(result, code)
                else:
                    self.assertEqual(result.json()["entries"], expected)
    def test_report_for_support(self):
        lines = [json.dumps({"n": i}) for i in range(25)]
        state, env = self.history_env(lines)
        env["CAMFLASH_REPORT_SECRET"] = "do-not-show"
        sim = "1:serial=ROOM-7;1:usb=2.0.16;1:usb-id=046d:0a2f"
        result = self.run_cli(["--json", "report"], cameras=2, sim=sim, extra_env=env)
        self.assertExit(result, OK)
        doc = result.json()
        self.assertEqual(doc["program"], "camflash")
        self.assertRegex(doc["programVersion"], r"^\d+\.\d+")
        self.assertTrue(doc["platform"])
        self.assertEqual(doc["backend"], "sim")
        self.assertEqual([c["id"] for c in doc["cameras"]], ["sim-port-0", "sim-port-1"])
        second = doc["cameras"][1]
        self.assertEqual((second["node"], second["serial"], second["name"], second["uvcName"]),
                         ("sim:1", "ROOM-7", "Simulated Conference Camera",
                          "Simulated Conference Camera"))
        self.assertEqual((second["vendorId"], second["productId"]), ("046d", "0a2f"))
        self.assertEqual(second["versions"], {"camera": "1.4.2", "af": "1.1.0", "mcu": "3.2.1",
                                              "usb": "2.0.16"})
        main, naming = second["units"]
        self.assertEqual((main["unit"], main["guid"], main["address"]),
                         ("main", "{A29E7641-DE04-47E3-8B2B-F4341AFF003B}", 2))
        self.assertEqual((main["controls"]["14"], main["controls"]["9"]), (2056, 60))
        self.assertEqual((naming["guid"], naming["controls"]), (
            "{FFE52D21-8030-4E2C-82D9-F587D00540BD}", {"1": 64, "2": 64}))
        self.assertEqual(doc["history"], lines[5:])
        for private in (state, self.dir, "do-not-show", os.environ.get("USER") or "\0",
                        os.path.expanduser("~")):
            self.assertNotIn(private, result.out)
        text = self.run_cli(["report"], cameras=2, sim=sim, extra_env=env)
        self.assertIn("{A29E7641-DE04-47E3-8B2B-F4341AFF003B}", text.out)
        self.assertIn(" id sim-port-1 usb 046d:0a2f serial ROOM-7\n", text.out)
        self.assertIn(lines[-1], text.out)
        self.assertNotIn(lines[4] + "\n", text.out)

        # -o writes the same document into the file, replacing it whole, never through a link.
        target = os.path.join(state, "report.json")
        written = self.run_cli(["--json", "report", "-o", target], cameras=2, sim=sim,
                               extra_env=env)
        self.assertExit(written, OK)
        with open(target) as f:
            self.assertEqual(json.load(f), doc)
        linked = os.path.join(state, "linked.txt")
        os.symlink(target, linked)
        refused = self.run_cli(["report", "-o", linked], cameras=2, sim=sim, extra_env=env)
        self.assertExit(refused, FAILED)
        self.assertIn("linked.txt", refused.err)
        with open(target) as f:
            self.assertEqual(json.load(f), doc)

    def write_history(self, data):
        """A state folder of its own whose history holds the bytes `data`."""
        state, env = self.history_env()
        os.makedirs(os.path.join(state, "CamFlashAgent"))
        with open(os.path.join(state, "CamFlashAgent", "history.jsonl"), "wb") as f:
            f.write(data)
        return state, env

    def test_history_survives_what_a_cut_write_left(self):
        cut = b'{"time":"2026-01-01T00:00:00Z","id":"old","result":"succ'
        cases = [("cut line", cut), ("6 MB line", b"y" * (6 << 20)),
                 ("NUL bytes", b"\0" * (6 << 20))]
        for what, before in cases:
            with self.subTest(what):
                _, env = self.write_history(before)
                # Read as what it is: no entry, the one warning.
                shown = self.run_cli(["--json", "history"], extra_env=env)
                self.assertExit(shown, OK)
                self.assertEqual(shown.json(), {"entries": []})
                self.assertEqual(shown.err.count("left out"), 1, shown.err)
                # The next write is a record of its own; the left-over stays and is counted.
                self.assertExit(self.run_cli(["flash", "--yes", self.good], extra_env=env), OK)
                for args in ([], ["-n", "1"]):
                    shown = self.run_cli(["--json", "history"] + args, extra_env=env)
                    self.assertExit(shown, OK)
                    self.assertEqual([e["result"] for e in shown.json()["entries"]],
                                     ["success"])
                self.assertIn("camflash: history: 1 line(s) that are not JSON objects left out",
                              self.run_cli(["history"], extra_env=env).err)
                # Whatever the history holds, the report stays small.
                for args in (["report"], ["--json", "report"]):
                    report = self.run_cli(args, extra_env=env)
                    self.assertExit(report, OK)
                    self.assertLess(len(report.out), 64 << 10)

    def test_a_history_lock_held_elsewhere_changes_no_outcome(self):
        state, env = self.history_env([json.dumps({"n": 1})])
        with open(os.path.join(state, "CamFlashAgent", "history.lock"), "w") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            start = time.monotonic()
            result = self.run_cli(["--json", "flash", "--yes", self.good], extra_env=env)
            self.assertGreaterEqual(time.monotonic() - start, 5)
        self.assertExit(result, OK)
        self.assertEqual(result.json()["result"], "success")
        self.assertRegex(result.err, r"(?m)^camflash: history: .*history\.lock: still taken by "
                                     r"another program after 5 s; this write is not recorded$")
        with open(os.path.join(state, "CamFlashAgent", "history.jsonl")) as f:
            self.assertEqual(f.read(), json.dumps({"n": 1}) + "\n")

    def test_report_is_escaped_and_bounded_wherever_it_goes(self):
        hostile = "Cam\x1b]0;PWNED\x07\x1b[2J\u009b31m"
        lines = [json.dumps({"n": i}).encode() for i in range(30)]
        lines[25] = hostile.encode() + b"\xff"
        lines[27] = b"z" * 10000
        state, env = self.write_history(b"".join(l + b"\n" for l in lines))
        # The camera's name as the simulated camera keeps it: hex of its bytes.
        cams = os.path.join(state, "cams.json")
        sim = "state=" + cams
        self.assertExit(self.run_cli(["info"], sim=sim, extra_env=env), OK)
        with open(cams) as f:
            stored = json.load(f)
        stored["cameras"][0]["uvcName"] = (hostile.encode() + b"\xff").hex()
        with open(cams, "w") as f:
            json.dump(stored, f)

        shown = self.run_cli(["report"], sim=sim, extra_env=env)
        self.assertExit(shown, OK)
        target = os.path.join(state, "report.txt")
        self.assertExit(self.run_cli(["report", "-o", target], sim=sim, extra_env=env), OK)
        with open(target, "rb") as f:
            written = f.read().decode("utf-8")  # not UTF-8 would raise
        self.assertEqual(written, shown.out)
        for raw in ("\x1b", "\x07", "\u009b"):
            self.assertNotIn(raw, written)
        self.assertIn('"Cam\\x1b]0;PWNED\\x07\\x1b[2J\\u009b31m\\xff"', written)
        history = written.split("history (last 20 lines):\n", 1)[1].splitlines()
        self.assertEqual(len(history), 20)
        self.assertEqual(history[0], '{"n": 10}')
        self.assertEqual(history[17], "z" * 4096 + " [cut: 10000 bytes in all]")
        # The versions as info shows them.
        self.assertRegex(written, r"(?m)^    USB Version +V2\.0\.15$")
        self.assertRegex(written, r"(?m)^    Camera Version +V1\.4\.2 \d{4}-\d\d-\d\d$")
        self.assertNotIn("versions {", written)

        # JSON keeps the text exact, with its own escapes, and the same bounds.
        doc = self.run_cli(["--json", "report"], sim=sim, extra_env=env).json()
        self.assertEqual(doc["cameras"][0]["uvcName"], hostile + "\ufffd")
        self.assertEqual(len(doc["history"]), 20)
        self.assertEqual(doc["history"][15], hostile + "\ufffd")
        self.assertEqual(doc["history"][17], "z" * 4096 + " [cut: 10000 bytes in all]")

    def test_report_targets(self):
        state, env = self.history_env([json.dumps({"n": 1})])
        # "-" is stdout, as for every other program; no file of that name is made.
        for args in (["report"], ["--json", "report"]):
            with self.subTest(args=args):
                p = subprocess.run(self.command(args + ["-o", "-"]), cwd=state,
                                   env=dict(self.env, **env), stdin=subprocess.DEVNULL,
                                   capture_output=True, timeout=60)
                self.assertEqual(p.returncode, OK, p.stderr)
                out = p.stdout.decode("utf-8")
                self.assertIn('{"n": 1}', json.loads(out)["history"] if args[0] == "--json"
                              else out.splitlines())
                self.assertFalse(os.path.exists(os.path.join(state, "-")))
        # What is not a regular file is refused in words that say what to give instead.
        fifo = os.path.join(state, "fifo")
        os.mkfifo(fifo)
        for target in ("/dev/stdout", fifo, state):
            with self.subTest(target=target):
                refused = self.run_cli(["report", "-o", target], extra_env=env, timeout=20)
                self.assertExit(refused, FAILED)
                self.assertIn("report: cannot write " + target + ": ", refused.err)
                self.assertIn("-o takes a regular file or a new name (- for stdout)",
                              refused.err)

    def test_simulated_cameras_keep_their_state_across_runs(self):
        folder = tempfile.mkdtemp(dir=self.dir)
        state = os.path.join(folder, "cams.json")
        sim = "away=0;next-usb=2.0.16;state=" + state
        def info(dev, cameras=2):
            result = self.run_cli(["--json", "info", "-d", dev], cameras=cameras, sim=sim)
            self.assertExit(result, OK)
            return result.json()["devices"][0]
        self.assertEqual(info("1")["usbVersion"], "2.0.15")  # a missing file is created
        with open(state, "rb") as f:
            created = f.read()
        self.assertEqual(len(json.loads(created)["cameras"]), 2)
        os.utime(state, (1, 1))
        info("0")
        with open(state, "rb") as f:
            self.assertEqual(f.read(), created)  # nothing changed, nothing written
        self.assertEqual(os.stat(state).st_mtime, 1)

        self.assertExit(self.run_cli(["flash", "--yes", "-d", "1", self.good], cameras=2,
                                     sim=sim), OK)
        self.assertExit(self.run_cli(["names", "--yes", "-d", "0", "--uvc", "Room A"],
                                     cameras=2, sim=sim), OK)
        after = info("1")
        self.assertEqual(after["usbVersion"], "2.0.16")
        self.assertEqual(info("0")["usbVersion"], "2.0.15")
        self.assertEqual(info("0")["name"], "Room A")
        with open(state) as f:
            stored = json.load(f)["cameras"]
        with open(self.good, "rb") as f:
            image = f.read()
        self.assertTrue(bytes.fromhex(stored[1]["eeprom"]).startswith(image))
        # Cameras beyond cameras= are kept but not listed, and come back when listed again.
        self.assertEqual(len(self.run_cli(["--json", "list"], cameras=1,
                                          sim=sim).json()["devices"]), 1)
        self.assertEqual(info("1")["usbVersion"], "2.0.16")

        # A file that is not a state document stops the run, names the file, stays as it was.
        bad = [("empty.json", b""), ("broken.json", b'{"cameras": ['),
               ("wrong.json", b'{"cameras": [{"usb": "2.0"}]}'), ("list.json", b"[]")]
        for name, content in bad:
            path = os.path.join(folder, name)
            with open(path, "wb") as f:
                f.write(content)
        os.mkdir(os.path.join(folder, "folder.json"))
        # A good document that the run could not replace at its end.
        bad.append(("readonly.json", created))
        with open(os.path.join(folder, "readonly.json"), "wb") as f:
            f.write(created)
        os.chmod(os.path.join(folder, "readonly.json"), 0o444)
        for name in [b[0] for b in bad] + ["folder.json", "missing/cams.json"]:
            with self.subTest(state=name):
                path = os.path.join(folder, name)
                result = self.run_cli(["--json", "list"], sim="state=" + path)
                self.assertJsonError(result, USAGE)
                self.assertIn(path, result.json()["error"]["message"])
        for name, content in bad:
            with open(os.path.join(folder, name), "rb") as f:
                self.assertEqual(f.read(), content)

    def start_cli(self, args, cameras, sim):
        """Starts camflash on simulated cameras without waiting; stdout and stderr are pipes."""
        env = dict(self.env, CAMFLASH_SIM="cameras=%d;%s" % (cameras, sim))
        return subprocess.Popen(self.command(args), env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def test_state_file_behind_a_link_is_refused_before_anything_is_sent(self):
        folder = tempfile.mkdtemp(dir=self.dir)
        real = os.path.join(folder, "cams.json")
        link = os.path.join(folder, "link.json")
        sim = "away=0;next-usb=2.0.16;state="
        self.assertExit(self.run_cli(["list"], sim=sim + real), OK)
        os.symlink(real, link)
        with open(real, "rb") as f:
            before = f.read()
        for args in (["flash", "--yes", "-d", "0", self.good], ["--json", "list"]):
            with self.subTest(args=args):
                result = self.run_cli(args, sim=sim + link)
                self.assertExit(result, USAGE)
                message = result.json()["error"]["message"] if "--json" in args else result.err
                self.assertIn(link, message)
                self.assertIn("symbolic link", message)
                self.assertNotIn("back as", result.out + result.err)
        with open(real, "rb") as f:
            self.assertEqual(f.read(), before)
        self.assertTrue(os.path.islink(link))
        info = self.run_cli(["--json", "info"], sim=sim + real)
        self.assertEqual(info.json()["devices"][0]["usbVersion"], "2.0.15")

    def test_concurrent_runs_on_one_state_file_lose_no_write(self):
        folder = tempfile.mkdtemp(dir=self.dir)
        state = os.path.join(folder, "cams.json")
        sim = "away=0;next-usb=2.0.16;delay=100;state=" + state
        cameras = 4
        self.assertExit(self.run_cli(["list"], cameras=cameras, sim=sim), OK)
        # Every run reads the file before any of them has written its camera.
        runs = [self.start_cli(["flash", "--yes", "-d", str(i), self.good], cameras, sim)
                for i in range(cameras)]
        for p in runs:
            out, err = p.communicate(timeout=120)
            self.assertEqual(p.returncode, OK, err.decode())
        listed = self.run_cli(["--json", "info"], cameras=cameras, sim=sim)
        self.assertExit(listed, OK)
        self.assertEqual([d["usbVersion"] for d in listed.json()["devices"]],
                         ["2.0.16"] * cameras)
        with open(state) as f:
            stored = json.load(f)["cameras"]
        with open(self.good, "rb") as f:
            image = f.read()
        self.assertTrue(all(bytes.fromhex(c["eeprom"]).startswith(image) for c in stored))

    def test_state_that_cannot_be_saved_is_said_under_the_program_name(self):
        folder = tempfile.mkdtemp(dir=self.dir)
        state = os.path.join(folder, "cams.json")
        sim = "away=0;next-usb=2.0.16;delay=200;state=" + state
        self.assertExit(self.run_cli(["list"], sim=sim), OK)
        run = self.start_cli(["flash", "--yes", "-d", "0", self.good], 1, sim)
        # Another program spoils the file mid-run (the first progress line comes after the file
        # was read, a second before the run ends): it is left as that program left it.
        first = run.stderr.readline()
        self.assertIn(b"progress", first)
        with open(state, "wb") as f:
            f.write(b"spoilt")
        out, err = run.communicate(timeout=120)
        err = first + err
        self.assertEqual(run.returncode, OK, err.decode())
        lines = [l for l in err.decode().splitlines() if "state file" in l]
        self.assertEqual(len(lines), 1, err.decode())
        self.assertTrue(lines[0].startswith("camflash: CAMFLASH_SIM: state file " + state),
                        lines[0])
        self.assertIn("not saved", lines[0])
        with open(state, "rb") as f:
            self.assertEqual(f.read(), b"spoilt")

    def test_no_camera(self):
        listed = self.run_cli(["--json", "list"], cameras=0)
        self.assertExit(listed, OK)
        self.assertEqual(listed.json(), {"devices": [], "recovery": []})
        for args in (["info"], ["names"]):
            result = self.run_cli(["--json"] + args, cameras=0)
            self.assertExit(result, OK)
            self.assertEqual(result.json(), {"devices": []})
        for args in (["flash", "--yes", self.good], ["reboot", "--yes"], ["names", "--uvc", "a"]):
            with self.subTest(args=args):
                self.assertJsonError(self.run_cli(["--json"] + args, cameras=0), NO_DEVICE)

    def test_flash_failures(self):
        cases = [
            # protocol, camera settings, status in the document
            ("eeprom", "completion=0", 2),          # the camera does not confirm the write
            ("eeprom", "refuse=main:7", 2),         # start command refused
            ("eeprom", "refuse=main:14@3", 2),      # a frame refused
            ("packet", "poll=4,2", 2),              # the camera reports failure
            ("packet", "refuse=main:9@5+", -1),     # data packets refused: send failed
            ("block", "refuse=main:8", -1),         # blocks refused: send failed
            ("block", "poll=4", 2),                 # the camera reports failure
        ]
        for protocol, sim, status in cases:
            with self.subTest(protocol=protocol, sim=sim):
                result = self.run_cli(["--json", "flash", "--yes", "--protocol", protocol,
                                       self.good], sim=sim)
                self.assertExit(result, FAILED)
                doc = result.json()
                self.assertEqual((doc["result"], doc["status"], doc["protocol"]),
                                 ("failure", status, protocol))
                if status == 2:
                    self.assertIn(FAILURE_TEXT, result.err)
                else:
                    self.assertIn("Uploading a file failed!", result.err)

    def test_camera_lost_during_flash(self):
        # Pulled out mid-write with every protocol: "disconnected", once, and never a blame on
        # the package.
        lost = "The device is disconnected! The upgrade is interrupted!"
        for protocol in ("eeprom", "packet", "block"):
            with self.subTest(protocol=protocol):
                result = self.run_cli(["flash", "--yes", "--protocol", protocol, self.good],
                                      sim="unplug-after=5")
                self.assertExit(result, FAILED)
                self.assertEqual(result.out.count(lost), 1, result)
                self.assertNotIn(FAILURE_TEXT, result.out)
                self.assertNotIn("Uploading a file failed!", result.out)

    def test_camera_lost_during_the_status_poll(self):
        # Count the selector-9 writes of a packet upload, then let the camera leave at the
        # first status read after them while it keeps reporting "ready" (3).
        ok = self.run_cli(["-v", "flash", "--yes", "--protocol", "packet", self.good])
        self.assertExit(ok, OK)
        writes = len([r for r in self.sets(ok) if r[1] == 9])
        result = self.run_cli(["flash", "--yes", "--protocol", "packet", self.good],
                              sim="poll=3;refuse=main:9@%d+/gone" % (writes + 1))
        self.assertExit(result, FAILED)
        self.assertIn("The device is disconnected! The upgrade is interrupted!", result.out)
        self.assertNotIn("no outcome within", result.err)

    def test_packet_status_texts_and_info_line(self):
        result = self.run_cli(["flash", "--yes", "--protocol", "packet", self.good],
                              sim="poll=3,4,5,1")
        self.assertExit(result, OK)
        lines = result.out.splitlines()
        expected = ["Ready to upgrade...", "Upgrading the microcontroller...",
                    "Upgrading the camera...", SUCCESS_TEXT]
        self.assertEqual([l for l in lines if l in expected], expected)
        eeprom = self.run_cli(["flash", "--yes", self.good])
        self.assertEqual(eeprom.out.splitlines()[0], "Info: Writing firmware image to I2C EEPROM")
        with_json = self.run_cli(["--json", "flash", "--yes", self.good])
        self.assertIn("Info: Writing firmware image", with_json.err)
        self.assertEqual(with_json.json()["result"], "success")

    def test_image_rejected_before_any_request(self):
        good = fx3_image([(0x40000000, [1, 2, 3])])
        bad_sum = fx3_image([(0x40000000, [1, 2, 3])], checksum=5)
        cases = [
            # file bytes (None: no file), words expected in the reason
            (None, "cannot open"),
            (b"XY" + good[2:], "\"CY\""),
            (good[:2] + b"\x0F" + good[3:], "bit 0 of the image control byte 0x0F"),
            (good[:3] + b"\xB2" + good[4:], "image type 0xB2 is not 0xB0"),
            (good[:3], "the file ends before the image header (3 of its 4 bytes"),
            (b"C", "the file ends before the image header (1 of its 4 bytes"),
            (b"CY", "the file ends before the image header (2 of its 4 bytes"),
            (good + b"\0" * (524289 - len(good)), "524289 bytes"),
            (bad_sum, "does not match the sum"),
        ]
        for i, (data, words) in enumerate(cases):
            with self.subTest(words=words):
                path = os.path.join(self.dir, "missing.img") if data is None else \
                    self.write("rejected%d.img" % i, data)
                result = self.run_cli(["--json", "-v", "flash", "--yes", path])
                self.assertJsonError(result, REJECTED)
                self.assertIn(words, result.json()["error"]["message"])
                self.assertEqual(result.err.count(words), 1, result.err)
                self.assertEqual(self.requests(result), [])
        forced = self.run_cli(["--json", "flash", "--yes", "--force",
                               self.write("forced.img", bad_sum)])
        self.assertExit(forced, OK)
        self.assertEqual(forced.json()["result"], "success")

    def test_inspect(self):
        sections = [(0x40000000, [7] * 10), (0x40001000, [0xFFFFFFFF, 2])]
        good = fx3_image(sections, entry=0x40000040, control=0x0C)
        self.assertEqual(len(good), 4 + 8 + 40 + 8 + 8 + 8 + 4)
        result = self.run_cli(["--json", "inspect", self.write("i.img", good)])
        self.assertExit(result, OK)
        doc = result.json()
        self.assertTrue(doc["valid"])
        self.assertEqual((doc["sectionCount"], doc["entryPoint"], doc["checksum"],
                          doc["sizeCode"], doc["paddedLength"], doc["eepromDevices"]),
                         (2, 0x40000040, (70 + 0xFFFFFFFF + 2) & 0xFFFFFFFF, 6, 128, 1))
        self.assertEqual(doc["problems"], [])

        def lie(data, offset, value):
            return data[:offset] + struct.pack("<I", value) + data[offset + 4:]

        broken = [
            ("truncated section", good[:40], "claims 10 words"),
            ("bad checksum", good[:-4] + b"\0\0\0\0", "does not match"),
            ("trailing bytes", good + b"\0" * 8, "8 bytes follow the checksum"),
            ("lying length", lie(good, 4, 0x40000000), "claims 1073741824 words"),
            ("lying length, last section", lie(good, 52, 3), "claims 1073741888 words"),
            ("odd length", good + b"\0", "not a multiple of 4"),
            ("no entry record", good[:68], "no terminating"),
            ("header only", good[:4], "shorter than"),
            ("unaligned address", lie(good, 8, 0x40000002), "not a multiple of 4"),
            ("type 0xB1", good[:3] + b"\xB1" + good[4:], "0xB1 is not supported"),
            ("reserved control bits", good[:2] + b"\x4C" + good[3:], "bits 7..6"),
        ]
        for name, data, words in broken:
            with self.subTest(name):
                result = self.run_cli(["--json", "inspect", self.write(name + ".img", data)])
                self.assertExit(result, REJECTED)
                doc = result.json()
                self.assertFalse(doc["valid"])
                self.assertTrue(any(words in p for p in doc["problems"]), doc["problems"])
                self.assertEqual(doc["error"]["code"], REJECTED)
                human = self.run_cli(["inspect", self.write(name + ".img", data)])
                self.assertIn(words, human.out)
        self.assertJsonError(self.run_cli(["--json", "inspect", self.dir]), REJECTED)

    def test_generated_images_pass_inspect_and_flash(self):
        path = os.path.join(self.dir, "gen.img")
        made = self.mkimage(["--size", "70000", "--sections", "4", path])
        self.assertEqual(made.returncode, 0, made.stderr)
        self.assertEqual(os.path.getsize(path), 70000)
        doc = self.run_cli(["--json", "inspect", path]).json()
        self.assertTrue(doc["valid"], doc["problems"])
        self.assertEqual(doc["sectionCount"], 4)
        self.assertExit(self.run_cli(["flash", "--yes", path]), OK)
        self.assertEqual(self.mkimage(["--size=4096", "--seed", "0x10", path]).returncode, 0)
        self.assertEqual(os.path.getsize(path), 4096)
        # Each mistake is named with what is allowed.
        for args, says in [(["--size", "17", path], "17 is not a multiple of 4"),
                           (["--size", "40", "--sections", "9", path], "cannot hold 9 sections"),
                           (["--size", "600000", path], "'600000' is not a number of bytes up to 524288"),
                           (["--size-code", "8", path], "'8' is not a size code from 0 to 7"),
                           (["--sections", path], "is not a number of sections from 1 to 4096"),
                           (["--sections", "0", path], "'0' is not a number of sections from 1"),
                           (["--seed"], "--seed needs a value"),
                           (["--sise", "8", path], "unknown option '--sise'"),
                           ([path, path + "2"], "one FILE only"),
                           ([], "the FILE to write is missing")]:
            with self.subTest(args=args):
                made = self.mkimage(args, text=True)
                self.assertEqual(made.returncode, USAGE, made.stderr)
                self.assertIn(says, made.stderr)

    # File names with controls in them (name bytes, as camflash shows them).
    shown_names = [
        (b"clear\x1b[2J\x1b]0;X\x07.img", r"clear\x1b[2J\x1b]0;X\x07.img"),
        (b"a\nFAKE: flashed OK\r.img", r"a\nFAKE: flashed OK\r.img"),
        (b"tab\tdel\x7f.img", r"tab\tdel\x7f.img"),
        (b"c1\xc2\x9b31m\xc2\x85.img", r"c1\u009b31m\u0085.img"),
        (b"broken\xff\xc3(.img", r"broken\xff\xc3(.img"),
        ("\u6444\u50cf\u673a \\ ok.img".encode(), "\u6444\u50cf\u673a \\ ok.img"),
    ]

    def test_file_names_are_shown_escaped(self):
        image = fx3_image([(0x40000000, [1, 2, 3])])
        for raw, shown in self.shown_names:
            with self.subTest(shown=shown):
                path = os.path.join(self.dir.encode(), raw)
                with open(path, "wb") as f:
                    f.write(image)
                shown_path = self.dir + "/" + shown
                human = self.run_cli(["inspect", path])
                self.assertExit(human, OK)
                self.assertNothingSteers(human.out + human.err)
                self.assertEqual(human.out.splitlines()[0], shown_path + ": 36 bytes, padded to 64")
                # JSON keeps the name exact; bytes that are not UTF-8 become U+FFFD.
                doc = self.run_cli(["--json", "inspect", path])
                self.assertNothingSteers(doc.out)
                self.assertEqual(doc.json()["file"], path.decode("utf-8", "replace"))
                # Messages on stderr, from inspect and from flash's own image check.
                os.remove(path)
                for args in (["inspect", path], ["flash", "--yes", path]):
                    missing = self.run_cli(["--json"] + args)
                    self.assertJsonError(missing, REJECTED)
                    self.assertNothingSteers(missing.err)
                    self.assertIn(shown_path + ": No such file or directory", missing.err)
                    self.assertIn(path.decode("utf-8", "replace"),
                                  missing.json()["error"]["message"])

    def test_names_with_control_characters_are_refused(self):
        for name, shown in (("Cam\x1b[2J", r"\x1b"), ("Cam\nFAKE", r"\n"), ("A\tB", r"\t"),
                            ("Cam\x7f", r"\x7f"), ("Cam\x9b1m", r"\u009b")):
            with self.subTest(shown=shown):
                result = self.run_cli(["--json", "-v", "names", "--yes", "--uac", "ok",
                                       "--uvc", name])
                self.assertJsonError(result, USAGE)
                self.assertIn("--uvc: the name contains the control character " + shown,
                              result.err)
                self.assertNothingSteers(result.err)
                self.assertEqual(self.sets(result), [])

    def test_output_that_cannot_be_written(self):
        inspected = self.write("full.img", fx3_image([(0x40000000, [1, 2, 3])]))
        for args in (["list"], ["info"], ["names"], ["inspect", inspected], ["--help"],
                     ["--version"]):
            for json_flag in ([], ["--json"]):
                with self.subTest(args=json_flag + args):
                    with open("/dev/full", "wb") as full:
                        code, err = self.run_to(json_flag + args, full)
                    self.assertEqual(code, FAILED, err)
                    self.assertIn("camflash: cannot write the output: No space left on device",
                                  err)
        # A run that failed keeps its own code.
        with open("/dev/full", "wb") as full:
            code, err = self.run_to(["--json", "inspect", self.dir], full)
        self.assertEqual(code, REJECTED, err)
        self.assertIn("cannot write the output", err)
        # A reader that has gone: no SIGPIPE, the run ends with its exit code.
        for args in (["--json", "list"], ["info"]):
            with self.subTest(closed_pipe=args):
                read_end, write_end = os.pipe()
                os.close(read_end)
                try:
                    code, err = self.run_to(args, write_end)
                finally:
                    os.close(write_end)
                self.assertEqual(code, FAILED, err)
                self.assertIn("camflash: cannot write the output: Broken pipe", err)

    def test_flash_reports_the_camera_even_when_output_is_lost(self):
        with open("/dev/full", "wb") as full:
            code, err = self.run_to(["flash", "--yes", self.good], full)
        self.assertEqual(code, OK, err)
        self.assertIn("cannot write the output: No space left on device", err)
        with open("/dev/full", "wb") as full:
            code, err = self.run_to(["flash", "--yes", self.good], full, sim="completion=0")
        self.assertEqual(code, FAILED, err)
        # Neither stdout nor stderr can be written: the upload still runs to its end.
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            code, _ = self.run_to(["flash", "--yes", "--protocol", "packet", self.good],
                                  write_end, write_end)
        finally:
            os.close(write_end)
        self.assertEqual(code, OK)

    def test_cameras_that_answer_nothing(self):
        for command in ("info", "names"):
            for cameras in (1, 2):
                with self.subTest(command=command, cameras=cameras):
                    result = self.run_cli(["--json", command], cameras=cameras,
                                          sim="refuse=*:*")
                    self.assertExit(result, FAILED)
                    devices = result.json()["devices"]
                    self.assertEqual(len(devices), cameras)
                    for i, dev in enumerate(devices):
                        self.assertEqual((dev["uvcName"], dev["error"]),
                                         (None, "no answer to any request"))
                        self.assertIn("device %d sim:%d" % (i, i), result.err)
        # Answers from one unit are answers: info still shows the versions.
        partly = self.run_cli(["--json", "info"], sim="refuse=naming:*")
        self.assertExit(partly, OK)
        self.assertRegex(partly.json()["devices"][0]["usbVersion"], r"^\d+\.\d+\.\d+$")
        self.assertExit(self.run_cli(["names"], sim="refuse=naming:*"), FAILED)

    def test_json_help_and_version(self):
        usage = self.run_cli(["--json", "--help"])
        self.assertExit(usage, OK)
        self.assertIn("Exit codes", usage.json()["usage"])
        self.assertEqual(usage.json()["usage"], self.run_cli(["--help"]).out)
        version = self.run_cli(["list", "--version", "--json"])
        self.assertExit(version, OK)
        self.assertEqual("camflash " + version.json()["version"] + "\n",
                         self.run_cli(["--version"]).out)

    def test_bad_environment_is_a_usage_error(self):
        cases = [
            # environment, words in the message
            ({"CAMFLASH_BACKEND": "macos"}, "unknown backend 'macos'"),
            ({"CAMFLASH_BACKEND": "sim", "CAMFLASH_SIM": "cameras=99"}, "CAMFLASH_SIM"),
            ({"CAMFLASH_BACKEND": "sim", "CAMFLASH_SIM": "bogus"}, "unknown setting 'bogus'"),
        ]
        for env, words in cases:
            for args in (["list"], ["info"], ["flash", "--yes", self.good]):
                with self.subTest(env=env, args=args):
                    out = tempfile.TemporaryFile()
                    code, err = self.run_to(["--json"] + args, out, backend=False,
                                            sim=env.get("CAMFLASH_SIM", ""), extra_env=env)
                    out.seek(0)
                    doc = json.loads(out.read())
                    out.close()
                    self.assertEqual(code, USAGE, err)
                    self.assertEqual(doc["error"]["code"], USAGE)
                    self.assertIn(words, doc["error"]["message"])
        # A backend of another platform is a usage error that says so (this is a Linux build).
        if not EMULATOR:
            for env, args in [({}, ["--backend", "windows", "list"]),
                              ({"CAMFLASH_BACKEND": "windows"}, ["list"])]:
                with self.subTest(env=env, args=args):
                    code, err = self.run_to(args, subprocess.DEVNULL, backend=False,
                                            extra_env=env)
                    self.assertEqual(code, USAGE, err)
                    self.assertIn("this build has no windows backend; use linux or sim", err)
        # The environment only matters to commands that use a camera.
        code, err = self.run_to(["inspect", self.good], subprocess.DEVNULL, backend=False,
                                extra_env={"CAMFLASH_BACKEND": "macos"})
        self.assertEqual(code, OK, err)

    def test_wait_for_a_camera_that_comes_back(self):
        result = self.run_cli(["--json", "flash", "--yes", "--wait=20", self.good],
                              sim="away=300")
        self.assertExit(result, OK)
        wait = result.json()["wait"]
        self.assertEqual((wait["result"], wait["usbVersion"]), ("back", "2.0.15"))
        human = self.run_cli(["flash", "--yes", "--wait", self.good], sim="away=300")
        self.assertExit(human, OK)
        self.assertIn("USB version V2.0.15", human.out)

    def test_refusals_are_failures(self):
        cases = [
            (["reboot", "--yes"], "refuse=main:24"),
            (["factory-reset", "--yes"], "refuse=main:10"),
            (["names", "--yes", "--uvc", "Cam"], "refuse=naming:1"),
        ]
        for args, sim in cases:
            with self.subTest(args=args):
                result = self.run_cli(["--json"] + args, sim=sim)
                self.assertExit(result, FAILED)
                self.assertIn("failure", result.out)
        names = self.run_cli(["names", "--yes", "--uvc", "Cam"], sim="refuse=naming:1")
        self.assertIn("Setup failed! Please confirm whether the Settings are supported!",
                      names.err)

    def test_camera_that_leaves_while_answering_is_restarting(self):
        # The restart takes the camera off the bus before its answer: done, not refused.
        for command, selector in (("reboot", 24), ("factory-reset", 10)):
            with self.subTest(command=command):
                sim = "refuse=main:%d/gone" % selector
                human = self.run_cli([command, "--yes"], sim=sim)
                self.assertExit(human, OK)
                self.assertEqual(human.out, command + ": the camera is restarting\n")
                doc = self.run_cli(["--json", command, "--yes"], sim=sim).json()
                self.assertEqual((doc["result"], doc["status"]), ("success", -2147023729))

    def test_confirmation_on_a_terminal(self):
        # The answer is typed on the question's line, which the echoed line end closes.
        yes = self.run_on_terminal(["-v", "reboot"], answer="y")
        self.assertExit(yes, OK)
        self.assertIn('Restart the camera 0 sim:0 "Simulated Conference Camera"? [y/N] y\r\n',
                      yes.err)
        self.assertIn("selector 24, SET", yes.err)
        no = self.run_on_terminal(["-v", "factory-reset"], answer="n")
        self.assertExit(no, FAILED)
        self.assertIn("Restore the factory default settings of the camera 0 sim:0 "
                      '"Simulated Conference Camera"? [y/N] n\r\n', no.err)
        self.assertNotIn("SET", no.err)
        # In Chinese too the tool's own question is English; the windows keep their texts.
        zh = self.run_on_terminal(["reboot"], answer="n", extra_env={"LC_ALL": "zh_CN.UTF-8"})
        self.assertIn("Restart the camera 0 sim:0", zh.err)

    def test_progress_bar_on_a_terminal(self):
        image = self.write("big.img", fx3_image([(0x40000000, list(range(60000)))]))
        result = self.run_on_terminal(["flash", "--yes", image], sim="delay=2")
        self.assertExit(result, OK)
        self.assertIn("\r", result.err)
        self.assertRegex(result.err, r"\[#*-*\] +\d+%  [\d.]+ of 234\.4 KiB  [\d.]+ KiB/s  \d+:\d\d left")
        self.assertNotIn("progress:", result.err)
        self.assertIn(SUCCESS_TEXT, result.out)

    def test_progress_bars_of_several_cameras_on_a_terminal(self):
        image = self.write("big2.img", fx3_image([(0x40000000, list(range(60000)))]))
        result = self.run_on_terminal(["flash", "--all", "--yes", image],
                                      sim="cameras=2;delay=2")
        self.assertExit(result, OK)
        # A block of two lines, redrawn in place: back to its first line, then erased.
        self.assertIn("\r\x1b[1A\x1b[J", result.err)
        for node in ("sim:0", "sim:1"):
            self.assertRegex(result.err, node + r" Simulated Conference Ca~  \[#*-*\] +\d+%  "
                             r"[\d.]+ of 234\.4 KiB  [\d.]+ KiB/s")
        self.assertNotIn("progress:", result.err)
        self.assertIn("flashed 2 of 2 cameras", result.out)

    def test_chinese_interface_texts(self):
        result = self.run_cli(["flash", "--yes", self.good],
                              extra_env={"LC_ALL": "zh_CN.UTF-8"})
        self.assertExit(result, OK)
        self.assertIn("\u5347\u7ea7\u5b8c\u6210\uff01\u8bf7\u7b49\u5f85\u8bbe\u5907\u91cd\u542f\uff01",
                      result.out)
        self.assertIn("flashed", result.out)  # the tool's own words stay English


@unittest.skipUnless(EMULATOR, "camflash is not a cross-built Windows program")
class WineSimCamera(DeviceCommands, CamflashCase):
    """camflash.exe under Wine on the simulated camera: the cases of SimCamera that need no
    pseudo-terminal, /dev/full or POSIX pipes, and the Windows command line's own text."""
    test_help_and_version = SimCamera.test_help_and_version
    test_usage_errors = SimCamera.test_usage_errors
    test_no_camera = SimCamera.test_no_camera
    test_flash_failures = SimCamera.test_flash_failures
    test_camera_lost_during_flash = SimCamera.test_camera_lost_during_flash
    test_camera_lost_during_the_status_poll = SimCamera.test_camera_lost_during_the_status_poll
    test_packet_status_texts_and_info_line = SimCamera.test_packet_status_texts_and_info_line
    test_image_rejected_before_any_request = SimCamera.test_image_rejected_before_any_request
    test_inspect = SimCamera.test_inspect
    test_generated_images_pass_inspect_and_flash = \
        SimCamera.test_generated_images_pass_inspect_and_flash
    test_file_names_are_shown_escaped = SimCamera.test_file_names_are_shown_escaped
    # Names a Windows file can have: no C0 controls, no backslash, and UTF-16 rather than bytes.
    shown_names = [
        (b"del\x7f.img", r"del\x7f.img"),
        (b"c1\xc2\x9b31m\xc2\x85.img", r"c1\u009b31m\u0085.img"),
        ("\u6444\u50cf\u673a ok.img".encode(), "\u6444\u50cf\u673a ok.img"),
    ]
    test_names_with_control_characters_are_refused = \
        SimCamera.test_names_with_control_characters_are_refused
    test_cameras_that_answer_nothing = SimCamera.test_cameras_that_answer_nothing
    test_json_help_and_version = SimCamera.test_json_help_and_version
    test_bad_environment_is_a_usage_error = SimCamera.test_bad_environment_is_a_usage_error
    test_wait_for_a_camera_that_comes_back = SimCamera.test_wait_for_a_camera_that_comes_back
    test_refusals_are_failures = SimCamera.test_refusals_are_failures
    test_camera_that_leaves_while_answering_is_restarting = \
        SimCamera.test_camera_that_leaves_while_answering_is_restarting
    test_chinese_interface_texts = SimCamera.test_chinese_interface_texts

    def test_non_ascii_paths_and_names_round_trip(self):
        # The arguments arrive as UTF-16 and the file opens by its wide name: in the ANSI
        # code page these characters would become "?" and the file would not be found.
        with open(self.good, "rb") as f:
            image = self.write("固件 ünïcode.img", f.read())
        result = self.run_cli(["--json", "flash", "--yes", image])
        self.assertExit(result, OK)
        self.assertEqual(result.json()["result"], "success")
        self.assertIn("固件 ünïcode.img", json.dumps(result.json(), ensure_ascii=False))
        missing = self.run_cli(["flash", "--yes", os.path.join(self.dir, "无.img")])
        self.assertExit(missing, REJECTED)
        self.assertIn("无.img", missing.err)


@unittest.skipUnless(UMOCKDEV_HOST, "the umockdev host is not built")
class UmockdevCamera(DeviceCommands, SeveralCameras, CamflashCase):
    backend = "linux"

    def test_unplugged_camera_is_not_found(self):
        result = self.run_cli(["--json", "info", "-d", "0"], fake=["--unplugged"])
        self.assertJsonError(result, NO_DEVICE)

    def test_permission_problem_names_the_node(self):
        for args in (["info", "-d", "0"], ["reboot", "--yes"]):
            with self.subTest(args=args):
                result = self.run_cli(["--json"] + args, fake=["--deny-access"])
                if result.code == 77:
                    self.skipTest("cannot run as an unprivileged user here")
                self.assertJsonError(result, NO_DEVICE)
                message = result.json()["error"]["message"]
                self.assertIn("/dev/video0", message)
                self.assertIn("permission denied", message)
                self.assertIn("'video' group", message)

    def test_wait_follows_each_camera_to_its_new_node(self):
        # Both cameras come back in their own ports as other nodes (video4 and video6): each is
        # found by its port, not taken for the other.
        result = self.run_cli(["--json", "flash", "--yes", "--all", "--wait=20", self.good],
                              cameras=2, fake=["--return-as-new-node"], firmware="away=200")
        self.assertExit(result, OK)
        got = [(r["node"], r["id"], r["result"], r["wait"]["result"], r["wait"]["node"])
               for r in result.json()["results"]]
        self.assertEqual(got, [
            ("/dev/video0", "pci-0000:00:14.0-usb-0:1", "success", "back", "/dev/video4"),
            ("/dev/video2", "pci-0000:00:14.0-usb-0:2", "success", "back", "/dev/video6")])

    def test_failed_transfers(self):
        # A transfer of the run fails with EIO: for flash its first SET, the UploadCommand
        # (the versions are read before it); for names the SET of the UVC name, for reboot its
        # one byte.
        cases = [
            (["flash", "--yes", self.good], "--fail-next-set", '"result":"failure","status":2'),
            (["names", "--yes", "--uvc", "Cam"], "--fail-next", "Setup failed!"),
            (["reboot", "--yes"], "--fail-next", '"result":"failure"'),
        ]
        for args, fail, words in cases:
            with self.subTest(args=args):
                result = self.run_cli(["--json"] + args, fake=[fail, "5"])
                self.assertExit(result, FAILED)
                self.assertIn(words, result.out + result.err)
                self.assertIn("failure", result.out)


class Interrupts(CamflashCase):
    """Signals and closed pipes while the simulated camera is written: the write always ends
    whole, the outcome is reported, and the exit code says what happened."""

    def setUp(self):
        self.image = self.write("interrupted.img", fx3_image([(0x40000000, list(range(60000)))]))

    def start(self, args, terminal, delay=3):
        env = dict(self.env, CAMFLASH_SIM="delay=%d" % delay)
        master = None
        if terminal:
            master, slave = pty.openpty()
            p = subprocess.Popen(self.command(args), env=env, stdin=slave, stderr=slave,
                                 stdout=subprocess.PIPE)
            os.close(slave)
        else:
            p = subprocess.Popen(self.command(args), env=env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        return p, master

    def read_until(self, p, master, words, seen=b"", timeout=30):
        source = master if master is not None else p.stderr.fileno()
        deadline = time.time() + timeout
        while words not in seen and time.time() < deadline:
            ready, _, _ = select.select([source], [], [], 0.1)
            if ready:
                try:
                    chunk = os.read(source, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                seen += chunk
        return seen

    def finish(self, p, master, seen):
        seen = self.read_until(p, master, b"\0", seen)  # everything up to the end
        out = p.stdout.read().decode("utf-8")
        p.wait(timeout=30)
        for stream in (p.stdout, p.stderr):
            if stream:
                stream.close()
        if master is not None:
            os.close(master)
        return Result(p.returncode, out, seen.decode("utf-8", "replace"))

    def test_signals_wait_for_the_write(self):
        for sig, terminal in ((signal.SIGINT, True), (signal.SIGINT, False),
                              (signal.SIGTERM, False), (signal.SIGHUP, False)):
            with self.subTest(signal=sig.name, terminal=terminal):
                p, master = self.start(["--json", "flash", "--yes", self.image], terminal)
                seen = self.read_until(p, master, b"%")
                p.send_signal(sig)
                result = self.finish(p, master, seen)
                self.assertEqual(result.code, 128 + sig, result)
                self.assertIn("finishing the write to the camera first", result.err)
                self.assertEqual(result.json()["result"], "success")
                self.assertEqual(result.json()["bytes"], 240064)
                self.assertEqual("press Ctrl-C again" in result.err, terminal)

    def test_a_signal_during_the_wait_stops_the_wait(self):
        # The write has ended and the camera stays away: the signal ends the wait, and neither
        # the notice nor the document may claim a write being finished or a wait that ran out.
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name):
                env = dict(self.env, CAMFLASH_SIM="away=600000")
                p = subprocess.Popen(self.command(["--json", "flash", "--yes", "--wait=30",
                                                   self.good]),
                                     env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
                seen = self.read_until(p, None, b"waiting for it to return")
                started = time.time()
                p.send_signal(sig)
                result = self.finish(p, None, seen)
                self.assertLess(time.time() - started, 20, "the wait went on")
                self.assertEqual(result.code, 128 + sig, result)
                self.assertIn("received: the write has ended; stopping the wait", result.err)
                self.assertNotIn("finishing the write", result.err)
                doc = result.json()
                self.assertEqual(doc["result"], "not-back")
                self.assertNotIn("within 30 s", doc["message"])
                self.assertIn("the wait for it was stopped", doc["message"])
                self.assertIn("check it before trying again", doc["message"])
                self.assertEqual(doc["wait"]["message"], "stopped waiting: the run was interrupted")

    def test_second_interrupt_on_a_terminal_forces_the_stop(self):
        # A slow camera (about 1.2 s for the write), so that the second interrupt comes well
        # before the end even on a loaded machine.
        p, master = self.start(["flash", "--yes", self.image], True, delay=10)
        seen = self.read_until(p, master, b"%")
        p.send_signal(signal.SIGINT)
        seen = self.read_until(p, master, b"again within", seen)
        p.send_signal(signal.SIGINT)
        result = self.finish(p, master, seen)
        self.assertEqual(result.code, -signal.SIGINT, result)  # ended by the interrupt itself
        self.assertIn("EEPROM is incomplete", result.err)
        self.assertIn("run flash again", result.err)
        self.assertNotIn("flashed", result.out)

    def test_closed_output_pipe_does_not_stop_the_write(self):
        command = " ".join("'%s'" % a for a in self.command(["flash", "--yes", self.image]))
        p = subprocess.run(["bash", "-c", command + " 2>&1 | head -1; echo \"${PIPESTATUS[0]}\""],
                           env=dict(self.env, CAMFLASH_SIM="delay=3"), capture_output=True,
                           timeout=60)
        lines = p.stdout.decode().splitlines()
        self.assertEqual(lines, ["Info: Writing firmware image to I2C EEPROM", "0"], p)


if __name__ == "__main__":
    unittest.main()
