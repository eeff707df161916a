#!/usr/bin/env python3
"""The package library against the ecosystem's own tools: the model GUID against libfwupd's
fwupd_guid_hash_string(), packages made by gcab and signed by jcat-tool, and packages made by
the library listed by gcab and verified by jcat-tool. $PACKAGE_PROBE is the test driver."""
import gzip
import json
import os
import shutil
import stat
import subprocess
import tempfile
import unittest

PROBE = os.environ.get("PACKAGE_PROBE", "package_probe")
MODEL = "046d:0825"
IMAGE_BYTES = 524288  # the largest payload: its signature covers far more than 64 KiB


def run(*args, cwd=None, env=None, check=True):
    p = subprocess.run(list(args), cwd=cwd, env=env, capture_output=True, text=True, timeout=120)
    if check and p.returncode != 0:
        raise AssertionError(f"{args} exited {p.returncode}: {p.stdout}{p.stderr}")
    return p


class Guid(unittest.TestCase):
    def test_matches_libfwupd(self):
        import gi
        gi.require_version("Fwupd", "2.0")
        from gi.repository import Fwupd
        pairs = ["046d:0825", "0000:0000", "ffff:ffff", "04b4:00f3", "2bd9:0011", "abcd:ef01"]
        lines = run(PROBE, "guid", *pairs).stdout.splitlines()
        self.assertEqual(len(lines), len(pairs))
        for pair, line in zip(pairs, lines):
            instance, guid = line.split(" ")
            vid, pid = pair.upper().split(":")
            self.assertEqual(instance, f"USB\\VID_{vid}&PID_{pid}")
            self.assertEqual(guid, Fwupd.guid_hash_string(instance), pair)


def manifest(guid, image_name, sha256, version="2.0.16"):
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<component type="firmware">
  <id>com.example.roomcam.firmware</id>
  <name>Room camera</name>
  <provides><firmware type="flashed">{guid}</firmware></provides>
  <releases>
    <release version="{version}">
      <checksum type="sha256" target="content" filename="{image_name}">{sha256}</checksum>
    </release>
  </releases>
</component>
"""


class Peers(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="camflash-peers-")
        self.keys = os.path.join(self.dir, "trusted")
        os.mkdir(self.keys, 0o755)
        os.chmod(self.keys, 0o755)
        self.env = dict(os.environ, CAMFLASH_TRUSTED_KEYS=self.keys, HOME=self.dir)
        self.image = os.path.join(self.dir, "fw.img")
        run(PROBE, "mkimage", self.image, str(IMAGE_BYTES))
        self.guid = run(PROBE, "guid", MODEL).stdout.split()[1]

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def check(self, cab, trusted=True):
        env = self.env if trusted else dict(self.env, CAMFLASH_TRUSTED_KEYS=os.path.join(self.dir, "none"))
        return run(PROBE, "check", cab, env=env, check=False)

    def trust(self, public_key, name="site.ed25519"):
        shutil.copy(public_key, os.path.join(self.keys, name))
        os.chmod(os.path.join(self.keys, name), 0o644)

    def gcab_package(self, zip_, tamper=None):
        """fw.img, fw.metainfo.xml and fw.jcat signed by jcat-tool's own key, packed by gcab."""
        src = os.path.join(self.dir, "src")
        shutil.rmtree(src, ignore_errors=True)
        os.mkdir(src)
        shutil.copy(self.image, src)
        sha = subprocess.run(["sha256sum", self.image], capture_output=True, text=True).stdout.split()[0]
        with open(os.path.join(src, "fw.metainfo.xml"), "w") as f:
            f.write(manifest(self.guid, "fw.img", sha))
        keyring = os.path.join(self.dir, "keyring")
        for name in ("fw.img", "fw.metainfo.xml"):
            run("jcat-tool", "--kind", "ed25519", "--keyring", keyring, "self-sign", "fw.jcat", name,
                cwd=src, env=self.env)
            run("jcat-tool", "--kind", "sha256", "self-sign", "fw.jcat", name, cwd=src, env=self.env)
        if tamper:
            tamper(src)
        cab = os.path.join(self.dir, "gcab-z.cab" if zip_ else "gcab.cab")
        if os.path.exists(cab):
            os.remove(cab)
        run("gcab", "-c", *(["-z"] if zip_ else []), "-n", cab, "fw.img", "fw.metainfo.xml", "fw.jcat",
            cwd=src)
        return cab, os.path.join(keyring, "pki", "public.ed25519")

    def test_gcab_and_jcat_tool_packages_are_accepted(self):
        for zip_ in (False, True):
            with self.subTest(mszip=zip_):
                cab, public = self.gcab_package(zip_)
                # Without trusted keys: accepted, the signature unjudged.
                p = self.check(cab, trusted=False)
                self.assertEqual(p.returncode, 0, p.stdout)
                self.assertIn("accepted com.example.roomcam.firmware 2.0.16 signedBy=\n", p.stdout)
                self.assertIn(f"provides {self.guid}", p.stdout)
                # With only another key trusted: refused, naming the folder.
                other = os.path.join(self.dir, "other")
                if not os.path.exists(other):
                    run(PROBE, "keygen", other)
                self.trust(os.path.join(other, "public.ed25519"), "other.ed25519")
                p = self.check(cab)
                self.assertEqual(p.returncode, 3, p.stdout)
                self.assertIn("refused: this computer accepts only firmware packages signed by a key "
                              f"in {self.keys}", p.stdout)
                # With jcat-tool's key trusted too: accepted, signed by that key file.
                self.trust(public)
                p = self.check(cab)
                self.assertEqual(p.returncode, 0, p.stdout)
                self.assertIn("signedBy=site.ed25519", p.stdout)
                os.remove(os.path.join(self.keys, "site.ed25519"))
                os.remove(os.path.join(self.keys, "other.ed25519"))

    def test_one_tampered_byte_is_refused(self):
        def flip(name, at):
            def change(src):
                path = os.path.join(src, name)
                data = bytearray(open(path, "rb").read())
                data[at] ^= 0x01
                open(path, "wb").write(bytes(data))
            return change

        def bend_signature(src):
            path = os.path.join(src, "fw.jcat")
            doc = json.loads(gzip.decompress(open(path, "rb").read()))
            for item in doc["Items"]:
                if item["Id"] == "fw.img":
                    for blob in item["Blobs"]:
                        if blob["Kind"] == 9:
                            blob["Data"] = ("B" if blob["Data"][0] == "A" else "A") + blob["Data"][1:]
            open(path, "wb").write(gzip.compress(json.dumps(doc).encode()))

        cases = [
            ("payload", flip("fw.img", 1000), "the SHA-256 of fw.img is not the one the manifest names"),
            ("manifest", flip("fw.metainfo.xml", manifest("", "", "").index("Room camera")),
             "the SHA-256 of fw.metainfo.xml is not the one the catalog names"),
            ("signature", bend_signature, "fw.img is signed only by a key this computer does not trust"),
        ]
        for what, tamper, reason in cases:
            with self.subTest(what):
                cab, public = self.gcab_package(False, tamper)
                self.trust(public)
                p = self.check(cab)
                self.assertEqual(p.returncode, 3, p.stdout)
                self.assertIn(reason, p.stdout)

    def test_our_packages_are_listed_by_gcab_and_verified_by_jcat_tool(self):
        keys = os.path.join(self.dir, "mine")
        run(PROBE, "keygen", keys)
        mode = stat.S_IMODE(os.stat(os.path.join(keys, "secret.ed25519")).st_mode)
        self.assertEqual(mode, 0o600)
        self.assertEqual(os.path.getsize(os.path.join(keys, "public.ed25519")), 32)
        cab = os.path.join(self.dir, "ours.cab")
        run(PROBE, "pack", self.image, cab, "2.0.17", MODEL, os.path.join(keys, "secret.ed25519"))

        listing = run("gcab", "-l", cab).stdout.splitlines()
        self.assertEqual([line.split()[0] for line in listing], ["firmware.img", "firmware.metainfo.xml", "firmware.jcat"])
        self.assertEqual(int(listing[0].split()[1]), IMAGE_BYTES)
        out = os.path.join(self.dir, "out")
        os.mkdir(out)
        run("gcab", "-x", "-C", out, cab)
        self.assertEqual(open(os.path.join(out, "firmware.img"), "rb").read(), open(self.image, "rb").read())
        p = run("jcat-tool", "verify", "--public-key", os.path.join(keys, "public.ed25519"), "firmware.jcat",
                cwd=out, env=self.env)
        self.assertEqual(p.stdout.count("PASSED ed25519: OK"), 2, p.stdout)
        self.assertEqual(p.stdout.count("PASSED sha256: OK"), 2, p.stdout)
        # Another key does not verify it: the check above can fail.
        other = os.path.join(self.dir, "other")
        run(PROBE, "keygen", other)
        p = run("jcat-tool", "verify", "--public-key", os.path.join(other, "public.ed25519"), "firmware.jcat",
                cwd=out, env=self.env, check=False)
        self.assertNotEqual(p.returncode, 0, p.stdout)

        # And the library takes back what it made, under its key and not under another.
        self.trust(os.path.join(keys, "public.ed25519"))
        p = self.check(cab)
        self.assertEqual(p.returncode, 0, p.stdout)
        self.assertIn("signedBy=site.ed25519", p.stdout)
        # One byte of the payload changed inside the cabinet itself.
        data = bytearray(open(cab, "rb").read())
        data[data.find(open(self.image, "rb").read()[:64]) + 5000] ^= 0x01
        bent = os.path.join(self.dir, "bent.cab")
        open(bent, "wb").write(bytes(data))
        self.assertEqual(self.check(bent).returncode, 3)

    def test_loose_keys_folder_is_refused(self):
        os.chmod(self.keys, 0o777)
        p = self.check(self.image)
        self.assertEqual(p.returncode, 2, p.stdout)
        self.assertIn(f"the trusted-keys folder {self.keys} may be written by others than its owner",
                      p.stdout)


if __name__ == "__main__":
    unittest.main()
