#!/usr/bin/env python3
"""camflash pack, keygen and inspect of firmware packages, as an admin drives them: against
Debian's gcab and jcat-tool (PackInspectPeers), on their own (PackInspect), and camflash.exe
under Wine (WinePackInspect). Environment as test_camflash.py: CAMFLASH, CAMFLASH_EMULATOR."""
import gzip
import hashlib
import json
import os
import shutil
import stat
import sys
import tempfile
import unittest
import uuid

from test_camflash import EMULATOR, OK, REJECTED, USAGE, CamflashCase, fx3_image

# The peers' helpers (a tool's run, a manifest as the ecosystem writes one) are the package
# library's tests'.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "package"))
from test_package_peers import manifest, run  # noqa: E402

SIM_MODEL = "1209:0001"  # the simulated camera's default usb-id
OTHER_MODEL = "046d:0825"


def model_guid(model):
    """The ecosystem's GUID of USB\\VID_VVVV&PID_PPPP: a name-based (SHA-1) UUID in the DNS
    namespace; tests/package checks the library's against libfwupd itself."""
    vid, pid = model.upper().split(":")
    return str(uuid.uuid5(uuid.NAMESPACE_DNS, f"USB\\VID_{vid}&PID_{pid}"))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


class PackageCase(CamflashCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # No trusted keys unless a test installs some: a missing folder holds none, whatever
        # this machine has in its own folder.
        cls.env["CAMFLASH_TRUSTED_KEYS"] = os.path.join(cls.dir, "no-keys")

    def setUp(self):
        self.work = tempfile.mkdtemp(dir=self.dir)
        self.image = os.path.join(self.work, "fw.img")
        with open(self.image, "wb") as f:
            f.write(fx3_image([(0x40000000, list(range(1, 3000))), (0x40010000, [7] * 500)]))

    def keys_folder(self, *public_keys):
        """A trusted-keys folder holding the given public key files, writable by its owner
        only."""
        folder = tempfile.mkdtemp(dir=self.work)
        os.chmod(folder, 0o755)
        for i, key in enumerate(public_keys):
            target = os.path.join(folder, f"key{i}.ed25519")
            shutil.copy(key, target)
            os.chmod(target, 0o644)
        return folder

    def camflash(self, args, keys=None, **kwargs):
        extra = dict(kwargs.pop("extra_env", {}))
        if keys is not None:
            extra["CAMFLASH_TRUSTED_KEYS"] = keys
        return self.run_cli(args, extra_env=extra, **kwargs)

    def keygen(self, name="keys"):
        folder = os.path.join(self.work, name)
        result = self.camflash(["--json", "keygen", "-o", folder])
        self.assertExit(result, OK)
        self.assertEqual(result.json(), {"secretKey": os.path.join(folder, "secret.ed25519"),
                                         "publicKey": os.path.join(folder, "public.ed25519")})
        return folder

    def pack(self, out, *extra, model=SIM_MODEL, version="2.0.17"):
        return self.camflash(["--json", "pack", self.image, "--version", version, "--model", model,
                              *extra, "-o", out])

    def inspect(self, cab, keys=None, **kwargs):
        result = self.camflash(["--json", "inspect", cab], keys=keys, **kwargs)
        return result, result.json()


class PackAndInspect:
    """What pack, keygen and inspect do on any platform."""

    def test_keygen_pack_sign_inspect_round_trip(self):
        keys = self.keygen()
        for name in ("secret.ed25519", "public.ed25519"):
            self.assertEqual(os.path.getsize(os.path.join(keys, name)), 32)
        secret = os.path.join(keys, "secret.ed25519")
        cab = os.path.join(self.work, "fw.cab")
        made = self.pack(cab, "--model", OTHER_MODEL, "--requires", "2.0.1", "--name", "Room cam",
                         "--description", "Sharper focus", "--sign", secret)
        self.assertExit(made, OK)
        self.assertEqual(made.json()["release"], "2.0.17")
        self.assertTrue(made.json()["signed"])
        self.assertEqual(made.json()["bytes"], os.path.getsize(cab))

        # Trusted: accepted, signed by that key file, the simulated camera's model named.
        trusted = self.keys_folder(os.path.join(keys, "public.ed25519"))
        result, doc = self.inspect(cab, keys=trusted)
        self.assertExit(result, OK)
        p = doc["package"]
        self.assertEqual((p["accepted"], p["signedBy"], p["reasons"]), (True, "key0.ed25519", []))
        self.assertEqual([f["name"] for f in p["files"]],
                         ["firmware.img", "firmware.metainfo.xml", "firmware.jcat"])
        self.assertEqual(p["files"][0]["size"], os.path.getsize(self.image))
        self.assertEqual((p["manifestId"], p["name"], p["release"], p["requires"],
                          p["description"]),
                         ("camflash.usb-1209-0001.firmware", "Room cam", "2.0.17", "2.0.1",
                          "Sharper focus"))
        self.assertEqual(p["guids"], [{"guid": model_guid(SIM_MODEL), "cameras": [SIM_MODEL]},
                                      {"guid": model_guid(OTHER_MODEL), "cameras": []}])
        self.assertTrue(p["checksum"]["ok"] and p["checksum"]["manifest"])
        self.assertEqual(len(p["checksum"]["catalog"]), 2)
        self.assertEqual(p["signatures"],
                         [{"file": "firmware.img", "state": "trusted", "keyFile": "key0.ed25519"},
                          {"file": "firmware.metainfo.xml", "state": "trusted",
                           "keyFile": "key0.ed25519"}])
        # Today's report of the payload stands beside the package.
        self.assertTrue(doc["valid"])
        self.assertEqual(doc["length"], os.path.getsize(self.image))
        human = self.camflash(["inspect", cab], keys=trusted)
        self.assertExit(human, OK)
        self.assertIn(f"{model_guid(SIM_MODEL)}  {SIM_MODEL}", human.out)
        self.assertIn("firmware.img: valid, by the trusted key key0.ed25519", human.out)
        self.assertIn("accepted: flash on this computer would write it (signed by key0.ed25519)",
                      human.out)

        # What inspect accepts, flash writes under the same keys and the camera comes back
        # with the release.
        flashed = self.camflash(["--json", "flash", "--yes", "--wait=20", cab], keys=trusted,
                                sim="away=100;next-usb=2.0.17")
        self.assertExit(flashed, OK)
        self.assertEqual(flashed.json()["package"]["signedBy"], "key0.ed25519")
        self.assertEqual((flashed.json()["result"], flashed.json()["after"]["usb"]),
                         ("success", "2.0.17"))

        # Without keys: accepted, the signatures not judged; with only another key: refused.
        result, doc = self.inspect(cab)
        self.assertExit(result, OK)
        self.assertEqual({s["state"] for s in doc["package"]["signatures"]}, {"unjudged"})
        self.assertIsNone(doc["package"]["signedBy"])
        other = self.keygen("other")
        elsewhere = self.keys_folder(os.path.join(other, "public.ed25519"))
        result, doc = self.inspect(cab, keys=elsewhere)
        self.assertExit(result, REJECTED)
        self.assertFalse(doc["package"]["accepted"])
        self.assertEqual({s["state"] for s in doc["package"]["signatures"]}, {"untrusted"})
        headline = "this computer accepts only firmware packages signed by a key in "
        self.assertIn(headline + elsewhere, doc["package"]["reasons"])
        self.assertEqual(doc["error"]["code"], REJECTED)
        self.assertIn(elsewhere, result.err)

        # keygen again into the same folder: refused, nothing touched.
        before = {n: read(os.path.join(keys, n)) for n in os.listdir(keys)}
        again = self.camflash(["keygen", "-o", keys])
        self.assertExit(again, USAGE)
        self.assertIn("already exists", again.err)
        self.assertEqual({n: read(os.path.join(keys, n)) for n in os.listdir(keys)},
                         before)

    def test_unsigned_packages_and_raw_images_under_the_policy(self):
        cab = os.path.join(self.work, "plain.cab")
        self.assertExit(self.pack(cab), OK)
        result, doc = self.inspect(cab)
        self.assertExit(result, OK)
        self.assertEqual(doc["package"]["signatures"], [])
        trusted = self.keys_folder(os.path.join(self.keygen(), "public.ed25519"))
        result, doc = self.inspect(cab, keys=trusted)
        self.assertExit(result, REJECTED)
        self.assertIn("firmware.img is not signed", doc["package"]["reasons"])
        self.assertIn("firmware.metainfo.xml is not signed", doc["package"]["reasons"])
        # A sound raw image: accepted without keys, refused with them, naming the folder.
        self.assertExit(self.camflash(["inspect", self.image]), OK)
        raw = self.camflash(["--json", "inspect", self.image], keys=trusted)
        self.assertExit(raw, REJECTED)
        self.assertTrue(raw.json()["valid"])
        self.assertIn(f"signed by a key in {trusted}", raw.json()["error"]["message"])
        self.assertIn("a raw boot image carries no signature", raw.json()["error"]["message"])

    def test_pack_refusals(self):
        out = os.path.join(self.work, "x.cab")
        bad_image = os.path.join(self.work, "bad.img")
        with open(self.image, "rb") as f:
            good = f.read()
        with open(bad_image, "wb") as f:
            f.write(good[:-4] + b"\0\0\0\0")  # a wrong checksum
        short_key = os.path.join(self.work, "short.ed25519")
        with open(short_key, "wb") as f:
            f.write(b"\1" * 31)
        cases = [
            ("bad version", ["--version", "2.0", "--model", SIM_MODEL], USAGE,
             "'2.0' is not a release version"),
            ("bad model", ["--version", "2.0.1", "--model", "1209:1"], USAGE, "is not a USB id"),
            ("no model", ["--version", "2.0.1"], USAGE, "pack needs --model"),
            ("bad requirement", ["--version", "2.0.1", "--model", SIM_MODEL, "--requires", "new"],
             USAGE, "--requires: 'new' is not a release version"),
            ("short secret key", ["--version", "2.0.1", "--model", SIM_MODEL, "--sign", short_key],
             USAGE, "is not exactly 32 bytes"),
            ("missing secret key", ["--version", "2.0.1", "--model", SIM_MODEL, "--sign",
                                    os.path.join(self.work, "none.ed25519")], USAGE,
             "cannot read the secret key"),
        ]
        for what, args, code, says in cases:
            with self.subTest(what):
                result = self.camflash(["--json", "pack", self.image, *args, "-o", out])
                self.assertJsonError(result, code)
                self.assertIn(says, result.json()["error"]["message"])
                self.assertFalse(os.path.exists(out))
        for what, image, says in [("bad image", bad_image, "does not match"),
                                  ("missing image", os.path.join(self.work, "none.img"),
                                   "cannot read")]:
            with self.subTest(what):
                result = self.camflash(["--json", "pack", image, "--version", "2.0.1", "--model",
                                        SIM_MODEL, "-o", out])
                self.assertJsonError(result, REJECTED)
                self.assertIn(says, result.json()["error"]["message"])
                self.assertFalse(os.path.exists(out))
        # An existing package is replaced whole; a folder is refused.
        with open(out, "wb") as f:
            f.write(b"old" * 100000)
        self.assertExit(self.pack(out), OK)
        self.assertExit(self.inspect(out)[0], OK)
        self.assertJsonError(self.pack(self.work), USAGE)

    def test_broken_package_and_no_backend(self):
        cab = os.path.join(self.work, "fw.cab")
        self.assertExit(self.pack(cab, model=OTHER_MODEL), OK)
        # No backend to list cameras with: the package is inspected all the same.
        result, doc = self.inspect(cab, sim="frobnicate=1")
        self.assertExit(result, OK)
        self.assertEqual(doc["package"]["guids"], [{"guid": model_guid(OTHER_MODEL),
                                                    "cameras": []}])
        # Two models in the room: each GUID gets the ids of its own cameras only.
        result, doc = self.inspect(cab, cameras=3, sim="1:usb-id=046d:0825")
        self.assertExit(result, OK)
        self.assertEqual(doc["package"]["guids"], [{"guid": model_guid(OTHER_MODEL),
                                                    "cameras": [OTHER_MODEL]}])
        # Cut short: it no longer opens, and inspect says so with exit 3.
        with open(cab, "rb") as f:
            data = f.read()
        cut = os.path.join(self.work, "cut.cab")
        with open(cut, "wb") as f:
            f.write(data[:len(data) // 2])
        result, doc = self.inspect(cut)
        self.assertExit(result, REJECTED)
        self.assertFalse(doc["package"]["accepted"])
        self.assertTrue(doc["package"]["reasons"])
        self.assertEqual(doc["error"]["message"], "; ".join(doc["package"]["reasons"]))


class PackInspect(PackAndInspect, PackageCase):
    """The POSIX parts: modes, links and the keys folder's owner rules."""

    def test_keygen_modes_and_pack_through_a_link(self):
        keys = self.keygen()
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(keys, "secret.ed25519")).st_mode), 0o600)
        target = os.path.join(self.work, "elsewhere.cab")
        with open(target, "wb") as f:
            f.write(b"keep")
        link = os.path.join(self.work, "link.cab")
        os.symlink(target, link)
        result = self.pack(link)
        self.assertJsonError(result, USAGE)
        self.assertIn("symbolic link", result.json()["error"]["message"])
        self.assertEqual(read(target), b"keep")
        self.assertTrue(os.path.islink(link))

    def test_a_keys_folder_others_may_write_is_refused(self):
        cab = os.path.join(self.work, "fw.cab")
        self.assertExit(self.pack(cab), OK)
        loose = self.keys_folder(os.path.join(self.keygen(), "public.ed25519"))
        os.chmod(loose, 0o777)
        for path in (cab, self.image):
            with self.subTest(path):
                result = self.camflash(["--json", "inspect", path], keys=loose)
                self.assertJsonError(result, USAGE)
                self.assertIn(f"the trusted-keys folder {loose} may be written by others",
                              result.json()["error"]["message"])


@unittest.skipIf(EMULATOR, "gcab and jcat-tool are Linux programs")
class PackInspectPeers(PackageCase):
    """Debian's gcab and jcat-tool on what pack makes, and inspect on what they make."""

    def test_pack_output_is_listed_by_gcab_and_verified_by_jcat_tool(self):
        keys = self.keygen()
        cab = os.path.join(self.work, "fw.cab")
        self.assertExit(self.pack(cab, "--sign", os.path.join(keys, "secret.ed25519")), OK)
        listing = run("gcab", "-l", cab).stdout.split("\n")
        self.assertEqual([line.split()[0] for line in listing if line],
                         ["firmware.img", "firmware.metainfo.xml", "firmware.jcat"])
        out = os.path.join(self.work, "out")
        os.mkdir(out)
        run("gcab", "-x", "-C", out, cab)
        self.assertEqual(read(os.path.join(out, "firmware.img")),
                         read(self.image))
        env = dict(self.env, HOME=self.work)
        verified = run("jcat-tool", "verify", "--public-key", os.path.join(keys, "public.ed25519"),
                       "firmware.jcat", cwd=out, env=env)
        self.assertEqual(verified.stdout.count("PASSED ed25519: OK"), 2, verified.stdout)
        self.assertEqual(verified.stdout.count("PASSED sha256: OK"), 2, verified.stdout)
        other = self.keygen("other")
        refused = run("jcat-tool", "verify", "--public-key", os.path.join(other, "public.ed25519"),
                      "firmware.jcat", cwd=out, env=env, check=False)
        self.assertNotEqual(refused.returncode, 0, refused.stdout)

    def gcab_package(self, zip_, keyring, tamper=None):
        """fw.img, fw.metainfo.xml and fw.jcat signed by jcat-tool with `keyring`'s key and
        packed by gcab (-z: MSZIP)."""
        src = tempfile.mkdtemp(dir=self.work)
        shutil.copy(self.image, src)
        sha = hashlib.sha256(read(self.image)).hexdigest()
        with open(os.path.join(src, "fw.metainfo.xml"), "w") as f:
            f.write(manifest(model_guid(SIM_MODEL), "fw.img", sha))
        env = dict(self.env, HOME=self.work)
        for name in ("fw.img", "fw.metainfo.xml"):
            run("jcat-tool", "--kind", "ed25519", "--keyring", keyring, "self-sign", "fw.jcat",
                name, cwd=src, env=env)
            run("jcat-tool", "--kind", "sha256", "self-sign", "fw.jcat", name, cwd=src, env=env)
        if tamper:
            tamper(src)
        cab = os.path.join(self.work, "gcab-z.cab" if zip_ else "gcab.cab")
        if os.path.exists(cab):
            os.remove(cab)
        run("gcab", "-c", *(["-z"] if zip_ else []), "-n", cab, "fw.img", "fw.metainfo.xml",
            "fw.jcat", cwd=src)
        return cab

    def our_keyring(self):
        """jcat-tool's keyring holding the pair camflash keygen made: signing with it shows
        that keygen writes jcat-tool's own key format."""
        keys = self.keygen()
        keyring = os.path.join(self.work, "keyring")
        os.makedirs(os.path.join(keyring, "pki"))
        for name in ("secret.ed25519", "public.ed25519"):
            shutil.copy(os.path.join(keys, name), os.path.join(keyring, "pki", name))
        return keyring, os.path.join(keys, "public.ed25519")

    def test_gcab_and_jcat_tool_packages_pass_inspect(self):
        keyring, public = self.our_keyring()
        trusted = self.keys_folder(public)
        for zip_ in (False, True):
            with self.subTest(mszip=zip_):
                cab = self.gcab_package(zip_, keyring)
                result, doc = self.inspect(cab, keys=trusted)
                self.assertExit(result, OK)
                p = doc["package"]
                self.assertEqual((p["accepted"], p["signedBy"], p["release"]),
                                 (True, "key0.ed25519", "2.0.16"))
                self.assertEqual(p["guids"], [{"guid": model_guid(SIM_MODEL),
                                               "cameras": [SIM_MODEL]}])
                self.assertEqual([s["state"] for s in p["signatures"]], ["trusted", "trusted"])
                self.assertEqual(doc["length"], os.path.getsize(self.image))

    def test_one_tampered_byte_is_refused_with_the_reason(self):
        keyring, public = self.our_keyring()
        trusted = self.keys_folder(public)

        def flip(name, at):
            def change(src):
                path = os.path.join(src, name)
                data = bytearray(read(path))
                data[at] ^= 0x01
                write(path, bytes(data))
            return change

        def bend_signature(src):
            path = os.path.join(src, "fw.jcat")
            doc = json.loads(gzip.decompress(read(path)))
            for item in doc["Items"]:
                if item["Id"] == "fw.img":
                    for blob in item["Blobs"]:
                        if blob["Kind"] == 9:
                            first = "B" if blob["Data"][0] == "A" else "A"
                            blob["Data"] = first + blob["Data"][1:]
            write(path, gzip.compress(json.dumps(doc).encode()))

        cases = [
            ("payload", flip("fw.img", 100),
             "the SHA-256 of fw.img is not the one the manifest names"),
            ("manifest", flip("fw.metainfo.xml", manifest("", "", "").index("Room camera")),
             "the SHA-256 of fw.metainfo.xml is not the one the catalog names"),
            ("signature", bend_signature,
             "fw.img is signed only by a key this computer does not trust, or the signature is "
             "invalid"),
        ]
        for what, tamper, reason in cases:
            with self.subTest(what):
                cab = self.gcab_package(False, keyring, tamper)
                result, doc = self.inspect(cab, keys=trusted)
                self.assertExit(result, REJECTED)
                self.assertFalse(doc["package"]["accepted"])
                self.assertIn(reason, doc["package"]["reasons"])
                human = self.camflash(["inspect", cab], keys=trusted)
                self.assertExit(human, REJECTED)
                self.assertIn("  - " + reason, human.out)


class WinePackInspect(PackAndInspect, PackageCase):
    """camflash.exe under Wine: keygen, pack and inspect as on Linux, the folders' modes
    aside (Windows grants writing through access lists)."""


if __name__ == "__main__":
    unittest.main()
