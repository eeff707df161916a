#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: camera_firmware
short_description: Write a firmware image to conference cameras and verify that they run it
version_added: "1.3.0"
description:
  - Writes a boot image (C(*.img)) that is already on the managed host into the host's
    conference cameras with C(camflash flash --expect-version), waits for every written camera to
    come back and checks that it reports the new USB controller version.
  - A camera that already reports I(version) is left alone (result C(current)), so running the
    task again changes nothing; I(reinstall) writes it anyway.
  - In check mode it only reads the versions (C(camflash check)) and reports the cameras that would
    be written as C(outdated); nothing is sent to a camera.
  - The task fails when any chosen camera ends as C(failure), C(busy), C(in-use), C(error), C(wrong-version) or
    C(not-back), and when the host has no camera with the extension unit at all. Cameras without
    the extension unit are listed as C(skipped) and never fail the task.
  - When camflash ends without its report once the write may have begun (killed, crashed), the
    task fails as C(changed), since a camera's EEPROM may differ, and the message says to check
    the cameras before trying again.
  - Fails with a message that says so when C(camflash) is missing or older than the collection.
author:
  - CamFlashAgent developers (!UNKNOWN)
requirements:
  - camflash of the same version as this collection or newer, on the managed host
options:
  src:
    description:
      - The boot image on the managed host (copy it there first, for example with
        M(ansible.builtin.copy)).
      - In check mode it may be missing; when it is there, it is checked with C(camflash inspect).
    type: path
    required: true
  version:
    description:
      - The USB controller version that the image carries, as C(camflash info) shows it
        (C(A.B.C) or C(A.B.C.D), a leading C(V) allowed; missing trailing parts count as zero).
      - Each part is one to five ASCII digits, the form C(camflash --expect-version) takes;
        anything else (C(2.0), other scripts' digits) is refused before camflash runs.
      - A camera that reports it is C(current); a written camera must come back reporting it.
    type: str
    required: true
  cameras:
    description:
      - Which cameras to write. C(all) (alone) chooses every camera with the extension unit.
      - Otherwise a list of strings, each naming one camera. Digits alone are an index as
        C(camflash list) prints it, C(serial:TEXT) is a USB serial number, anything else is a
        camera id (where it is plugged in) or a node.
      - An item that is not a string is refused; an item that matches no camera fails the task.
    type: list
    elements: raw
    default: [all]
  protocol:
    description:
      - How the image is sent. C(eeprom) writes it into the EEPROM; C(packet) and C(block) use the
        60-byte packet and 512-byte block uploads.
    type: str
    choices: [eeprom, packet, block]
    default: eeprom
  wait:
    description:
      - Seconds to wait for each written camera to restart and report its version. A camera that
        is not back by then ends as C(not-back).
      - From 1 to 86400 (a day), the range of C(camflash --wait).
    type: int
    default: 60
  jobs:
    description:
      - At most this many cameras are written at a time; a camera's slot is freed when it has come
        back. Default is all at once.
      - From 1 to 1000, the range of C(camflash --jobs).
    type: int
  checksum:
    description:
      - The checksum I(src) must have, as C(ALGORITHM:HEX) with C(sha256), C(sha384) or
        C(sha512) (for example the C(sha256sum) of the release image, prefixed C(sha256:)).
      - The file is checked on the managed host before anything is sent to a camera; a
        mismatch fails the task with nothing written. In check mode it is checked when I(src)
        is there.
      - Default is no check.
    type: str
  reinstall:
    description:
      - Write cameras that already report I(version) as well.
    type: bool
    default: false
  wait_idle:
    description:
      - Seconds to wait for a camera that another program streams from (a call in progress) to
        become free; it is asked again every few seconds and written once it is.
      - Without it such a camera is not written and ends as C(in-use), with nothing sent to it.
      - From 1 to 86400, the range of C(camflash --wait-idle).
    type: int
  executable:
    description:
      - The camflash program to run, a path or a name looked up on the C(PATH).
      - Default is C(camflash) on the C(PATH).
    type: path
attributes:
  check_mode:
    support: full
    description: Reads the versions only and reports the cameras that would be written.
  diff_mode:
    support: none
    description: The versions before and after are in I(results) instead.
notes:
  - The write takes the camera's write lock; a camera that another program is writing to ends as
    C(busy).
  - Run updates of one host one at a time (for example C(throttle) or C(serial) in the play); the
    cameras of one host are written in parallel by camflash itself, bounded by I(jobs).
  - To simulate cameras, set C(CAMFLASH_BACKEND=sim) and C(CAMFLASH_SIM) in the task's
    C(environment).
seealso:
  - module: camflash.cameras.camera_info
"""

EXAMPLES = r"""
- name: Bring every camera of the room to 2.0.16
  camflash.cameras.camera_firmware:
    src: /var/tmp/camera-2.0.16.img
    version: 2.0.16
  register: update

- name: Write two cameras chosen by serial number and by port, one at a time
  camflash.cameras.camera_firmware:
    src: /var/tmp/camera-2.0.16.img
    version: V2.0.16
    cameras:
      - "serial:SN0001"
      - "pci-0000:00:14.0-usb-0:3.2"
    jobs: 1
    wait: 120

- name: Write an image only if it is the one released
  camflash.cameras.camera_firmware:
    src: /var/tmp/camera-2.0.16.img
    version: 2.0.16
    checksum: "sha256:9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"

- name: Write the first camera even though it is current
  camflash.cameras.camera_firmware:
    src: /var/tmp/camera-2.0.16.img
    version: 2.0.16
    cameras: ["0"]
    reinstall: true
"""

RETURN = r"""
msg:
  description: A summary of the run.
  returned: always
  type: str
  sample: "2 cameras written and verified, 1 current"
results:
  description: One entry per camera camflash looked at, in its order.
  returned: when camflash read the cameras
  type: list
  elements: dict
  contains:
    index:
      description: The position camflash lists the camera at (from 0).
      type: int
      sample: 0
    id:
      description: The camera's stable id (where it is plugged in).
      type: str
      sample: pci-0000:00:14.0-usb-0:3.2
    node:
      description: The device node.
      type: str
      sample: /dev/video0
    name:
      description: The name the camera is listed under.
      type: str
      sample: Conference Camera
    serial:
      description: The USB serial number.
      type: str
      returned: when the camera reports one
      sample: SN0001
    result:
      description:
        - C(success) (written and verified), C(current) (already on I(version), not written),
          C(failure) (refused or lost mid-write), C(busy), C(in-use) (another program streams
          from it; nothing sent), C(error) (could not be opened or read),
          C(skipped) (no extension unit), C(wrong-version) (came back with another version) or
          C(not-back) (written, but not back within I(wait) seconds).
        - In check mode C(outdated) (would be written), C(current), C(error) or C(skipped).
      type: str
      sample: success
    would_write:
      description: Whether a real run would write this camera.
      type: bool
      returned: in check mode
      sample: true
    status:
      description: The status the write ended with, as camflash reports it.
      type: int
      returned: when not in check mode
      sample: 1
    bytes:
      description: Bytes sent to the camera.
      type: int
      returned: when not in check mode
      sample: 65536
    seconds:
      description: How long the write took.
      type: float
      returned: when not in check mode
      sample: 12.5
    before:
      description: The four versions before the write (without the leading V, C(-) where unknown).
      type: dict
      returned: when camflash read them
      sample: {"usb": "2.0.15", "camera": "1.0.3", "af": "1.0.1", "mcu": "1.0.2"}
    after:
      description: The four versions after the camera came back.
      type: dict
      returned: when the camera was written and waited for
      sample: {"usb": "2.0.16", "camera": "1.0.3", "af": "1.0.1", "mcu": "1.0.2"}
    message:
      description: camflash's words on this camera's outcome.
      type: str
      returned: when camflash gives them
      sample: "came back with V2.0.15, expected V2.0.16"
camflash_version:
  description: The version of the camflash that was run.
  returned: when camflash was found
  type: str
  sample: 1.3.0
rc:
  description: camflash's exit code (a non-zero C(rc) marks a task failed, so it is left out otherwise).
  returned: when the task failed after camflash ran
  type: int
  sample: 1
"""

import os
import re

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.six import string_types
from ansible_collections.camflash.cameras.plugins.module_utils.camflash import (
    EXIT_FAILED,
    EXIT_IMAGE,
    EXIT_NO_DEVICE,
    EXIT_NOT_BACK,
    EXIT_OK,
    EXIT_USAGE,
    MAX_JOBS,
    MAX_SECONDS,
    MIN_JOBS,
    MIN_SECONDS,
    Camflash,
    camera_identity,
    ended_text,
    file_digest,
    is_expected_version,
    versions_of,
)

FAILED_RESULTS = ("failure", "busy", "in-use", "error", "wrong-version", "not-back")
# Results after which bytes were sent to the camera.
WRITTEN_RESULTS = ("success", "wrong-version", "not-back")
# Exit codes with which camflash flash ends before it sends anything, saying why.
NOTHING_SENT_EXITS = (EXIT_USAGE, EXIT_IMAGE, EXIT_NO_DEVICE)
# Hex digits of each digest the checksum option takes.
CHECKSUM_LENGTHS = {"sha256": 64, "sha384": 96, "sha512": 128}


def camera_item(value):
    """Element check of `cameras`: strings only. A number would be turned into a string that
    looks like an index, which may not be the camera that was meant."""
    if not isinstance(value, string_types):
        raise TypeError("%r is not a string but a %s: quote it" % (value, type(value).__name__))
    if not value or value != value.strip():
        raise ValueError("%r is empty or has spaces around it" % value)
    if "," in value:
        raise ValueError("%r holds a comma: give each camera as an item of its own" % value)
    return value


def selection(cameras):
    if cameras == ["all"]:
        return ["--all"]
    if "all" in cameras:
        return None
    # The = form keeps an item that starts with "-" from being read as an option.
    return ["--device=%s" % item for item in cameras]


def camera_versions(entry, key):
    value = entry.get(key)
    if isinstance(value, dict):
        return dict((k, value.get(k, "-")) for k in ("usb", "camera", "af", "mcu"))
    return None


def flash_result(entry):
    out = camera_identity(entry)
    out["result"] = entry.get("result")
    for key in ("status", "bytes", "seconds", "protocol", "message"):
        if key in entry:
            out[key] = entry[key]
    for key in ("before", "after"):
        versions = camera_versions(entry, key)
        if versions is not None:
            out[key] = versions
    return out


def check_result(entry, reinstall):
    out = camera_identity(entry)
    out["result"] = entry.get("result")
    if out["result"] != "skipped":
        out["before"] = versions_of(entry)
    out["would_write"] = out["result"] == "outdated" or (reinstall and out["result"] == "current")
    if entry.get("error"):
        out["message"] = entry["error"]
    return out


def count(results, *names):
    return sum(1 for r in results if r["result"] in names)


def summary(results, check_mode):
    parts = []
    if check_mode:
        would = sum(1 for r in results if r["would_write"])
        parts.append("%d would be written" % would)
        labels = (("current", "current"), ("error", "not read"), ("skipped", "skipped"))
        for result, label in labels:
            n = sum(1 for r in results if r["result"] == result and not r["would_write"])
            if n:
                parts.append("%d %s" % (n, label))
        return ", ".join(parts)
    labels = (
        ("success", "written and verified"),
        ("current", "current"),
        ("wrong-version", "came back with the wrong version"),
        ("not-back", "written but not back"),
        ("failure", "failed"),
        ("busy", "busy"),
        ("in-use", "in use by another program (not written)"),
        ("error", "not opened"),
        ("skipped", "skipped (no extension unit)"),
    )
    for result, label in labels:
        n = count(results, result)
        if n or result == "success":
            parts.append("%d %s" % (n, label))
    return ", ".join(parts)


def failure_title(module, rc, what):
    # A room without its camera is news: say so first.
    if rc == EXIT_NO_DEVICE and module.params["cameras"] == ["all"]:
        return "no camera found"
    return what


def parse_checksum(text):
    """(algorithm, lower-case hex) of a checksum option, or None when it is not one."""
    match = re.match(r"([A-Za-z0-9]+):([0-9A-Fa-f]+)\Z", text.strip())
    if not match or CHECKSUM_LENGTHS.get(match.group(1).lower()) != len(match.group(2)):
        return None
    return match.group(1).lower(), match.group(2).lower()


def verify_checksum(module, src, checksum):
    """Ends the module unless the image at src has the checksum the task gives."""
    if checksum is None:
        return
    algorithm, expected = checksum
    try:
        found = file_digest(src, algorithm)
    except (IOError, OSError) as e:
        module.fail_json(msg="the image %s could not be read for its checksum: %s; nothing was sent" % (src, e))
    if found != expected:
        module.fail_json(msg="the image %s does not have the checksum given: its %s is %s, not %s; nothing was sent"
                         % (src, algorithm, found, expected), checksum_found="%s:%s" % (algorithm, found))


def run_check(module, camflash, chosen, version, checksum):
    params = module.params
    src = params["src"]
    if os.path.exists(src):
        verify_checksum(module, src, checksum)
        rc, doc, err = camflash.run(["inspect", src])
        if rc != EXIT_OK:
            camflash.fail_with(rc, doc, err, "the image %s was refused" % src)
    rc, doc, err = camflash.run(["check", "--expect-version", version] + chosen)
    if doc is None or not isinstance(doc.get("results"), list) or rc not in (EXIT_OK, EXIT_FAILED):
        camflash.fail_with(rc, doc, err, failure_title(module, rc, "camflash check"))
    results = [check_result(entry, params["reinstall"]) for entry in doc["results"]]
    changed = any(r["would_write"] for r in results)
    msg = summary(results, True)
    if count(results, "error"):
        module.fail_json(msg="some cameras did not answer: " + msg, changed=changed, results=results, rc=rc,
                         camflash_version=camflash.version)
    module.exit_json(msg=msg, changed=changed, results=results, camflash_version=camflash.version)


def run_flash(module, camflash, chosen, version, checksum):
    params = module.params
    src = os.path.abspath(params["src"])
    if not os.path.isfile(src):
        module.fail_json(msg="the image %s is not a file on this host" % src)
    verify_checksum(module, src, checksum)
    args = ["flash", "--yes", "--expect-version", version, "--protocol", params["protocol"],
            "--wait=%d" % params["wait"]]
    if params["jobs"] is not None:
        args.append("--jobs=%d" % params["jobs"])
    if params["reinstall"]:
        args.append("--reinstall")
    if params["wait_idle"] is not None:
        args.append("--wait-idle=%d" % params["wait_idle"])
    rc, doc, err = camflash.run(args + chosen + [src])
    if doc is not None and isinstance(doc.get("results"), list):
        entries = doc["results"]
    elif doc is not None and "result" in doc and "error" not in doc:
        entries = [doc]  # one camera chosen: camflash answers with that camera's document
    else:
        entries = None
    if entries is None and not (rc in NOTHING_SENT_EXITS or (doc is not None and "error" in doc)):
        # camflash ended without a word (killed, crashed): it may have been writing, and a camera
        # cut off mid-write holds part of the image.
        module.fail_json(msg="camflash flash: %s before it reported; a write may have begun, so a camera's "
                         "EEPROM may differ: check the cameras (camflash info) before trying again" % ended_text(rc),
                         changed=True, rc=rc, stderr=err, camflash_version=camflash.version)
    if entries is None or rc in (EXIT_IMAGE,) or not (rc in (EXIT_OK, EXIT_FAILED, EXIT_NOT_BACK) or rc > 128):
        camflash.fail_with(rc, doc, err, failure_title(module, rc, "camflash flash"))
    results = [flash_result(entry) for entry in entries]
    # Any bytes sent make the task changed, also when that camera then failed.
    changed = any(r["result"] in WRITTEN_RESULTS or (r.get("bytes") or 0) > 0 for r in results)
    msg = summary(results, False)
    failed = [r for r in results if r["result"] in FAILED_RESULTS] or rc != EXIT_OK
    if failed:
        module.fail_json(msg=msg, changed=changed, results=results, rc=rc, stderr=err,
                         camflash_version=camflash.version)
    module.exit_json(msg=msg, changed=changed, results=results, camflash_version=camflash.version)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            src=dict(type="path", required=True),
            version=dict(type="str", required=True),
            cameras=dict(type="list", elements=camera_item, default=["all"]),
            protocol=dict(type="str", choices=["eeprom", "packet", "block"], default="eeprom"),
            wait=dict(type="int", default=60),
            jobs=dict(type="int"),
            checksum=dict(type="str"),
            reinstall=dict(type="bool", default=False),
            wait_idle=dict(type="int"),
            executable=dict(type="path"),
        ),
        supports_check_mode=True,
    )
    params = module.params
    if not is_expected_version(params["version"]):
        module.fail_json(msg="version must be A.B.C or A.B.C.D of ASCII digits, up to five each (a leading V "
                         "allowed), not %r" % params["version"])
    if not MIN_SECONDS <= params["wait"] <= MAX_SECONDS:
        module.fail_json(msg="wait must be from %d to %d seconds, not %d (camflash waits for every written camera)"
                         % (MIN_SECONDS, MAX_SECONDS, params["wait"]))
    if params["wait_idle"] is not None and not MIN_SECONDS <= params["wait_idle"] <= MAX_SECONDS:
        module.fail_json(msg="wait_idle must be from %d to %d seconds, not %d"
                         % (MIN_SECONDS, MAX_SECONDS, params["wait_idle"]))
    if params["jobs"] is not None and not MIN_JOBS <= params["jobs"] <= MAX_JOBS:
        module.fail_json(msg="jobs must be from %d to %d, not %d" % (MIN_JOBS, MAX_JOBS, params["jobs"]))
    checksum = None
    if params["checksum"] is not None:
        checksum = parse_checksum(params["checksum"])
        if checksum is None:
            module.fail_json(msg="checksum must be ALGORITHM:HEX with sha256 (64 hex digits), sha384 (96) or "
                             "sha512 (128), not %r" % params["checksum"])
    chosen = selection(params["cameras"])
    if chosen is None:
        module.fail_json(msg="cameras: 'all' stands alone; list the cameras instead")
    camflash = Camflash(module)
    camflash.require_version()
    version = params["version"].strip()
    if module.check_mode:
        run_check(module, camflash, chosen, version, checksum)
    else:
        run_flash(module, camflash, chosen, version, checksum)


if __name__ == "__main__":
    main()
