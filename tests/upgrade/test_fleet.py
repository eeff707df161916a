#!/usr/bin/env python3
"""The fleet run as camflash shows it: several cameras at once or in turns (--jobs), the wait
for each to come back (--wait), the version it comes back with (--expect-version, check), and
the history line of every write. Drives the built executable on simulated cameras, with the
harness of test_camflash.py. Run with `python3 test_fleet.py Fleet`.
"""
import hashlib
import json
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
from test_camflash import (CamflashCase, OK, FAILED, USAGE, NO_DEVICE,  # noqa: E402
                           NOT_BACK)


class Fleet(CamflashCase):
    backend = "sim"

    def test_several_cameras_when_one_does_not_come_back(self):
        # The wait lists the cameras again without the one that stays away: every camera must
        # still be reported under the index and node it had when the run began.
        listed = self.run_cli(["--json", "list"], cameras=3).json()["devices"]
        for args in (["--all"], ["-d", "0", "-d", "1"]):
            with self.subTest(args=args):
                result = self.run_cli(["--json", "flash", "--yes", "--wait=2"] + args +
                                      [self.good], cameras=3, sim="away=300;1:away=600000")
                self.assertExit(result, NOT_BACK)
                doc = result.json()
                self.assertEqual(doc["result"], "partial")
                results = doc["results"]
                self.assertEqual([r["index"] for r in results], list(range(len(results))))
                self.assertEqual([r["node"] for r in results],
                                 [d["node"] for d in listed[:len(results)]])
                waits = [r["wait"]["result"] for r in results]
                self.assertEqual(waits, ["back", "not back", "back"][:len(results)])
                self.assertEqual([r["result"] for r in results],
                                 ["success", "not-back", "success"][:len(results)])
                self.assertIn("did not come back within 2 s", results[1]["wait"]["message"])
                advice = ("written; the camera did not come back within %d s: check it before "
                          "trying again")
                self.assertEqual(results[1]["message"], advice % 2)
                human = self.run_cli(["flash", "--yes", "--wait=1"] + args + [self.good],
                                     cameras=3, sim="away=300;1:away=600000")
                self.assertExit(human, NOT_BACK)
                table = [l.split()[:2] for l in human.out.splitlines()[1:] if l[:1].isdigit()]
                self.assertEqual(table, [[str(i), d["node"]]
                                         for i, d in enumerate(listed[:len(results)])])
                # The terminal gives the same advice as the document.
                self.assertIn("camflash: sim:1: " + advice % 1, human.err.splitlines())
        # One camera: its line and its document's message alike.
        for args in (["--json"], []):
            with self.subTest(single=args):
                one = self.run_cli(args + ["flash", "--yes", "--wait=1", self.good],
                                   sim="away=600000")
                self.assertExit(one, NOT_BACK)
                self.assertIn("camflash: " + advice % 1, one.err.splitlines())
                if args:
                    self.assertEqual(one.json()["message"], advice % 1)

    def test_one_writer_per_camera_across_processes(self):
        # A state file shares the simulated cameras between processes, as a real camera is
        # shared: while one flash writes sim:0, a second flash of it is refused as busy before
        # it sends anything; the camera beside it is free.
        state = os.path.join(self.dir, "shared-%s.state" % self.id().rsplit(".", 1)[-1])
        sim = "cameras=2;delay=150;state=" + state
        first = subprocess.Popen(self.command(["--json", "flash", "--yes", "-d", "0", self.good]),
                                 env=dict(self.env, CAMFLASH_SIM=sim), stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            seen = b""
            while b"progress:" not in seen:
                line = first.stderr.readline()
                self.assertTrue(line, "the first flash ended before its first frame")
                seen += line
            second = self.run_cli(["--json", "-v", "flash", "--yes", "-d", "0", self.good],
                                  extra_env={"CAMFLASH_SIM": sim})
            self.assertExit(second, FAILED)
            self.assertEqual(self.sets(second), [])
            self.assertIn("the camera is busy", second.err)
            beside = self.run_cli(["--json", "flash", "--yes", "-d", "1", self.good],
                                  extra_env={"CAMFLASH_SIM": sim})
            self.assertExit(beside, OK)
            out, err = first.communicate(timeout=120)
        finally:
            if first.poll() is None:
                first.kill()
                first.communicate()
        self.assertEqual(first.returncode, OK, err)
        self.assertEqual(json.loads(out)["result"], "success")

    def test_expect_version(self):
        # (arguments, exit, result, written, message): the simulated camera runs V2.0.15 and
        # comes back with it.
        cases = [
            (["--expect-version", "V2.0.15"], OK, "current", False, "already runs V2.0.15"),
            (["--expect-version", "2.0.15.0", "--reinstall"], OK, "success", True, None),
            (["--expect-version", "2.0.16"], FAILED, "wrong-version", True,
             "came back with V2.0.15, expected V2.0.16"),
        ]
        for args, code, outcome, written, message in cases:
            with self.subTest(args=args):
                result = self.run_cli(["--json", "-v", "flash", "--yes", "--wait=20"] + args +
                                      [self.good], sim="away=300")
                self.assertExit(result, code)
                doc = result.json()
                self.assertEqual(doc["result"], outcome)
                self.assertEqual(bool(self.sets(result)), written)
                self.assertEqual(sorted(doc["before"]), ["af", "camera", "mcu", "usb"])
                self.assertEqual(doc["before"]["usb"], "2.0.15")
                if written:
                    self.assertEqual(doc["after"]["usb"], "2.0.15")
                    self.assertEqual(doc["after"]["camera"], doc["before"]["camera"])
                else:
                    self.assertNotIn("after", doc)
                if message:
                    self.assertIn(message, doc["message"])
        # Several cameras that all run it: nothing written, overall success.
        result = self.run_cli(["--json", "-v", "flash", "--yes", "--all", "--expect-version",
                               "2.0.15", self.good], cameras=2)
        self.assertExit(result, OK)
        doc = result.json()
        self.assertEqual((doc["result"], [r["result"] for r in doc["results"]]),
                         ("success", ["current", "current"]))
        self.assertEqual(self.sets(result), [])
        # The table shows nothing of a write that did not happen, and the summary does not count
        # a current camera as one that failed to be flashed.
        human = self.run_cli(["flash", "--yes", "--all", "--expect-version", "2.0.15",
                              self.good], cameras=2)
        self.assertExit(human, OK)
        rows = [l.split()[-4:] for l in human.out.splitlines() if re.match(r"\d+ +sim:", l)]
        self.assertEqual(rows, [["current", "-", "-", "-"]] * 2)
        self.assertIn("2 cameras already current, none written", human.out.splitlines())
        self.assertNotIn("flashed", human.out)
        mixed = self.run_cli(["flash", "--yes", "--all", "--wait=20", "--expect-version",
                              "2.0.15", self.good], cameras=2,
                             sim="away=300;1:usb=2.0.14;1:next-usb=2.0.15")
        self.assertExit(mixed, OK)
        rows = [l.split() for l in mixed.out.splitlines() if re.match(r"\d+ +sim:", l)]
        self.assertEqual([r[-4:-2] for r in rows], [["current", "-"], ["success", "1"]])
        self.assertEqual((rows[0][-2:], rows[1][-2] == "-"), (["-", "-"], False))
        self.assertIn("flashed 1 of 1 camera with the eeprom protocol; 1 already current",
                      mixed.out.splitlines())
        for bad in ("2.0", "2.0.x", "V", "1.2.3.4.5"):
            with self.subTest(bad=bad):
                self.assertExit(self.run_cli(["flash", "--yes", "--expect-version", bad,
                                              self.good]), USAGE)

    def test_jobs_take_turns(self):
        # --jobs 1 --wait: each camera is written only once the one before it is back.
        result = self.run_cli(["--json", "-v", "flash", "--yes", "--all", "--jobs", "1",
                               "--wait=20", self.good], cameras=3, sim="away=300")
        self.assertExit(result, OK)
        doc = result.json()
        self.assertEqual([(r["result"], r["wait"]["result"]) for r in doc["results"]],
                         [("success", "back")] * 3)
        lines = result.err.splitlines()

        def first(prefix):
            return next(i for i, l in enumerate(lines) if l.startswith(prefix))

        for i in (1, 2):
            self.assertGreater(first("sim:%d: request: main unit, selector 14, SET" % i),
                               first("sim:%d: the camera is back" % (i - 1)))
        # Without --wait a turn ends with the write: all written, in list order.
        turns = self.run_cli(["--json", "-v", "flash", "--yes", "-d", "2,0", "--jobs=1",
                              self.good], cameras=3)
        self.assertExit(turns, OK)
        lines = turns.err.splitlines()
        self.assertLess(first("sim:0: request: main unit, selector 14, SET"),
                        first("sim:2: request: main unit, selector 14, SET"))
        for bad in ("0", "-1", "x", ""):
            with self.subTest(jobs=bad):
                self.assertExit(self.run_cli(["flash", "--yes", "--all", "--jobs=" + bad,
                                              self.good], cameras=2), USAGE)

    def test_a_camera_in_use_is_not_written(self):
        # (arguments, camera 1's setting, exit, results, what stderr says): camera 1 is in a
        # call; camera 0 goes ahead whatever happens to it.
        cases = [
            ([], "1:in-use=1", FAILED, ["success", "in-use"], "--wait-idle=S waits for it"),
            (["--ignore-in-use"], "1:in-use=1", OK, ["success", "success"], None),
            (["--wait-idle=5"], "1:in-use=1500", OK, ["success", "success"],
             "in use by another program; waiting up to 5 s"),
            (["--wait-idle", "1"], "1:in-use=1", FAILED, ["success", "in-use"],
             "not written (it stayed in use)"),
        ]
        for args, sim, code, outcomes, said in cases:
            with self.subTest(args=args):
                state, env = self.history_env()
                result = self.run_cli(["--json", "flash", "--yes", "--all"] + args + [self.good],
                                      cameras=2, sim=sim, extra_env=env)
                self.assertExit(result, code)
                results = result.json()["results"]
                self.assertEqual([r["result"] for r in results], outcomes)
                self.assertEqual([r.get("inUse", False) for r in results], [False, True])
                if said:
                    self.assertIn(said, result.err)
                # A camera left alone is not recorded: nothing was written to it.
                with open(os.path.join(state, "CamFlashAgent", "history.jsonl"),
                          encoding="utf-8") as f:
                    recorded = [json.loads(l)["node"] for l in f]
                self.assertEqual(recorded, [r["node"] for r in results
                                            if r["result"] == "success"])
        single = self.run_cli(["flash", "--yes", self.good], sim="in-use=1")
        self.assertExit(single, FAILED)
        self.assertIn("sim:0: the camera is in use by another program", single.err)
        self.assertNotIn("flashed", single.out)
        for bad in ("--wait-idle=0", "--wait-idle=soon"):
            with self.subTest(option=bad):
                refused = self.run_cli(["flash", "--yes", bad, self.good])
                self.assertExit(refused, USAGE)
                self.assertIn("--wait-idle: ", refused.err)

    def test_every_write_is_recorded(self):
        state, env = self.history_env()
        log = os.path.join(state, "CamFlashAgent", "history.jsonl")
        sim = "away=300;1:serial=ROOM-7"
        result = self.run_cli(["--json", "flash", "--yes", "--all", "--wait=20", self.good],
                              cameras=2, sim=sim, extra_env=env)
        self.assertExit(result, OK)
        # A camera that already runs the version is not written, so not recorded.
        current = self.run_cli(["flash", "--yes", "-d", "0", "--expect-version", "2.0.15",
                                self.good], cameras=2, extra_env=env)
        self.assertExit(current, OK)
        refused = self.run_cli(["flash", "--yes", "-d", "1", "--protocol", "packet", self.good],
                               cameras=2, sim="refuse=main:9@5+", extra_env=env)
        self.assertExit(refused, FAILED)
        with open(log, encoding="utf-8") as f:
            entries = [json.loads(l) for l in f]
        with open(self.good, "rb") as f:
            image = f.read()
        self.assertEqual([(e["id"], e["result"], e["protocol"]) for e in entries],
                         [("sim-port-0", "success", "eeprom"), ("sim-port-1", "success", "eeprom"),
                          ("sim-port-1", "failure", "packet")])
        first = entries[0]
        self.assertEqual(list(first), ["time", "host", "program", "programVersion", "id",
                                       "node", "name", "before", "after", "file", "size",
                                       "sha256", "protocol", "result", "status", "seconds"])
        self.assertRegex(first["time"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        # The version the line records is the one camflash --version shows.
        self.assertEqual(self.run_cli(["--version"]).out, "camflash %s\n" % first["programVersion"])
        self.assertEqual((first["program"], first["node"], first["file"], first["size"],
                          first["sha256"], first["status"]),
                         ("camflash", "sim:0", os.path.basename(self.good), len(image),
                          hashlib.sha256(image).hexdigest(), 1))
        self.assertEqual((first["before"]["usb"], first["after"]["usb"]), ("2.0.15", "2.0.15"))
        self.assertEqual(entries[1]["serial"], "ROOM-7")
        self.assertNotIn("after", entries[2])
        self.assertNotEqual(entries[2]["status"], 1)

    def test_a_history_that_cannot_be_written_changes_no_outcome(self):
        blocked = os.path.join(self.dir, "not-a-folder")
        with open(blocked, "w") as f:
            f.write("x")
        linked_state, linked_env = self.history_env()
        os.makedirs(os.path.join(linked_state, "CamFlashAgent"))
        target = os.path.join(self.dir, "elsewhere.txt")
        with open(target, "w") as f:
            f.write("untouched\n")
        os.symlink(target, os.path.join(linked_state, "CamFlashAgent", "history.jsonl"))
        # (environment, CAMFLASH_SIM, exit): the history's failure leaves each exit alone.
        cases = [({"XDG_STATE_HOME": blocked}, "", OK),
                 ({"XDG_STATE_HOME": blocked}, "refuse=main:14", FAILED),
                 (linked_env, "", OK)]
        for env, sim, code in cases:
            with self.subTest(env=env, sim=sim):
                result = self.run_cli(["--json", "flash", "--yes", self.good], sim=sim,
                                      extra_env=env)
                self.assertExit(result, code)
                self.assertEqual(result.json()["result"], "success" if code == OK else "failure")
                self.assertRegex(result.err, r"(?m)^camflash: history: ")
        with open(target) as f:
            self.assertEqual(f.read(), "untouched\n")

    def test_check(self):
        # (arguments, CAMFLASH_SIM, exit, overall, per camera): cameras run V2.0.15; camera 1
        # answers nothing, or lacks the main unit.
        cases = [
            (["--expect-version", "V2.0.15"], "", OK, "current", ["current", "current"]),
            (["--expect-version", "2.0.15.0", "--all"], "", OK, "current", ["current", "current"]),
            (["--expect-version", "2.0.16"], "", FAILED, "outdated", ["outdated", "outdated"]),
            (["--expect-version", "2.0.15"], "1:refuse=main:*", FAILED, "outdated",
             ["current", "error"]),
            (["--expect-version", "2.0.15"], "1:refuse=*:*/0xA0F00001", OK, "current",
             ["current", "skipped"]),
            (["--expect-version", "2.0.15", "-d", "1"], "1:refuse=*:*/0xA0F00001", NO_DEVICE,
             None, None),
            (["--expect-version", "2.0.15", "-d", "7"], "", NO_DEVICE, None, None),
            (["-d", "0"], "", USAGE, None, None),
        ]
        for args, sim, code, overall, each in cases:
            with self.subTest(args=args, sim=sim):
                result = self.run_cli(["--json", "-v", "check"] + args, cameras=2, sim=sim)
                self.assertExit(result, code)
                self.assertEqual(self.sets(result), [])  # reads only
                if overall is None:
                    continue
                doc = result.json()
                self.assertEqual((doc["expected"], doc["result"]),
                                 (args[1].lstrip("V"), overall))
                self.assertEqual([r["result"] for r in doc["results"]], each)
                for r in doc["results"]:
                    if r["result"] in ("current", "outdated"):
                        self.assertEqual((r["usbVersion"], r["mcuVersion"]), ("2.0.15", "3.2.1"))


if __name__ == "__main__":
    unittest.main()
