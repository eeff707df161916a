#!/usr/bin/env python3
"""The camflash.cameras collection as an admin uses it: built into its tarball, installed from it,
its modules documented and refusing bad input, and its playbooks run against rooms of simulated
cameras on this machine (each room an inventory host with a local connection and its own
CAMFLASH_SIM state file).

Environment: CAMFLASH and MKIMAGE (the built programs), PROJECT_VERSION, WORK (a folder of the
build tree for the tarball, the installed collection and the rooms)."""

import getpass
import hashlib
import json
import os
import re
import shutil
import stat
import subprocess
import sys
import tarfile
import tempfile
import unittest

import yaml

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "..", "ansible_collections", "camflash", "cameras")
CAMFLASH = os.environ.get("CAMFLASH", "")
MKIMAGE = os.environ.get("MKIMAGE", "")
PROJECT_VERSION = os.environ.get("PROJECT_VERSION", "")
WORK = os.path.abspath(os.environ.get("WORK", os.path.join(tempfile.gettempdir(), "camflash-ansible")))
COLLECTIONS = os.path.join(WORK, "collections")
INSTALLED = os.path.join(COLLECTIONS, "ansible_collections", "camflash", "cameras")
NEW = "2.0.16"
OLD = "2.0.15"


def run(cmd, env=None, check=True):
    proc = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
    if check and proc.returncode != 0:
        raise AssertionError("%s exited %d:\n%s" % (" ".join(cmd), proc.returncode, proc.stdout))
    return proc


def ansible_env(record=None):
    env = dict(os.environ)
    for key in [k for k in env if k.startswith("CAMFLASH_")]:
        del env[key]
    env.update(
        ANSIBLE_COLLECTIONS_PATH=COLLECTIONS,
        ANSIBLE_CALLBACK_PLUGINS=os.path.join(HERE, "callback_plugins"),
        ANSIBLE_CALLBACKS_ENABLED="record",
        ANSIBLE_LOCAL_TEMP=os.path.join(WORK, "tmp"),
        ANSIBLE_REMOTE_TEMP=os.path.join(WORK, "tmp"),
        ANSIBLE_HOME=os.path.join(WORK, "home"),
        ANSIBLE_NOCOLOR="1",
        ANSIBLE_PIPELINING="1",
        ANSIBLE_RETRY_FILES_ENABLED="0",
        ANSIBLE_INVENTORY_UNPARSED_WARNING="0",
        ANSIBLE_LOCALHOST_WARNING="0",
    )
    if record:
        env["CAMFLASH_TEST_RECORD"] = record
    return env


class Run:
    """One ansible-playbook run: its exit code, output, and what each task returned per host."""

    def __init__(self, proc, record):
        self.rc = proc.returncode
        self.output = proc.stdout
        self.tasks = []
        self.stats = {}
        if os.path.exists(record):
            with open(record) as f:
                for line in f:
                    entry = json.loads(line)
                    if entry["kind"] == "task":
                        self.tasks.append(entry)
                    else:
                        self.stats = entry["hosts"]

    def results(self, task):
        """{host: (status, result)} of the task with that name."""
        return dict((t["host"], (t["status"], t["result"])) for t in self.tasks if t["task"] == task)


def playbook(path, inventory=None, extra=None, check=False):
    fd, record = tempfile.mkstemp(prefix="record-", suffix=".jsonl", dir=WORK)
    os.close(fd)
    os.unlink(record)
    cmd = ["ansible-playbook", path]
    if inventory:
        cmd += ["-i", inventory]
    if extra:
        cmd += ["-e", json.dumps(extra)]
    if check:
        cmd.append("--check")
    proc = run(cmd, env=ansible_env(record), check=False)
    result = Run(proc, record)
    os.unlink(record) if os.path.exists(record) else None
    return result


def setUpModule():
    if os.path.isdir(WORK):
        shutil.rmtree(WORK)
    os.makedirs(os.path.join(WORK, "tmp"))
    # The release artefact, built the way CI builds it, and installed from it: every test below
    # uses the installed copy.
    run(["ansible-galaxy", "collection", "build", SOURCE, "--output-path", WORK, "--force"], env=ansible_env())
    run(["ansible-galaxy", "collection", "install", tarball(), "-p", COLLECTIONS, "--force"], env=ansible_env())


def tarball():
    return os.path.join(WORK, "camflash-cameras-%s.tar.gz" % PROJECT_VERSION)


def write_script(path, body):
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body)
    os.chmod(path, 0o755)
    return path


def local_play(path, tasks):
    """Runs the tasks on this machine as one play."""
    with open(path, "w") as f:
        yaml.safe_dump([{"hosts": "localhost", "gather_facts": False, "connection": "local",
                         "vars": {"ansible_python_interpreter": sys.executable}, "tasks": tasks}], f)
    return playbook(path)


class CollectionTest(unittest.TestCase):
    """The tarball, the documentation, the argument specs and the camflash version check."""

    def test_tarball_holds_the_collection(self):
        with tarfile.open(tarball()) as tar:
            names = set(tar.getnames())
            manifest = json.load(tar.extractfile("MANIFEST.json"))
            runtime = yaml.safe_load(tar.extractfile("meta/runtime.yml"))
        for name in ("plugins/modules/camera_info.py", "plugins/modules/camera_firmware.py",
                     "plugins/module_utils/camflash.py", "playbooks/inventory.yml", "playbooks/versions.yml",
                     "playbooks/rollout.yml", "README.md", "CHANGELOG.md"):
            self.assertIn(name, names)
        self.assertFalse([n for n in names if n.startswith("tests/output")])
        info = manifest["collection_info"]
        self.assertEqual((info["namespace"], info["name"], info["version"]), ("camflash", "cameras", PROJECT_VERSION))
        self.assertEqual(info["dependencies"], {})
        self.assertEqual(runtime["requires_ansible"], ">=2.14")

    def test_versions_agree(self):
        # The collection, the version it demands of camflash and the built camflash are one release.
        with open(os.path.join(SOURCE, "galaxy.yml")) as f:
            self.assertEqual(yaml.safe_load(f)["version"], PROJECT_VERSION)
        with open(os.path.join(SOURCE, "plugins", "module_utils", "camflash.py")) as f:
            self.assertEqual(re.search(r'^MIN_CAMFLASH_VERSION = "(.*)"$', f.read(), re.M).group(1), PROJECT_VERSION)
        out = run([CAMFLASH, "--json", "--version"]).stdout
        self.assertEqual(json.loads(out)["version"], PROJECT_VERSION)

    def test_ansible_doc_renders_both_modules(self):
        cases = {
            "camera_info": ({"executable"}, {"cameras", "camflash_version", "ansible_facts"}),
            "camera_firmware": ({"src", "version", "cameras", "protocol", "wait", "jobs", "checksum", "reinstall",
                                 "allow_older", "wait_idle", "executable"},
                                {"msg", "results", "package", "camflash_version", "rc"}),
        }
        for module, (options, returns) in cases.items():
            with self.subTest(module=module):
                name = "camflash.cameras." + module
                text = run(["ansible-doc", name], env=ansible_env()).stdout
                self.assertIn("> " + name.upper(), text)
                self.assertIn("EXAMPLES:", text)
                self.assertIn("RETURN VALUES:", text)
                doc = json.loads(run(["ansible-doc", "--json", name], env=ansible_env()).stdout)[name]
                self.assertEqual(set(doc["doc"]["options"]), options)
                self.assertEqual(set(doc["return"]), returns)
                self.assertTrue(yaml.safe_load(doc["examples"]))
        firmware = json.loads(run(["ansible-doc", "--json", "camflash.cameras.camera_firmware"],
                                  env=ansible_env()).stdout)["camflash.cameras.camera_firmware"]["doc"]["options"]
        # A package names its release: only a raw image needs the version.
        self.assertFalse(firmware["version"].get("required", False))
        self.assertTrue(firmware["src"]["required"])
        self.assertEqual(firmware["allow_older"]["default"], False)
        self.assertEqual(firmware["cameras"]["default"], ["all"])

    def test_argument_specs_refuse_bad_input(self):
        # camflash must not even be asked: the stand-in leaves a mark when it runs.
        mark = os.path.join(WORK, "ran")
        spy = write_script(os.path.join(WORK, "spy-camflash"), "touch '%s'\necho '{\"version\":\"%s\"}'\n"
                           % (mark, PROJECT_VERSION))
        raw = os.path.join(WORK, "raw.img")
        with open(raw, "wb") as f:
            f.write(b"\x43\x59" + b"\0" * 64)  # not MSCF: a raw image, whatever camflash would say of it
        cases = [
            ("no source", {"version": NEW}, "missing required arguments: src"),
            ("a raw image without version", {"src": raw}, "version is required for a raw image"),
            ("a number among cameras", {"src": "/x.img", "version": NEW, "cameras": ["0", 1]},
             "Elements value for option 'cameras' is of type <class 'int'> and we were unable to convert"),
            ("a mapping among cameras", {"src": "/x.img", "version": NEW, "cameras": [{"serial": "A1"}]},
             "Elements value for option 'cameras' is of type <class 'dict'> and we were unable to convert"),
            ("an unknown protocol", {"src": "/x.img", "version": NEW, "protocol": "usb"},
             "value of protocol must be one of: eeprom, packet, block, got: usb"),
            ("an unknown option", {"src": "/x.img", "version": NEW, "force": True}, "Unsupported parameters"),
        ]
        tasks = [{"name": name, "ignore_errors": True,
                  "camflash.cameras.camera_firmware": dict(args, executable=spy)} for name, args, _ in cases]
        tasks.append({"name": "info with an unknown option", "ignore_errors": True,
                      "camflash.cameras.camera_info": {"executable": spy, "device": "0"}})
        result = self.local_play(tasks)
        for name, _, message in cases + [("info with an unknown option", None, "Unsupported parameters")]:
            with self.subTest(case=name):
                status, res = result.results(name)["localhost"]
                self.assertEqual(status, "failed")
                self.assertIn(message, res["msg"])
        self.assertFalse(os.path.exists(mark))

    def test_missing_or_old_camflash_is_named(self):
        old = write_script(os.path.join(WORK, "old-camflash"), "echo '{\"version\":\"1.2.9\"}'\n")
        mute = write_script(os.path.join(WORK, "mute-camflash"), "echo 'camflash 1.0'\n")
        need = "needs camflash %s or newer" % PROJECT_VERSION
        cases = [
            ("missing", os.path.join(WORK, "no-such-camflash"), "camflash was not found at"),
            ("older", old, "camflash 1.2.9 at %s is too old: the camflash.cameras collection %s" % (old, need)),
            ("no version", mute, "did not say its version"),
        ]
        tasks = []
        for name, exe, _ in cases:
            tasks.append({"name": "info " + name, "ignore_errors": True,
                          "camflash.cameras.camera_info": {"executable": exe}})
            tasks.append({"name": "firmware " + name, "ignore_errors": True,
                          "camflash.cameras.camera_firmware": {"executable": exe, "src": "/x.img", "version": NEW}})
        # Says the right version but does not know the options: a build from before the release.
        early = write_script(os.path.join(WORK, "early-camflash"),
                            "[ \"$2\" = --version ] && echo '{\"version\":\"%s\"}' && exit 0\n"
                            "echo '{\"error\":{\"code\":2,\"message\":\"unknown command\"}}'; exit 2\n"
                            % PROJECT_VERSION)
        tasks.append({"name": "firmware early", "ignore_errors": True,
                      "camflash.cameras.camera_firmware": {"executable": early, "src": "/x.img", "version": NEW},
                      "check_mode": True})
        # Knows the options but refuses a value: its own words, and its version is not blamed.
        strict = write_script(os.path.join(WORK, "strict-camflash"),
                              "[ \"$2\" = --version ] && echo '{\"version\":\"%s\"}' && exit 0\n"
                              "echo '{\"error\":{\"code\":2,\"message\":\"--wait: not below 600\"}}'; exit 2\n"
                              % PROJECT_VERSION)
        tasks.append({"name": "firmware strict", "ignore_errors": True,
                      "camflash.cameras.camera_firmware": {"executable": strict, "src": "/x.img", "version": NEW},
                      "check_mode": True})
        result = self.local_play(tasks)
        status, res = result.results("firmware early")["localhost"]
        self.assertEqual(status, "failed")
        self.assertIn("camflash check: unknown command (the camflash.cameras collection %s" % need, res["msg"])
        status, res = result.results("firmware strict")["localhost"]
        self.assertEqual((status, res["msg"]), ("failed", "camflash check: --wait: not below 600"))
        for name, _, message in cases:
            for module in ("info", "firmware"):
                with self.subTest(case=name, module=module):
                    status, res = result.results(module + " " + name)["localhost"]
                    self.assertEqual(status, "failed")
                    self.assertIn(message, res["msg"])
                    self.assertIn(need, res["msg"])

    def test_camera_info_names_each_cameras_model(self):
        # Two models, and a camera whose ids camflash cannot tell (0000:0000 reads as unknown).
        sim = "cameras=3;1:usb-id=046D:0A2F;2:usb-id=0000:0000"
        result = self.local_play([{
            "name": "models", "environment": {"CAMFLASH_BACKEND": "sim", "CAMFLASH_SIM": sim},
            "camflash.cameras.camera_info": {"executable": CAMFLASH}}])
        status, res = result.results("models")["localhost"]
        self.assertEqual(status, "ok", res)
        self.assertEqual([(c["id"], c["vendor_id"], c["product_id"]) for c in res["cameras"]],
                         [("sim-port-0", "1209", "0001"), ("sim-port-1", "046d", "0a2f"),
                          ("sim-port-2", None, None)])
        self.assertEqual(res["ansible_facts"]["camflash_cameras"], res["cameras"])
        doc = json.loads(run(["ansible-doc", "--json", "camflash.cameras.camera_info"],
                             env=ansible_env()).stdout)["camflash.cameras.camera_info"]
        self.assertLessEqual({"vendor_id", "product_id"}, set(doc["return"]["cameras"]["contains"]))

    def local_play(self, tasks):
        return local_play(os.path.join(WORK, "local-play.yml"), tasks)


# Two camera models by USB id, with the GUID a manifest names each by (libfwupd's
# fwupd_guid_hash_string of USB\VID_1209&PID_0001 and of ..._0002).
MODEL_A = ("1209", "0001", "f831ee56-5480-59f0-9115-4a73312c287f")
MODEL_B = ("1209", "0002", "3a895b68-4854-5ec8-9977-cc9141c948f7")
OTHER_MODEL = "firmware for another model"
POLICY = "this computer accepts only firmware packages signed by a key in /etc/camflash/trusted-keys/"


ROOMS = ["room-a", "room-b", "room-c"]
# room-a: two cameras, the first with a serial; room-b: three, the last without the extension
# unit; room-c: one.
ROOM_SIM = {
    "room-a": "cameras=2;0:serial=A-0001",
    "room-b": "cameras=3;2:refuse=main:*/0xA0F00001",
    "room-c": "cameras=1",
}
WITH_UNIT = {"room-a": [0, 1], "room-b": [0, 1], "room-c": [0]}
REFUSING = "1:refuse=main:7"  # room-b's second camera refuses the start of the write


class RoomsTest(unittest.TestCase):
    """Three rooms on this machine, each with its own simulated cameras kept in a state file."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="rooms-", dir=WORK)
        self.image = os.path.join(self.dir, "camera-%s.img" % NEW)
        run([MKIMAGE, self.image])

    def tearDown(self):
        shutil.rmtree(self.dir)

    def state(self, room):
        return os.path.join(self.dir, room, "state.json")

    def inventory(self, refusing=False, extra_sim=None):
        hosts = {}
        for room in ROOMS:
            os.makedirs(os.path.join(self.dir, room), exist_ok=True)
            sim = "%s;usb=%s;next-usb=%s;away=100;state=%s" % (ROOM_SIM[room], OLD, NEW, self.state(room))
            if refusing and room == "room-b":
                sim += ";" + REFUSING
            if extra_sim and room in extra_sim:
                sim += ";" + extra_sim[room]
            hosts[room] = {
                "ansible_connection": "local",
                "ansible_python_interpreter": sys.executable,
                "camflash_executable": CAMFLASH,
                "camflash_image_dir": os.path.join(self.dir, room, "images"),
                # Each room keeps its own record of writes.
                "camflash_environment": {"CAMFLASH_BACKEND": "sim", "CAMFLASH_SIM": sim,
                                         "XDG_STATE_HOME": os.path.join(self.dir, room)},
            }
            if room == "room-b":
                hosts[room]["camflash_jobs"] = 1  # its cameras one at a time
        path = os.path.join(self.dir, "inventory.yml")
        with open(path, "w") as f:
            yaml.safe_dump({"all": {"children": {"rooms": {
                "hosts": hosts,
                "vars": {"camflash_image": self.image, "camflash_version": NEW, "camflash_wait": 20},
            }}}}, f)
        return path

    def states(self):
        out = {}
        for room in ROOMS:
            path = self.state(room)
            out[room] = None
            if os.path.exists(path):
                with open(path, "rb") as f:
                    out[room] = f.read()
        return out

    def table(self, inventory):
        report = os.path.join(self.dir, "versions.txt")
        result = playbook(os.path.join(INSTALLED, "playbooks", "versions.yml"), inventory,
                          {"versions_report": report})
        self.assertEqual(result.rc, 0, result.output)
        with open(report) as f:
            rows = [line.split() for line in f.read().splitlines()[1:]]
        return result, dict(((r[0], r[1]), r) for r in rows)

    def rollout(self, inventory, check=False, **extra):
        return playbook(os.path.join(INSTALLED, "playbooks", "rollout.yml"), inventory, extra or None, check)

    def write_task(self, result):
        return result.results("Write the firmware to every camera that is not current, and verify it")

    def assert_usb(self, inventory, version, rooms=ROOMS, rows=None):
        if rows is None:
            _, rows = self.table(inventory)
        for room in rooms:
            for index in WITH_UNIT[room]:
                self.assertEqual(rows[(room, "sim-port-%d" % index)][3], version, (room, index))

    def test_rollout_from_check_to_second_run(self):
        inventory = self.inventory()
        # camera_info lists every camera of every room, also the one without the unit.
        info, rows = self.table(inventory)
        self.assertEqual(sorted(rows), [("room-a", "sim-port-0"), ("room-a", "sim-port-1"), ("room-b", "sim-port-0"),
                                        ("room-b", "sim-port-1"), ("room-b", "sim-port-2"), ("room-c", "sim-port-0")])
        self.assertEqual(rows[("room-a", "sim-port-0")][2], "A-0001")
        self.assertEqual(rows[("room-b", "sim-port-2")][3], "-")
        for room in ROOMS:
            status, res = info.results("Read every camera's versions")[room]
            self.assertEqual(status, "ok")
            self.assertFalse(res["changed"])
            self.assertEqual(res["ansible_facts"]["camflash_cameras"], res["cameras"])
        self.assert_usb(inventory, OLD, rows=rows)

        # Check mode: every room would change, no camera is written, no state file changes.
        before = self.states()
        check = self.rollout(inventory, check=True)
        self.assertEqual(check.rc, 0, check.output)
        self.assertEqual(self.states(), before)
        for room, (status, res) in self.write_task(check).items():
            self.assertEqual(status, "ok", res)
            self.assertTrue(res["changed"], room)
            got = dict((r["id"], (r["result"], r["would_write"])) for r in res["results"])
            want = dict(("sim-port-%d" % i, ("outdated", True)) for i in WITH_UNIT[room])
            if room == "room-b":
                want["sim-port-2"] = ("skipped", False)
            self.assertEqual(got, want)
        self.assertEqual(len(self.write_task(check)), 3)

        # The first run writes every camera with the unit, and each comes back with the new version.
        first = self.rollout(inventory)
        self.assertEqual(first.rc, 0, first.output)
        self.assertEqual(sorted(self.write_task(first)), ROOMS)
        for room, (status, res) in self.write_task(first).items():
            self.assertEqual(status, "ok", res)
            self.assertTrue(res["changed"])
            for r in res["results"]:
                if r["id"] == "sim-port-2" and room == "room-b":
                    self.assertEqual(r["result"], "skipped")
                    continue
                self.assertEqual(r["result"], "success", r)
                self.assertEqual((r["before"]["usb"], r["after"]["usb"]), (OLD, NEW), r)
        for room in ROOMS:
            self.assertEqual(first.stats[room]["failures"], 0)
            # One history line per camera written, in the order `list` shows them.
            with open(os.path.join(self.dir, room, "CamFlashAgent", "history.jsonl")) as f:
                written = [(e["id"], e["result"], e["after"]["usb"]) for e in map(json.loads, f)]
            self.assertEqual(written, [("sim-port-%d" % i, "success", NEW) for i in WITH_UNIT[room]])
        self.assert_usb(inventory, NEW)

        # The second run changes nothing: every camera is current, no state file changes.
        before = self.states()
        second = self.rollout(inventory)
        self.assertEqual(second.rc, 0, second.output)
        self.assertEqual(self.states(), before)
        for room, (status, res) in self.write_task(second).items():
            self.assertEqual(status, "ok", res)
            self.assertFalse(res["changed"], room)
            self.assertEqual(set(r["result"] for r in res["results"]) - {"skipped"}, {"current"})

    def test_rollout_of_a_signed_package(self):
        missing = [c for c in ("pack", "keygen") if run([CAMFLASH, "help", c], check=False).returncode != 0]
        if "--allow-older" not in run([CAMFLASH, "help", "flash"], check=False).stdout:
            missing.append("flash of a package (--allow-older)")
        if missing:
            self.skipTest("this camflash has no %s yet" % ", ".join(missing))
        keys = os.path.join(self.dir, "keys")
        run([CAMFLASH, "keygen", "-o", keys])
        key = os.path.join(self.dir, "release.ed25519")
        shutil.copy(os.path.join(keys, "public.ed25519"), key)
        package = os.path.join(self.dir, "camera-%s.cab" % NEW)
        run([CAMFLASH, "pack", self.image, "--version", NEW, "--model", "%s:%s" % MODEL_A[:2],
             "--sign", os.path.join(keys, "secret.ed25519"), "-o", package])
        # room-a's second camera is another model; room-c's camera already runs a newer version.
        path = self.inventory(extra_sim={"room-a": "1:usb-id=%s:%s" % MODEL_B[:2], "room-c": "0:usb=2.0.17"})
        with open(path) as f:
            inventory = yaml.safe_load(f)
        rooms = inventory["all"]["children"]["rooms"]
        rooms["vars"] = {"camflash_image": package, "camflash_trusted_key": key, "camflash_wait": 20,
                         "camflash_trusted_keys_owner": getpass.getuser(), "camflash_trusted_keys_become": False}
        for room, host in rooms["hosts"].items():
            host["camflash_trusted_keys_dir"] = os.path.join(self.dir, room, "trusted-keys")
        with open(path, "w") as f:
            yaml.safe_dump(inventory, f)
        written = {"room-a": [("success", None), ("skipped", OTHER_MODEL)],
                   "room-b": [("success", None), ("success", None), ("skipped", None)],
                   "room-c": [("newer", "newer")]}

        def outcomes(res):
            return [(r["result"], r.get("reason")) for r in res["results"]]

        def same(got, want):
            self.assertEqual([g[0] for g in got], [w[0] for w in want])
            for (_, reason), (_, words) in zip(got, want):
                self.assertTrue(reason is None if words is None else words in reason, (got, want))

        # Check mode reads the package on each room and tells the models and versions apart.
        self.table(path)  # the simulated cameras keep their state from the first reading on
        before = self.states()
        check = self.rollout(path, check=True)
        self.assertEqual(check.rc, 0, check.output)
        self.assertEqual(self.states(), before)
        for room, (status, res) in self.write_task(check).items():
            with self.subTest(run="check", room=room):
                self.assertEqual(status, "ok", res)
                same(outcomes(res), [("outdated" if r == "success" else r, why) for r, why in written[room]])
                self.assertEqual([r["would_write"] for r in res["results"]],
                                 [r == "success" for r, _ in written[room]])
                self.assertEqual(res["changed"], room != "room-c")
                self.assertEqual(res["package"]["release"], NEW)
                self.assertFalse(os.path.exists(os.path.join(self.dir, room, "trusted-keys")))

        # The rollout installs the key first, then writes what fits; the newer camera is done.
        first = self.rollout(path)
        self.assertEqual(first.rc, 0, first.output)
        for room, (status, res) in self.write_task(first).items():
            with self.subTest(run="first", room=room):
                self.assertEqual(status, "ok", res)
                same(outcomes(res), written[room])
                self.assertEqual(res["changed"], room != "room-c")
                self.assertEqual(res["package"]["signed_by"], "release.ed25519")
                folder = os.path.join(self.dir, room, "trusted-keys")
                self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o755)
                self.assertEqual(stat.S_IMODE(os.stat(os.path.join(folder, "release.ed25519")).st_mode), 0o644)
        with open(os.path.join(self.dir, "room-a", "CamFlashAgent", "history.jsonl")) as f:
            lines = [json.loads(line) for line in f]
        self.assertEqual([(e["id"], e["package"], e["release"], e["signedBy"]) for e in lines],
                         [("sim-port-0", os.path.basename(package), NEW, "release.ed25519")])
        _, rows = self.table(path)
        self.assertEqual([rows[(room, port)][3] for room, port in (("room-a", "sim-port-0"), ("room-a", "sim-port-1"),
                                                                  ("room-b", "sim-port-0"), ("room-c", "sim-port-0"))],
                         [NEW, OLD, NEW, "2.0.17"])

        # Run again: nothing to write. Then the policy the key switched on: a raw image is
        # refused, as is a package whose release is not the version the play names.
        second = self.rollout(path)
        self.assertEqual(second.rc, 0, second.output)
        for room, (status, res) in self.write_task(second).items():
            self.assertFalse(res["changed"], room)
        raw = self.rollout(path, camflash_rooms="room-a", camflash_image=self.image, camflash_version=NEW)
        status, res = self.write_task(raw)["room-a"]
        self.assertEqual((status, res["changed"]), ("failed", False), res)
        self.assertIn("this computer accepts only firmware packages signed by a key in", res["msg"])
        other = self.rollout(path, camflash_rooms="room-b", camflash_version=OLD)
        status, res = self.write_task(other)["room-b"]
        self.assertEqual((status, res["changed"]), ("failed", False), res)
        self.assertIn("carries release %s, not the version %s" % (NEW, OLD), res["msg"])

        # allow_older writes the newer camera and verifies that it came back with the release.
        older = self.rollout(path, camflash_rooms="room-c", camflash_allow_older=True)
        status, res = self.write_task(older)["room-c"]
        self.assertEqual(status, "ok", res)
        self.assertEqual([(r["result"], r["before"]["usb"], r["after"]["usb"]) for r in res["results"]],
                         [("success", "2.0.17", NEW)])

    def test_a_refusing_camera_fails_its_room_while_the_others_finish(self):
        inventory = self.inventory(refusing=True)
        result = self.rollout(inventory, rollout_serial=3, rollout_max_fail_percentage=100)
        self.assertNotEqual(result.rc, 0)
        tasks = self.write_task(result)
        self.assertEqual(sorted(tasks), ROOMS)
        status, res = tasks["room-b"]
        self.assertEqual(status, "failed")
        self.assertTrue(res["changed"])  # its first camera was written
        self.assertEqual([r["result"] for r in res["results"]], ["success", "failure", "skipped"])
        for room in ("room-a", "room-c"):
            self.assertEqual(tasks[room][0], "ok")
            self.assertTrue(tasks[room][1]["changed"])
        self.assertEqual((result.stats["room-b"]["failures"], result.stats["room-a"]["failures"],
                          result.stats["room-c"]["failures"]), (1, 0, 0))
        self.assert_usb(inventory, NEW, rooms=["room-a", "room-c"])
        # The room's report still ran after the failure.
        self.assertEqual(result.results("Report the room")["room-b"][0], "ok")

    def test_serial_rollout_stops_after_the_failing_room(self):
        inventory = self.inventory(refusing=True)
        result = self.rollout(inventory, rollout_serial=1, rollout_max_fail_percentage=0)
        self.assertNotEqual(result.rc, 0)
        tasks = self.write_task(result)
        self.assertEqual(sorted(tasks), ["room-a", "room-b"])
        self.assertEqual((tasks["room-a"][0], tasks["room-b"][0]), ("ok", "failed"))
        # room-c was never touched: no task ran there, its cameras never started, no image copied.
        self.assertFalse([t for t in result.tasks if t["host"] == "room-c"])
        self.assertIsNone(self.states()["room-c"])
        self.assertFalse(os.path.exists(os.path.join(self.dir, "room-c", "images")))
        self.assert_usb(inventory, NEW, rooms=["room-a"])

    def test_a_room_without_its_camera_fails(self):
        # Only a device without the extension unit; then a camera asked for that is not there.
        image = self.image
        cases = [
            ("no camera", "cameras=1;refuse=main:*/0xA0F00001", {}, False, "no camera found: "),
            ("no camera, check mode", "cameras=1;refuse=main:*/0xA0F00001", {}, True, "no camera found: "),
            ("an id that matches nothing", "cameras=1", {"cameras": ["sim-port-7"]}, False, "sim-port-7"),
            ("a serial that matches nothing", "cameras=1", {"cameras": ["serial:NOPE"]}, True, "serial:NOPE"),
        ]
        tasks = []
        for name, sim, args, check, _ in cases:
            tasks.append({"name": name, "ignore_errors": True, "check_mode": check,
                          "environment": {"CAMFLASH_BACKEND": "sim", "CAMFLASH_SIM": sim},
                          "camflash.cameras.camera_firmware": dict(args, src=image, version=NEW, executable=CAMFLASH)})
        result = local_play(os.path.join(self.dir, "empty-room.yml"), tasks)
        for name, _, _, _, message in cases:
            with self.subTest(case=name):
                status, res = result.results(name)["localhost"]
                self.assertEqual(status, "failed", res)
                self.assertFalse(res["changed"])
                self.assertIn(message, res["msg"])

    def test_a_camera_in_a_call_fails_unchanged_unless_it_becomes_free(self):
        # (name, CAMFLASH_SIM, module arguments, status, changed, results, text in msg)
        image = self.image
        cases = [
            ("one of two in a call", "cameras=2;1:in-use=1", {}, "failed", True, ["success", "in-use"],
             "1 in use by another program (not written)"),
            ("the only one, in a call", "cameras=1;in-use=1", {"cameras": ["0"]}, "failed", False, ["in-use"],
             "0 written and verified"),
            ("free within wait_idle", "cameras=1;in-use=1500", {"wait_idle": 10}, "ok", True, ["success"],
             "1 written and verified"),
            ("still in a call after wait_idle", "cameras=1;in-use=1", {"wait_idle": 1}, "failed", False,
             ["in-use"], "1 in use"),
        ]
        tasks = []
        for name, sim, args, _, _, _, _ in cases:
            tasks.append({"name": name, "ignore_errors": True,
                          "environment": {"CAMFLASH_BACKEND": "sim", "CAMFLASH_SIM": sim + ";away=300;next-usb=" + NEW,
                                          "XDG_STATE_HOME": self.dir},
                          "camflash.cameras.camera_firmware": dict(args, src=image, version=NEW, executable=CAMFLASH,
                                                                   wait=20)})
        tasks.append({"name": "wait_idle out of range", "ignore_errors": True,
                      "camflash.cameras.camera_firmware": {"src": image, "version": NEW, "executable": CAMFLASH,
                                                           "wait_idle": 0}})
        result = local_play(os.path.join(self.dir, "in-a-call.yml"), tasks)
        for name, _, _, status, changed, outcomes, message in cases:
            with self.subTest(case=name):
                got, res = result.results(name)["localhost"]
                self.assertEqual(got, status, res)
                self.assertEqual(res["changed"], changed)
                self.assertEqual([r["result"] for r in res["results"]], outcomes)
                self.assertIn(message, res["msg"])
                for r in res["results"]:
                    if r["result"] == "in-use":
                        self.assertEqual(r["bytes"], 0)
        got, res = result.results("wait_idle out of range")["localhost"]
        self.assertEqual(got, "failed")
        self.assertIn("wait_idle must be from 1 to 86400 seconds, not 0", res["msg"])

    def spy(self, name):
        """The real camflash behind a script that logs every command line it is given."""
        log = os.path.join(self.dir, name + ".log")
        exe = write_script(os.path.join(self.dir, name), "echo \"$*\" >>'%s'\nexec '%s' \"$@\"\n" % (log, CAMFLASH))
        return exe, log

    def calls(self, log):
        if not os.path.exists(log):
            return []
        with open(log) as f:
            return f.read().splitlines()

    def sim_env(self, sim):
        return {"CAMFLASH_BACKEND": "sim", "CAMFLASH_SIM": sim, "XDG_STATE_HOME": self.dir}

    def test_the_module_takes_what_camflash_takes(self):
        full_width = u"\uff12.\uff10.\uff11\uff16"
        # (case, the task's arguments, the same value on camflash's command line, the module's words)
        refused = [
            ("two parts", {"version": "2.0"}, ["--expect-version", "2.0"], "version must be A.B.C"),
            ("full-width digits", {"version": full_width}, ["--expect-version", full_width], "version must be A.B.C"),
            ("five parts", {"version": NEW + ".0.1"}, ["--expect-version", NEW + ".0.1"], "version must be A.B.C"),
            ("a part of six digits", {"version": "2.0.100000"}, ["--expect-version", "2.0.100000"],
             "version must be A.B.C"),
            ("a wait past a day", {"wait": 86401}, ["--wait=86401"], "wait must be from 1 to 86400 seconds, not 86401"),
            ("no wait", {"wait": 0}, ["--wait=0"], "wait must be from 1 to 86400 seconds, not 0"),
            ("jobs past the limit", {"jobs": 1001}, ["--jobs=1001"], "jobs must be from 1 to 1000, not 1001"),
            ("no jobs", {"jobs": 0}, ["--jobs=0"], "jobs must be from 1 to 1000, not 0"),
        ]
        # (case, the task's arguments, what the module hands camflash for them)
        accepted = [
            ("four parts and a V", {"version": "V%s.0" % NEW}, "--expect-version V%s.0" % NEW),
            ("a small v", {"version": "v" + NEW}, "--expect-version v" + NEW),
            ("the longest wait, the most jobs", {"wait": 86400, "jobs": 1000}, "--wait=86400 --jobs=1000"),
            ("the shortest wait, one job", {"wait": 1, "jobs": 1}, "--wait=1 --jobs=1"),
        ]
        # Both cameras already run NEW: an accepted task writes nothing and waits for nothing.
        env = self.sim_env("cameras=2;usb=" + NEW)
        tasks = []
        for i, (name, args, _, _) in enumerate(refused + [c + (None,) for c in accepted]):
            exe, _ = self.spy("camflash-%d" % i)
            tasks.append({"name": name, "ignore_errors": True, "environment": env,
                          "camflash.cameras.camera_firmware": dict(dict(version=NEW, src=self.image, executable=exe),
                                                                   **args)})
        result = local_play(os.path.join(self.dir, "values.yml"), tasks)
        for i, (name, _, option, message) in enumerate(refused):
            with self.subTest(case=name):
                status, res = result.results(name)["localhost"]
                self.assertEqual(status, "failed", res)
                self.assertIn(message, res["msg"])
                self.assertNotIn("needs camflash", res["msg"])
                self.assertEqual(self.calls(os.path.join(self.dir, "camflash-%d.log" % i)), [])
                # camflash itself refuses the same value as a usage error: the module's rule is its.
                line = ["flash", "--yes", "--all"] + ([] if option[0] == "--expect-version" else
                                                      ["--expect-version", NEW]) + option + [self.image]
                proc = subprocess.run([CAMFLASH, "--json"] + line, env=dict(os.environ, **env),
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60)
                self.assertEqual(proc.returncode, 2, proc.stdout + proc.stderr)
        for i, (name, _, passed) in enumerate(accepted, len(refused)):
            with self.subTest(case=name):
                status, res = result.results(name)["localhost"]
                self.assertEqual(status, "ok", res)
                self.assertFalse(res["changed"])
                self.assertEqual([r["result"] for r in res["results"]], ["current", "current"])
                flash = [c for c in self.calls(os.path.join(self.dir, "camflash-%d.log" % i)) if " flash " in c]
                self.assertEqual(len(flash), 1)
                self.assertIn(passed, flash[0])

    def test_camflash_killed_mid_write_leaves_the_task_changed(self):
        # A write long enough to be cut well after its first progress line (at a fifth of it):
        # 258 requests of 2 ms each per camera.
        image = os.path.join(self.dir, "big.img")
        run([MKIMAGE, "--size", "524288", "--size-code", "7", image])
        env = self.sim_env("cameras=2;usb=%s;next-usb=%s;away=100;delay=2" % (OLD, NEW))
        # (case, how the stand-in ends once camflash is killed, the words for that end)
        cases = [
            ("killed", "kill -9 $$", "camflash was killed by signal 9 (SIGKILL)"),
            ("killed under a shell", "exit 137", "camflash ended with exit code 137 (signal 9)"),
        ]
        tasks = []
        for i, (name, end, _) in enumerate(cases):
            err, mark = os.path.join(self.dir, "err-%d" % i), os.path.join(self.dir, "killed-%d" % i)
            # The real camflash, killed at its first progress line; the mark holds its exit status.
            exe = write_script(os.path.join(self.dir, "killing-camflash-%d" % i), (
                "case \" $* \" in *\" flash \"*) ;; *) exec '{camflash}' \"$@\" ;; esac\n"
                "'{camflash}' \"$@\" >/dev/null 2>'{err}' &\n"
                "pid=$!\n"
                "until grep -q '^progress:' '{err}'; do kill -0 $pid || exit 99; sleep 0.01; done\n"
                "kill -9 $pid\n"
                "wait $pid\n"
                "echo $? >'{mark}'\n"
                "{end}\n").format(camflash=CAMFLASH, err=err, mark=mark, end=end))
            tasks.append({"name": name, "ignore_errors": True, "environment": env,
                          "camflash.cameras.camera_firmware": {"src": image, "version": NEW, "executable": exe}})
        result = local_play(os.path.join(self.dir, "killed.yml"), tasks)
        for i, (name, _, words) in enumerate(cases):
            with self.subTest(case=name):
                with open(os.path.join(self.dir, "killed-%d" % i)) as f:
                    self.assertEqual(f.read().strip(), "137")  # it was still running when killed
                status, res = result.results(name)["localhost"]
                self.assertEqual(status, "failed", res)
                self.assertTrue(res["changed"], res)
                self.assertIn(words, res["msg"])
                self.assertIn("a write may have begun", res["msg"])
                self.assertIn("check the cameras", res["msg"])
                self.assertNotIn("needs camflash", res["msg"])

    def test_checksum_is_checked_before_anything_is_sent(self):
        with open(self.image, "rb") as f:
            data = f.read()
        sha256, sha512 = hashlib.sha256(data).hexdigest(), hashlib.sha512(data).hexdigest()
        other = "sha256:" + "0" * 64
        mismatch = "does not have the checksum given: its sha256 is %s, not %s; nothing was sent" % (sha256, "0" * 64)
        form = "checksum must be ALGORITHM:HEX"
        # (case, checksum, check mode, task status, words in msg, camflash command that must run or not)
        cases = [
            ("its sha256 in capitals", "sha256:" + sha256.upper(), False, "ok", "1 written and verified", True),
            ("its sha512, check mode", "sha512:" + sha512, True, "ok", "1 would be written", True),
            ("another sha256", other, False, "failed", mismatch, False),
            ("another sha256, check mode", other, True, "failed", mismatch, False),
            ("no algorithm", sha256, False, "failed", form, False),
            ("too short for sha256", "sha256:" + sha256[:40], False, "failed", form, False),
            ("an algorithm not taken", "md5:" + "0" * 32, False, "failed", form, False),
        ]
        env = self.sim_env("cameras=1;usb=%s;next-usb=%s;away=100" % (OLD, NEW))
        tasks = []
        for i, (name, checksum, check, _, _, _) in enumerate(cases):
            exe, _ = self.spy("camflash-%d" % i)
            tasks.append({"name": name, "ignore_errors": True, "environment": env, "check_mode": check,
                          "camflash.cameras.camera_firmware": {"src": self.image, "version": NEW,
                                                               "checksum": checksum, "executable": exe}})
        result = local_play(os.path.join(self.dir, "checksum.yml"), tasks)
        for i, (name, _, check, want, words, runs) in enumerate(cases):
            with self.subTest(case=name):
                status, res = result.results(name)["localhost"]
                self.assertEqual(status, want, res)
                self.assertIn(words, res["msg"])
                self.assertEqual(res["changed"], runs)
                command = " check " if check else " flash "
                ran = [c for c in self.calls(os.path.join(self.dir, "camflash-%d.log" % i)) if command in c]
                self.assertEqual(len(ran), 1 if runs else 0, ran)


def camera(index, usb, result, model=MODEL_A, **more):
    """A camera as camflash's JSON names it, with its USB ids when a model is given."""
    entry = {"index": index, "node": "sim:%d" % index, "id": "sim-port-%d" % index, "name": "Conference Camera",
             "usbVersion": usb, "result": result}
    if model:
        entry.update(vendorId=model[0], productId=model[1])
    entry.update(more)
    return entry


def inspected(release=NEW, models=(MODEL_A,), requires=None, signed_by="release.ed25519"):
    package = {"file": "camera.cab", "manifestId": "org.example.camera.firmware", "release": release,
               "guids": [{"guid": m[2], "cameras": []} for m in models], "requires": None, "signedBy": None}
    if requires:
        package["requires"] = requires
    if signed_by:
        package["signedBy"] = signed_by
    return {"rc": 0, "doc": {"file": "camera.cab", "package": package}}


class PackagesTest(unittest.TestCase):
    """camera_firmware with a firmware package, against a stand-in camflash that answers as camflash
    does for cameras of two models, newer cameras, requirements and the trust policy."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="packages-", dir=WORK)
        self.image = os.path.join(self.dir, "camera-%s.img" % NEW)
        run([MKIMAGE, self.image])
        # Only its first bytes make it a package for the module; what it holds is camflash's to read.
        self.package = os.path.join(self.dir, "camera-%s.cab" % NEW)
        with open(self.package, "wb") as f:
            f.write(b"MSCF\0\0\0\0 the rest is read by camflash")
        self.fake_exe = write_script(os.path.join(self.dir, "camflash"), "exec '%s' '%s' \"$@\"\n"
                                     % (sys.executable, os.path.join(HERE, "fake_camflash.py")))
        self.count = 0

    def tearDown(self):
        shutil.rmtree(self.dir)

    def fake(self, **answers):
        """(environment, log) of a stand-in run that gives these answers (command: {rc, doc})."""
        self.count += 1
        log = os.path.join(self.dir, "calls-%d.log" % self.count)
        scenario = os.path.join(self.dir, "scenario-%d.json" % self.count)
        with open(scenario, "w") as f:
            json.dump(dict(answers, log=log, version=PROJECT_VERSION), f)
        return {"FAKE_CAMFLASH": scenario}, log

    def play(self, name, cases):
        """Runs one task per case ((name, module arguments, answers, check mode)); returns
        {case: (status, result, camflash command lines)}."""
        tasks, logs = [], {}
        for case, args, answers, check in cases:
            env, logs[case] = self.fake(**answers)
            tasks.append({"name": case, "ignore_errors": True, "environment": env, "check_mode": check,
                          "camflash.cameras.camera_firmware": dict(dict(src=self.package, executable=self.fake_exe),
                                                                   **args)})
        result = local_play(os.path.join(self.dir, name + ".yml"), tasks)
        out = {}
        for case, _, _, _ in cases:
            status, res = result.results(case)["localhost"]
            calls = []
            if os.path.exists(logs[case]):
                with open(logs[case]) as f:
                    calls = [line.split() for line in f.read().splitlines()]
            out[case] = (status, res, [c for c in calls if c != ["--json", "--version"]])
        return out

    def test_a_package_is_written_and_its_results_carry_camflashs_reasons(self):
        newer = "it runs a newer version than the package's release (--allow-older writes it)"
        unmet = "its version does not meet the package's requirement"
        current = "it already runs the package's release"
        no_model = "no chosen camera is of a model this package is for; nothing was sent"

        def flash(rc, *results, **doc):
            return {"rc": rc, "doc": dict({"file": self.package, "results": list(results)}, **doc)}
        # (case, module arguments, flash's answer, status, changed, results, words in msg)
        cases = [
            ("two models in the room", {},
             flash(0, camera(0, OLD, "success", bytes=65536), camera(1, OLD, "skipped", MODEL_B, reason=OTHER_MODEL)),
             "ok", True, ["success", "skipped"], "1 written and verified, 1 skipped (another model)"),
            ("a newer camera is done", {},
             flash(0, camera(0, "2.0.17", "newer", reason=newer, bytes=0),
                   camera(1, NEW, "current", reason=current, bytes=0)),
             "ok", False, ["newer", "current"], "0 written and verified, 1 current, 1 newer than the release"),
            ("allow_older writes it", {"allow_older": True},
             flash(0, camera(0, "2.0.17", "success", bytes=65536)), "ok", True, ["success"], "1 written and verified"),
            ("below the requirement", {},
             flash(1, camera(0, "1.0.0", "unmet-requirement", reason=unmet, bytes=0)),
             "failed", False, ["unmet-requirement"], "1 below the package's requirement (not written)"),
            ("refused by the policy", {}, {"rc": 3, "doc": {"error": {"code": 3, "message": POLICY}}},
             "failed", False, None, "camflash flash: " + POLICY),
            ("no camera of its model", {},
             flash(4, camera(0, OLD, "skipped", MODEL_B, reason=OTHER_MODEL),
                   error={"code": 4, "message": no_model}),
             "failed", False, ["skipped"], "camflash flash: " + no_model),
        ]
        got = self.play("flash", [(name, args, {"inspect": inspected(), "flash": answer}, False)
                                  for name, args, answer, _, _, _, _ in cases])
        for name, args, _, status, changed, results, words in cases:
            with self.subTest(case=name):
                state, res, calls = got[name]
                self.assertEqual(state, status, res)
                self.assertEqual(res["changed"], changed)
                self.assertIn(words, res["msg"])
                self.assertEqual([r["result"] for r in res["results"]] if results else None,
                                 results if results else res.get("results"))
                for r in res.get("results", []):
                    self.assertEqual(r.get("reason"), {"skipped": OTHER_MODEL, "newer": newer, "current": current,
                                                       "unmet-requirement": unmet}.get(r["result"]), r)
                self.assertEqual(res["package"], {"file": self.package, "release": NEW,
                                                  "manifest_id": "org.example.camera.firmware",
                                                  "signed_by": "release.ed25519"})
                # Read first, then written with the release as the version expected back.
                self.assertEqual([c[1] for c in calls], ["inspect", "flash"])
                self.assertNotIn("--expect-version", calls[1])
                self.assertEqual(calls[1][-1], self.package)
                self.assertEqual("--allow-older" in calls[1], bool(args.get("allow_older")))

    def test_nothing_is_sent_unless_the_file_is_the_one_meant(self):
        with open(self.package, "rb") as f:
            sha256 = hashlib.sha256(f.read()).hexdigest()
        disguised = os.path.join(self.dir, "camera.img")  # a package, whatever its name
        shutil.copy(self.package, disguised)
        not_a_package = os.path.join(self.dir, "camera.cab")
        shutil.copy(self.image, not_a_package)
        written = {"rc": 0, "doc": {"file": self.package, "results": [camera(0, OLD, "success", bytes=65536)]}}
        checked = {"rc": 1, "doc": {"expected": NEW, "result": "outdated", "results": [camera(0, OLD, "outdated")]}}
        listed = {"rc": 0, "doc": {"devices": [camera(0, OLD, "-")]}}
        refused = {"rc": 3, "doc": {"error": {"code": 3, "message": "the checksum of firmware.img in the catalog "
                                                                    "does not match"}}}
        raw = "version is required for a raw image"
        # (case, module arguments, inspect's answer, check mode, status, words in msg, commands run)
        cases = [
            ("its release", {"version": NEW}, inspected(), False, "ok", "1 written", ["inspect", "flash"]),
            ("its release in another form", {"version": "V%s.0" % NEW}, inspected(), False, "ok", "1 written",
             ["inspect", "flash"]),
            ("another version", {"version": OLD}, inspected(), False, "failed",
             "carries release %s, not the version %s the task gives; nothing was sent" % (NEW, OLD), ["inspect"]),
            ("another version, check mode", {"version": OLD}, inspected(), True, "failed",
             "carries release %s, not the version %s" % (NEW, OLD), ["inspect"]),
            ("refused by camflash", {}, refused, False, "failed", "was refused (nothing was sent): the checksum of",
             ["inspect"]),
            ("refused by camflash, check mode", {}, refused, True, "failed", "the checksum of firmware.img",
             ["inspect"]),
            ("its checksum", {"checksum": "sha256:" + sha256}, inspected(), False, "ok", "1 written",
             ["inspect", "flash"]),
            ("another checksum", {"checksum": "sha512:" + "0" * 128}, inspected(), False, "failed",
             "does not have the checksum given: its sha512 is", []),
            ("a package named .img", {"src": disguised}, inspected(), False, "ok", "1 written", ["inspect", "flash"]),
            ("a raw image without version", {"src": self.image}, None, False, "failed", raw, []),
            ("a raw image without version, check mode", {"src": self.image}, None, True, "failed", raw, []),
            ("a .cab that is a raw image", {"src": not_a_package}, None, False, "failed", raw, []),
            ("not there yet, check mode", {"src": os.path.join(self.dir, "missing.cab")}, None, True, "failed",
             "give version to compare the cameras with", []),
            ("not there yet, check mode, a version", {"src": os.path.join(self.dir, "missing.cab"), "version": NEW},
             None, True, "ok", "1 would be written", ["check"]),
        ]
        got = self.play("before", [(name, args, dict(inspect=answer or {"rc": 0, "doc": {}}, flash=written,
                                                     check=checked, list=listed), check)
                                   for name, args, answer, check, _, _, _ in cases])
        for name, args, _, check, status, words, commands in cases:
            with self.subTest(case=name):
                state, res, calls = got[name]
                self.assertEqual(state, status, res)
                self.assertIn(words, res["msg"])
                self.assertEqual([c[1] for c in calls if c[1] != "list"], commands)
                if status == "failed":
                    self.assertFalse(res["changed"])
                if "flash" in commands:
                    self.assertNotIn("--expect-version", calls[-1])

    def test_check_mode_reports_what_a_package_would_write(self):
        # Room: two cameras of the package's model (one outdated, one newer), one of another
        # model, one current, and a device without the extension unit. `check` gives no USB ids
        # here: the module takes them from `list`.
        room = [camera(0, OLD, "outdated"), camera(1, OLD, "outdated", MODEL_B), camera(2, "2.0.17", "outdated"),
                camera(3, NEW, "current"), camera(4, "-", "skipped", model=None)]

        def answers(cameras, **package):
            plain = [dict((k, v) for k, v in c.items() if k not in ("vendorId", "productId")) for c in cameras]
            return {"inspect": inspected(**package),
                    "check": {"rc": 1, "doc": {"expected": NEW, "result": "outdated", "results": plain}},
                    "list": {"rc": 0, "doc": {"devices": cameras}}}
        unknown = dict(camera(0, OLD, "outdated", model=None), vendorId="0000", productId="0000")
        # (case, module arguments, answers, status, changed, [(result, would_write, reason)], words in msg)
        cases = [
            ("a room of two models", {}, answers(room), "ok", True,
             [("outdated", True, None), ("skipped", False, OTHER_MODEL), ("newer", False, "newer"),
              ("current", False, None), ("skipped", False, None)],
             "1 would be written, 1 current, 1 newer than the release, 1 skipped (another model), "
             "1 skipped (no extension unit)"),
            ("allow_older and reinstall", {"allow_older": True, "reinstall": True}, answers(room), "ok", True,
             [("outdated", True, None), ("skipped", False, OTHER_MODEL), ("outdated", True, None),
              ("current", True, None), ("skipped", False, None)], "3 would be written"),
            ("a package for both models", {}, answers(room[:2], models=(MODEL_A, MODEL_B)), "ok", True,
             [("outdated", True, None), ("outdated", True, None)], "2 would be written"),
            ("below the requirement", {}, answers([camera(0, "2.0.14", "outdated"), camera(1, OLD, "outdated")],
                                                  requires=OLD), "failed", True,
             [("unmet-requirement", False, "requirement"), ("outdated", True, None)],
             "would not be written: 1 would be written, 1 below the package's requirement"),
            ("only another model", {}, answers([camera(0, OLD, "outdated", MODEL_B)]), "failed", False,
             [("skipped", False, OTHER_MODEL)], "no chosen camera is of a model the package"),
            ("a camera without its USB ids", {}, answers([unknown, camera(1, OLD, "outdated")]), "ok", True,
             [("skipped", False, "not known"), ("outdated", True, None)], "1 skipped (model not known)"),
        ]
        got = self.play("check", [(name, args, answer, True) for name, args, answer, _, _, _, _ in cases])
        for name, args, _, status, changed, want, words in cases:
            with self.subTest(case=name):
                state, res, calls = got[name]
                self.assertEqual(state, status, res)
                self.assertEqual(res["changed"], changed)
                self.assertIn(words, res["msg"])
                self.assertEqual([(r["result"], r["would_write"]) for r in res["results"]],
                                 [(w[0], w[1]) for w in want])
                for r, (_, _, reason) in zip(res["results"], want):
                    if reason is None:
                        self.assertNotIn("reason", r)
                    else:
                        self.assertIn(reason, r["reason"])
                self.assertEqual(res["package"]["release"], NEW)
                # Nothing but reading: the release is the version the cameras are checked against.
                self.assertEqual([c[1] for c in calls], ["inspect", "check", "list"])
                self.assertEqual(calls[1][calls[1].index("--expect-version") + 1], NEW)

    def test_model_guid_is_libfwupds(self):
        try:
            import gi
            gi.require_version("Fwupd", "2.0")
            from gi.repository import Fwupd
        except (ImportError, ValueError) as e:
            self.skipTest("libfwupd's GObject bindings (gir1.2-fwupd-2.0) are not installed: %s" % e)
        sys.path.insert(0, COLLECTIONS)
        try:
            from ansible_collections.camflash.cameras.plugins.modules.camera_firmware import model_guid
        finally:
            sys.path.remove(COLLECTIONS)
        for vendor, product in ((0x1209, 0x0001), (0x046D, 0x0825), (0xFFFF, 0x0000), (0x04B4, 0x00F3)):
            with self.subTest(usb="%04x:%04x" % (vendor, product)):
                self.assertEqual(model_guid(vendor, product),
                                 Fwupd.guid_hash_string("USB\\VID_%04X&PID_%04X" % (vendor, product)))
        self.assertEqual(model_guid(0x1209, 0x0001), MODEL_A[2])
        self.assertEqual(model_guid(0x1209, 0x0002), MODEL_B[2])


if __name__ == "__main__":
    unittest.main()
