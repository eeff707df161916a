#!/usr/bin/env python3
"""camflash recover and the recovery section of camflash list, driven as a user or a script
would, on simulated cameras that start in their ROM bootloader (CAMFLASH_SIM recovery=N).
Same environment as test_camflash.py."""
import json
import os
import signal
import subprocess
import tempfile
import time
import unittest

from test_camflash import (CamflashCase, fx3_image, OK, FAILED, USAGE, REJECTED, NO_DEVICE)

NOT_BACK = 5
STEPS = ["check", "load", "jump", "appear", "flash", "back"]


def rom_requests(result):
    """The -v trace of the bootloader: (direction, address, length, ok) per request."""
    out = []
    for line in result.err.splitlines():
        if line.startswith("bootloader request: "):
            _, direction, address, rest = line[len("bootloader request: "):].split(", ")
            length, outcome = rest.split(" bytes -> ")
            out.append((direction, int(address, 16), int(length), outcome == "success"))
    return out


class Recover(CamflashCase):
    backend = "sim"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # 10000 bytes in system RAM (chunks of 4096, 4096, 1808) and a section in I-TCM.
        cls.image = cls.write("recover.img", fx3_image(
            [(0x40000000, list(range(2500))), (0x00000100, [7, 8, 9])]))

    def recover(self, args, sim, cameras=2, **kw):
        return self.run_cli(["--json", "-v", "recover"] + args, cameras=cameras,
                            sim="away=50;" + sim, **kw)

    def test_full_road_from_recovery_to_a_written_eeprom(self):
        listed = self.run_cli(["--json", "list"], cameras=2, sim="recovery=1")
        self.assertExit(listed, OK)
        doc = listed.json()
        self.assertEqual([d["node"] for d in doc["devices"]], ["sim:0"],
                         "a camera in recovery is never listed among the cameras")
        self.assertEqual(doc["recovery"],
                         [{"id": "sim-port-1", "node": "sim-usb:1", "bus": 1, "address": 2,
                           "vendorId": "04b4", "productId": "00f3"}])
        human = self.run_cli(["list"], cameras=2, sim="recovery=1")
        self.assertIn("cameras in recovery", human.out)
        self.assertIn("sim-usb:1  sim-port-1", human.out)
        # Its own section, apart from the cameras, numbered for recover alone: its index 0 is
        # the device at sim-port-1, while flash's 0 is the camera sim:0.
        lines = human.out.splitlines()
        self.assertEqual(lines[0].split()[:2], ["0", "sim:0"])
        self.assertEqual(lines[1], "")
        self.assertRegex(lines[2], r"^cameras in recovery .*recover -d")
        self.assertEqual(lines[3].split(), ["0", "sim-usb:1", "sim-port-1", "04b4:00f3"])
        by_index = self.recover(["--yes", "--ram-only", "-d", "0", self.image], "recovery=1")
        self.assertExit(by_index, OK)
        self.assertEqual(by_index.json()["id"], "sim-port-1")

        state = {"XDG_STATE_HOME": tempfile.mkdtemp(dir=self.dir)}
        result = self.recover(["--yes", self.image], "recovery=1", extra_env=state)
        self.assertExit(result, OK)
        doc = result.json()
        self.assertEqual((doc["id"], doc["node"], doc["result"]),
                         ("sim-port-1", "sim-usb:1", "success"))
        self.assertEqual([s["step"] for s in doc["steps"]], STEPS)
        self.assertTrue(all(s["result"] == "success" for s in doc["steps"]), doc)
        self.assertEqual(doc["steps"][1]["bytes"], 10012)
        # The camera that came up is the one at the port, and flash wrote it and saw it back.
        self.assertEqual(doc["steps"][3]["node"], "sim:1")
        self.assertEqual(doc["flash"]["node"], "sim:1")
        self.assertEqual(doc["flash"]["result"], "success")
        self.assertEqual(doc["flash"]["wait"]["result"], "back")
        rom = rom_requests(result)
        writes = [(a, n) for d, a, n, ok in rom if d == "OUT" and n > 0]
        self.assertEqual(writes, [(0x40000000, 4096), (0x40001000, 4096), (0x40002000, 1808),
                                  (0x00000100, 12)])
        self.assertEqual(len([r for r in rom if r[0] == "IN"]), 4, "every chunk is read back")
        self.assertEqual(rom[-1][:3], ("OUT", 0x40000000, 0), "the jump comes last")
        self.assertTrue(self.sets(result), "the EEPROM write went through the main unit")
        # The EEPROM write is in the history as flash's writes are, under the port's id.
        history = self.run_cli(["--json", "history"], extra_env=state).json()["entries"]
        self.assertEqual([(e["id"], e["result"], e["file"]) for e in history],
                         [("sim-port-1", "success", "recover.img")])

    def test_one_question_on_a_terminal_covers_the_whole_road(self):
        # The question names the EEPROM write: flash's own question is not asked again.
        result = self.run_on_terminal(["recover", self.image], answer="y",
                                      sim="cameras=1;away=50;recovery=0")
        self.assertExit(result, OK)
        self.assertEqual(result.err.count("[y/N]"), 1, result.err)
        self.assertIn("write it into its EEPROM?", result.err)
        self.assertIn("the camera is back as sim:0", result.out)

    def test_ram_only_leaves_the_eeprom_alone(self):
        result = self.recover(["--yes", "--ram-only", self.image], "recovery=0", cameras=1)
        self.assertExit(result, OK)
        doc = result.json()
        self.assertEqual([s["step"] for s in doc["steps"]], STEPS[:4])
        self.assertNotIn("flash", doc)
        self.assertEqual(self.sets(result), [])
        self.assertIn("camflash flash -d sim:0", result.err)

    def test_choice_of_the_device(self):
        cases = [
            # args, exit code, the port recovered
            ([], USAGE, None),                 # two in recovery: -d is needed
            (["-d", "1"], OK, "sim-port-2"),   # index in the recovery list
            (["-d", "sim-usb:2"], OK, "sim-port-2"),
            (["-d", "sim-port-0"], OK, "sim-port-0"),
            (["-d", "2"], NO_DEVICE, None),
            (["-d", "sim:1"], NO_DEVICE, None),  # a working camera is not in recovery
            (["-d", "0"], OK, "sim-port-0"),
            (["-d", "sim-usb:0"], OK, "sim-port-0"),
            (["-d", "sim-port-2"], OK, "sim-port-2"),
            # The serial number is the firmware's: a simulated ROM reports none, so it names
            # no device in recovery (and the working camera that has it is not one).
            (["-d", "serial:ROOM-7"], NO_DEVICE, None),
            (["-d", "serial:"], NO_DEVICE, None),
        ]
        for args, code, port in cases:
            with self.subTest(args=args):
                result = self.recover(["--yes", "--ram-only"] + args + [self.image],
                                      "recovery=0;recovery=2;0:serial=ROOM-7;1:serial=ROOM-7",
                                      cameras=3)
                self.assertExit(result, code)
                if port:
                    self.assertEqual(result.json()["id"], port)
                else:
                    self.assertEqual(rom_requests(result), [], "nothing may be sent")
                    self.assertJsonError(result, code)
        none = self.recover(["--yes", self.image], "", cameras=1)
        self.assertJsonError(none, NO_DEVICE)
        self.assertIn("no camera in recovery", none.err)

    def test_nothing_is_sent_without_yes_or_with_a_bad_image(self):
        asked = self.recover([self.image], "recovery=0", cameras=1)
        self.assertJsonError(asked, USAGE)
        self.assertIn("--yes", asked.err)
        self.assertEqual(rom_requests(asked), [])
        bad = [
            ("outside RAM", fx3_image([(0x20000000, [1, 2])]), "inside the FX3's RAM"),
            ("overlapping", fx3_image([(0x40000000, [1, 2]), (0x40000004, [3])]), "overlap"),
            ("entry in D-TCM", fx3_image([(0x10000000, [1])], entry=0x10000000), "entry point"),
            ("checksum", fx3_image([(0x40000000, [1])], checksum=5), "checksum"),
            ("trailing", fx3_image([(0x40000000, [1])]) + b"\0\0\0\0", "follow the checksum"),
        ]
        for name, data, text in bad:
            with self.subTest(name=name):
                result = self.recover(["--yes", self.write(name + ".img", data)], "recovery=0",
                                      cameras=1)
                self.assertExit(result, REJECTED)
                self.assertIn(text, result.err)
                self.assertEqual(rom_requests(result), [])
                doc = result.json()
                self.assertEqual(doc["steps"][0]["step"], "check")
                self.assertEqual(doc["steps"][0]["result"], "failure")

    def test_load_failures_stop_before_the_jump(self):
        cases = [
            # settings of camera 0, text; requests count write, read-back, write, ...
            ("0:fail=2;0:fail=3", "refused twice"),
            ("0:fail=3;0:fail=5/0x80070057", "refused twice"),
            ("0:unplug-after=3", "went away"),
        ]
        for sim, text in cases:
            with self.subTest(sim=sim):
                result = self.recover(["--yes", self.image], "recovery=0;" + sim, cameras=1)
                self.assertExit(result, FAILED)
                self.assertIn(text, result.err)
                self.assertIn("still in recovery", result.err)
                rom = rom_requests(result)
                self.assertFalse(any(d == "OUT" and n == 0 for d, a, n, ok in rom),
                                 "no jump after a failed load")
                doc = result.json()
                self.assertEqual([s["step"] for s in doc["steps"]], ["check", "load"])
                self.assertEqual(self.sets(result), [])
        retried = self.recover(["--yes", "--ram-only", self.image], "recovery=0;0:fail=2",
                               cameras=1)
        self.assertExit(retried, OK)
        self.assertEqual(retried.json()["steps"][1]["retries"], 1)

    def test_a_camera_that_does_not_come_up_is_not_written(self):
        never = self.write("unloaded-entry.img",
                           fx3_image([(0x40000000, [1, 2, 3])], entry=0x40070000))
        result = self.recover(["--yes", "--wait=1", never], "recovery=0", cameras=1)
        self.assertExit(result, NOT_BACK)
        self.assertEqual(result.json()["steps"][-1]["step"], "appear")
        # A camera at the port without the main extension unit is named, never written.
        no_unit = self.recover(["--yes", "--wait=1", self.image],
                               "recovery=0;0:refuse=main:*/0xA0F00001", cameras=1)
        self.assertExit(no_unit, NOT_BACK)
        self.assertIn("no main extension unit", no_unit.err)
        self.assertEqual(self.sets(no_unit), [])

    def test_two_runs_at_one_port_never_interleave(self):
        # Two runs on one bootloader (a state file shares the simulated camera between the
        # processes): the second is refused as busy before it sends anything, whichever image
        # it carries; a run at another port is not held up.
        other = self.write("other.img", fx3_image([(0x40000000, [0x5A5A5A5A] * 3000)]))
        state = os.path.join(tempfile.mkdtemp(dir=self.dir), "sim.state")
        sim = "cameras=2;recovery=0;recovery=1;away=2000;delay=20;state=" + state
        env = dict(self.env, CAMFLASH_SIM=sim)
        first = subprocess.Popen(
            self.command(["--json", "-v", "recover", "--yes", "-d", "sim-port-1", self.image]),
            env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            # Once the first run has sent its first chunk it holds the port.
            seen = b""
            while b"bootloader request" not in seen:
                line = first.stderr.readline()
                self.assertTrue(line, "the first run ended before its load")
                seen += line
            for args in (["-d", "sim-port-1", other], ["-d", "1", self.image]):
                with self.subTest(args=args):
                    second = self.recover(["--yes"] + args, "", cameras=2, extra_env={
                        "CAMFLASH_SIM": sim})
                    self.assertExit(second, FAILED)
                    self.assertEqual(rom_requests(second), [], "nothing may be sent")
                    self.assertIn("busy", second.json()["message"])
                    self.assertIn("nothing was sent", second.err)
            elsewhere = self.recover(["--yes", "--ram-only", "-d", "sim-port-0", other], "",
                                     extra_env={"CAMFLASH_SIM": sim})
            self.assertExit(elsewhere, OK)
            out, err = first.communicate(timeout=60)
        finally:
            if first.poll() is None:
                first.kill()
                first.communicate()
        self.assertEqual(first.returncode, OK, err)
        doc = json.loads(out)
        self.assertEqual((doc["id"], doc["result"]), ("sim-port-1", "success"))

    def test_an_interrupt_stops_the_load_cleanly(self):
        env = dict(self.env, CAMFLASH_SIM="cameras=1;recovery=0;delay=100")
        p = subprocess.Popen(self.command(["--json", "recover", "--yes", self.image]), env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        time.sleep(0.5)
        p.send_signal(signal.SIGINT)
        out, err = p.communicate(timeout=30)
        self.assertEqual(p.returncode, 128 + signal.SIGINT, err)
        self.assertIn(b"still in recovery", err)
        self.assertIn(b'"step":"load","result":"failure"', out)


if __name__ == "__main__":
    unittest.main()
