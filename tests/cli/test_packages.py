#!/usr/bin/env python3
"""flash and recover of firmware packages, driven as an admin would, on simulated cameras of
two models: which cameras a package is for, its release against each camera's version, the
trust policy of $CAMFLASH_TRUSTED_KEYS, the history line of each write. Packages are made with
package_probe ($PACKAGE_PROBE, the library's own pack), otherwise the environment of
test_camflash.py. Run with `python3 test_packages.py Packages`.
"""
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import uuid

from test_camflash import (CamflashCase, EMULATOR, OK, FAILED, USAGE, REJECTED, NO_DEVICE)

PROBE = os.environ.get("PACKAGE_PROBE", "package_probe")
MODEL, OTHER = "1209:0001", "1209:0002"
RELEASE = "2.0.16"
POLICY = "this computer accepts only firmware packages signed by a key in "


class Packages(CamflashCase):
    backend = "sim"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.keys = cls.keygen("keys")
        cls.stranger = cls.keygen("stranger")
        # The folder a machine with the policy on holds: the public key alone.
        cls.trusted = os.path.join(cls.dir, "trusted")
        os.mkdir(cls.trusted, 0o700)
        shutil.copy(os.path.join(cls.keys, "public.ed25519"), cls.trusted)
        cls.no_keys = os.path.join(cls.dir, "no-keys")
        os.mkdir(cls.no_keys, 0o700)
        cls.env["CAMFLASH_TRUSTED_KEYS"] = cls.no_keys
        cls.pkg = cls.pack("fw.cab", RELEASE, MODEL)
        cls.signed = cls.pack("signed.cab", RELEASE, MODEL, cls.keys)

    @classmethod
    def probe(cls, args, makes):
        p = subprocess.run(EMULATOR + [PROBE] + args, capture_output=True, cwd=cls.dir)
        assert p.returncode == 0 and all(os.path.exists(m) for m in makes), \
            (args, p.returncode, p.stdout, p.stderr)

    @classmethod
    def keygen(cls, name):
        folder = os.path.join(cls.dir, name)
        cls.probe(["keygen", folder], [os.path.join(folder, "public.ed25519"),
                                       os.path.join(folder, "secret.ed25519")])
        return folder

    @classmethod
    def pack(cls, name, version, models, signer=None, requires=None):
        path = os.path.join(cls.dir, name)
        args = ["pack", cls.good, path, version, models]
        if signer:
            args.append(os.path.join(signer, "secret.ed25519"))
        if requires:
            args += ["--requires", requires]
        cls.probe(args, [path])
        return path

    def flash(self, args, sim="", cameras=1, keys=None, state=None):
        env = {"CAMFLASH_TRUSTED_KEYS": keys or self.no_keys}
        if state:
            env.update(self.state_env(state))
        return self.run_cli(["--json", "-v", "flash", "--yes", "--wait=20"] + args,
                            cameras=cameras, sim="away=100;" + sim, extra_env=env)

    @staticmethod
    def written(result):
        """The nodes that got a SET request, from the -v trace (a single camera: "")."""
        nodes = set()
        for line in result.err.splitlines():
            m = re.match(r"^(?:(\S+): )?request: .*, SET, ", line)
            if m:
                nodes.add(m.group(1) or "")
        return nodes

    @staticmethod
    def state_env(state):
        """A history of its own (on Linux; under Wine the prefix's is shared)."""
        return {"XDG_STATE_HOME": state}

    def history(self, state):
        result = self.run_cli(["--json", "history"], extra_env=self.state_env(state))
        self.assertExit(result, OK)
        return result.json()["entries"]

    def test_two_models_in_one_room(self):
        state = tempfile.mkdtemp(dir=self.dir)
        room = "next-usb=%s;1:usb-id=%s" % (RELEASE, OTHER)
        # A name of its own: under Wine every run shares the prefix's history.
        name = "room-%s.cab" % uuid.uuid4().hex[:8]
        pkg = self.pack(name, RELEASE, MODEL)
        result = self.flash(["--all", pkg], room, cameras=2, state=state)
        self.assertExit(result, OK)
        doc = result.json()
        self.assertEqual(doc["result"], "success")
        self.assertEqual(doc["package"], {"file": name, "release": RELEASE,
                                          "manifestId": "camflash.usb-1209-0001.firmware"})
        ours, other = doc["results"]
        self.assertEqual((ours["result"], ours["after"]["usb"]), ("success", RELEASE))
        self.assertNotIn("reason", ours)
        self.assertEqual((other["result"], other["reason"]),
                         ("skipped", "firmware for another model"))
        self.assertNotIn("before", other, "a camera of another model is not even opened")
        self.assertEqual(self.written(result), {"sim:0"})
        # Only the write is recorded, with the package it came from and the payload's name.
        lines = [l for l in self.history(state) if l.get("package") == name]
        self.assertEqual([(l["node"], l["file"], l["release"]) for l in lines],
                         [("sim:0", "firmware.img", RELEASE)])
        self.assertNotIn("signedBy", lines[0])
        # The table and the line before it say the same to a person.
        human = self.run_cli(["flash", "--yes", "--all", pkg], cameras=2,
                             sim="away=100;" + room)
        self.assertExit(human, OK)
        rows = [l.split() for l in human.out.splitlines() if l[:1].isdigit()]
        self.assertEqual([(r[1], r[-4]) for r in rows], [("sim:0", "success"),
                                                         ("sim:1", "skipped")])
        self.assertIn("firmware for another model (1209:0002); skipped", human.err)
        self.assertIn("; 1 camera of another model skipped", human.out)

        # No chosen camera of the package's model (or none whose model is known): exit 4,
        # nothing sent to any.
        for args, cameras, ids, said in (
                (["-d", "1"], 2, OTHER, "firmware for another model"),
                (["--all"], 1, OTHER, "firmware for another model"),
                (["--all"], 2, "0000:0000", "its model cannot be matched")):
            with self.subTest(args=args, ids=ids):
                none = self.flash(args + [self.pkg], "usb-id=" + ids, cameras=cameras)
                self.assertJsonError(none, NO_DEVICE)
                self.assertIn("of a model this package is for", none.json()["error"]["message"])
                self.assertIn(said, none.err)
                self.assertEqual(self.written(none), set())

    def test_release_against_each_cameras_version(self):
        requiring = self.pack("requires.cab", RELEASE, MODEL, requires="2.0.15")
        # (package, camera's settings, arguments, exit, result, written, reason)
        cases = [
            (self.pkg, "next-usb=2.0.16", [], OK, "success", True, None),
            (self.pkg, "usb=2.0.16", [], OK, "current", False,
             "it already runs the package's release"),
            (self.pkg, "usb=2.0.16", ["--reinstall"], OK, "success", True, None),
            (self.pkg, "usb=2.0.17", [], OK, "newer", False, "newer version"),
            (self.pkg, "usb=2.0.17;next-usb=2.0.16", ["--allow-older"], OK, "success", True,
             None),
            # Written, but it came back with another version than the release.
            (self.pkg, "usb=2.0.17", ["--allow-older"], FAILED, "wrong-version", True, None),
            (requiring, "usb=2.0.15;next-usb=2.0.16", [], OK, "success", True, None),
            (requiring, "usb=2.0.14", [], FAILED, "unmet-requirement", False,
             "does not meet the package's requirement"),
            (self.pkg, "next-usb=2.0.16", ["--expect-version", "V2.0.16"], OK, "success", True,
             None),
        ]
        for pkg, sim, args, code, outcome, written, reason in cases:
            with self.subTest(pkg=os.path.basename(pkg), sim=sim, args=args):
                result = self.flash(args + [pkg], sim)
                self.assertExit(result, code)
                doc = result.json()
                self.assertEqual(doc["result"], outcome)
                self.assertEqual(bool(self.written(result)), written)
                self.assertEqual(doc["package"]["release"], RELEASE)
                if reason:
                    self.assertIn(reason, doc["reason"])
                    self.assertTrue(doc["message"])
                else:
                    self.assertNotIn("reason", doc)
        # Several cameras: the newer one counts as done, the one below the requirement does not.
        room = self.flash(["--all", requiring], "next-usb=2.0.16;1:usb=2.0.17;2:usb=2.0.14",
                          cameras=3)
        self.assertExit(room, FAILED)
        self.assertEqual([r["result"] for r in room.json()["results"]],
                         ["success", "newer", "unmet-requirement"])
        self.assertEqual(room.json()["result"], "partial")

        # Another expected version than the release is a usage error before any camera.
        other = self.flash(["--expect-version", "2.0.17", self.pkg])
        self.assertJsonError(other, USAGE)
        self.assertIn("2.0.16", other.json()["error"]["message"])
        self.assertEqual(self.requests(other), [])

    def test_trust_policy(self):
        strangers = self.pack("stranger.cab", RELEASE, MODEL, self.stranger)
        raw = self.good
        # (file, keys folder, exit, what the refusal says)
        cases = [
            (self.signed, self.trusted, OK, None),
            (self.pkg, self.trusted, REJECTED, "carries no signature|not signed|no signature"),
            (strangers, self.trusted, REJECTED, "key"),
            (raw, self.trusted, REJECTED, "a raw boot image carries no signature"),
            # Without keys signatures cannot be judged: all of these are written.
            (self.signed, self.no_keys, OK, None),
            (strangers, self.no_keys, OK, None),
            (self.pkg, self.no_keys, OK, None),
            (raw, self.no_keys, OK, None),
        ]
        for path, keys, code, refusal in cases:
            with self.subTest(file=os.path.basename(path), keys=os.path.basename(keys)):
                state = tempfile.mkdtemp(dir=self.dir)
                result = self.flash([path], "next-usb=2.0.16", keys=keys, state=state)
                self.assertExit(result, code)
                if code != OK:
                    message = result.json()["error"]["message"]
                    self.assertIn(POLICY + keys, message)
                    self.assertRegex(message, refusal)
                    self.assertEqual(self.requests(result), [], "nothing is sent")
                    self.assertEqual(self.history(state), [])
                    continue
                doc = result.json()
                self.assertEqual(doc["result"], "success")
                signed = path == self.signed and keys == self.trusted
                line = self.history(state)[-1]
                if path == raw:
                    self.assertNotIn("package", doc)
                    self.assertNotIn("package", line)
                elif signed:
                    self.assertEqual(doc["package"]["signedBy"], "public.ed25519")
                    self.assertEqual(line["signedBy"], "public.ed25519")
                    self.assertEqual(line["manifestId"], "camflash.usb-1209-0001.firmware")
                else:
                    self.assertNotIn("signedBy", doc["package"])
                    self.assertNotIn("signedBy", line)
        # The history as a person reads it names the package and the key.
        state = tempfile.mkdtemp(dir=self.dir)
        self.assertExit(self.flash([self.signed], "next-usb=2.0.16", keys=self.trusted,
                                   state=state), OK)
        shown = self.run_cli(["history"], extra_env=self.state_env(state))
        self.assertIn("(signed.cab, release 2.0.16, signed by public.ed25519)", shown.out)

        # A key that is not 32 bytes is itself refused, named, before the file is judged.
        bad = os.path.join(self.dir, "bad-keys")
        os.mkdir(bad, 0o700)
        with open(os.path.join(bad, "short.ed25519"), "wb") as f:
            f.write(b"\0" * 31)
        refused = self.flash([self.signed], keys=bad)
        self.assertJsonError(refused, USAGE)
        self.assertIn("short.ed25519", refused.json()["error"]["message"])

    def test_tampered_or_broken_package_is_refused_before_any_camera(self):
        with open(self.signed, "rb") as f:
            data = f.read()
        with open(self.good, "rb") as f:
            image = f.read()
        at = data.find(image[64:96])
        self.assertGreater(at, 0, "a stored cabinet holds the payload as it is")
        tampered = bytearray(data)
        tampered[at] ^= 0x01
        # (bytes, keys): the cabinet's own checksum or the package's SHA-256 catches the byte.
        cases = [
            (bytes(tampered), self.no_keys),
            (bytes(tampered), self.trusted),
            (data[:len(data) // 2], self.no_keys),
        ]
        for blob, keys in cases:
            with self.subTest(size=len(blob), keys=os.path.basename(keys)):
                path = self.write("bad.cab", blob)
                result = self.flash([path], keys=keys)
                self.assertJsonError(result, REJECTED)
                self.assertRegex(result.json()["error"]["message"],
                                 r"^image rejected: .*bad\.cab: .*(damaged|SHA-256|cabinet)")
                self.assertEqual(self.requests(result), [], "nothing is sent")

    def test_recover_with_a_package(self):
        state = tempfile.mkdtemp(dir=self.dir)
        env = dict(self.state_env(state), CAMFLASH_TRUSTED_KEYS=self.trusted)
        sim = "away=50;recovery=0;next-usb=2.0.16"
        result = self.run_cli(["--json", "recover", "--yes", self.signed], sim=sim,
                              extra_env=env)
        self.assertExit(result, OK)
        doc = result.json()
        self.assertEqual(doc["package"]["signedBy"], "public.ed25519")
        # The payload is what is checked and loaded, not the cabinet: as the raw image is.
        raw = self.run_cli(["--json", "recover", "--yes", "--ram-only", self.good], sim=sim)
        self.assertExit(raw, OK)
        self.assertEqual(doc["steps"][:2], raw.json()["steps"][:2])
        # The camera in RAM already runs the release: its EEPROM is written all the same.
        self.assertEqual((doc["flash"]["result"], doc["flash"]["after"]["usb"]),
                         ("success", RELEASE))
        line = self.history(state)[-1]
        self.assertEqual((line["package"], line["signedBy"]), ("signed.cab", "public.ed25519"))
        # The same policy: a raw image or an unsigned package is refused before the load.
        for path in (self.good, self.pkg):
            with self.subTest(file=os.path.basename(path)):
                refused = self.run_cli(["--json", "-v", "recover", "--yes", path], sim=sim,
                                       extra_env=env)
                self.assertJsonError(refused, REJECTED)
                self.assertIn(POLICY + self.trusted, refused.json()["error"]["message"])
                self.assertNotIn("bootloader request", refused.err)
        # Once up from RAM the camera's model is known: another model's EEPROM is not written.
        other = self.run_cli(["--json", "recover", "--yes", self.pkg],
                             sim=sim + ";usb-id=" + OTHER)
        self.assertExit(other, NO_DEVICE)


class WinePackages(Packages):
    """camflash.exe under Wine: the cases that need no recovery device or POSIX key modes."""
    test_trust_policy = None
    test_recover_with_a_package = None


if __name__ == "__main__":
    unittest.main()
