#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: camera_firmware
short_description: Write a firmware image or package to conference cameras and verify that they run it
version_added: "1.3.0"
description:
  - Writes a boot image (C(*.img)) or a firmware package (C(*.cab)) that is already on the
    managed host into the host's conference cameras with C(camflash flash), waits for every
    written camera to come back and checks that it reports the new USB controller version.
  - A file that starts with C(MSCF) is a package, whatever its name. Its manifest names the
    camera models it is for and its release, the version every written camera must come back
    with; I(version) may then be left out. camflash on the managed host judges the package
    (checksums, signatures, the trusted keys installed there) before anything is sent.
  - A camera that already reports I(version) (or the package's release) is left alone (result
    C(current)), so running the task again changes nothing; I(reinstall) writes it anyway.
  - With a package, a camera of another model is C(skipped) (C(reason) "firmware for another
    model"; a room may have two models), a camera that runs a newer version than the release is
    C(newer) and not written unless I(allow_older), and a camera below the package's requirement
    is C(unmet-requirement) and not written.
  - In check mode it only reads the versions (C(camflash check)) and reports the cameras that would
    be written as C(outdated); nothing is sent to a camera. With a package it also reads the
    package (C(camflash inspect)) and the cameras' USB ids, and reports the cameras a real run
    would leave alone as C(skipped), C(newer) or C(unmet-requirement).
  - The task fails when any chosen camera ends as C(failure), C(busy), C(in-use), C(error),
    C(wrong-version), C(not-back) or C(unmet-requirement), when camflash refuses the image or the
    package (exit code 3, for example a signature the host's trust policy refuses), and when the
    host has no camera with the extension unit at all, or none of the package's models (exit
    code 4). Cameras without the extension unit or of another model are listed as C(skipped),
    and C(newer) cameras as done; neither fails the task.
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
      - The boot image or firmware package on the managed host (copy it there first, for example
        with M(ansible.builtin.copy)).
      - A file that starts with C(MSCF) is a package, whatever its name; anything else is a raw
        boot image.
      - In check mode it may be missing (I(version) is then needed); when it is there, it is
        checked with C(camflash inspect).
    type: path
    required: true
  version:
    description:
      - The USB controller version that the image carries, as C(camflash info) shows it
        (C(A.B.C) or C(A.B.C.D), a leading C(V) allowed; missing trailing parts count as zero).
      - Each part is one to five ASCII digits, the form C(camflash --expect-version) takes;
        anything else (C(2.0), other scripts' digits) is refused before camflash runs.
      - A camera that reports it is C(current); a written camera must come back reporting it.
      - Required for a raw image. For a package it is optional, since the package names its
        release; when given it must be that release, else the task fails with nothing written.
    type: str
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
  allow_older:
    description:
      - With a package, also write cameras that run a newer version than the package's release
        (a downgrade; C(camflash flash --allow-older)). Each is waited for and must come back
        with the release.
      - Without it such a camera is not written and ends as C(newer), which counts as done.
      - A raw image carries no version of its own and is written whatever a camera runs, so
        this option changes nothing for one.
    type: bool
    default: false
    version_added: "1.4.0"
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
  - When the managed host has trusted keys installed (C(*.ed25519) files in
    C(/etc/camflash/trusted-keys/)), camflash there writes only packages signed by one of them and
    refuses raw images; the task then fails with camflash's reason and nothing written.
  - In check mode with a package, a camera's model is matched by the USB vendor and product id
    camflash lists it with. A camera camflash lists without them cannot be matched; it is
    reported as C(skipped) with that reason, as a real run would not write it either.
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

- name: Bring every camera of its model to the release of a signed package
  camflash.cameras.camera_firmware:
    src: /var/tmp/camera-2.0.16.cab

- name: Write a package only if it carries the release meant, downgrading newer cameras
  camflash.cameras.camera_firmware:
    src: /var/tmp/camera-2.0.15.cab
    version: 2.0.15
    allow_older: true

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
          C(skipped) (no extension unit, or with a package another model), C(wrong-version)
          (came back with another version) or C(not-back) (written, but not back within
          I(wait) seconds).
        - With a package also C(newer) (runs a newer version than the release; not written, done)
          and C(unmet-requirement) (below the package's requirement; not written, a failure).
        - In check mode C(outdated) (would be written), C(current), C(error) or C(skipped), and
          with a package C(newer) or C(unmet-requirement).
      type: str
      sample: success
    reason:
      description: Why camflash did not write the camera (with a package), in its words.
      type: str
      returned: when camflash gives one
      sample: firmware for another model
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
package:
  description: The package I(src) holds, as camflash read it on the managed host.
  returned: when I(src) is a package that camflash read
  type: dict
  version_added: "1.4.0"
  contains:
    file:
      description: The package file.
      type: str
      sample: /var/tmp/camera-2.0.16.cab
    release:
      description: The release version it carries, the version written cameras must come back with.
      type: str
      sample: 2.0.16
    manifest_id:
      description: The id of its manifest.
      type: str
      sample: org.example.camera.firmware
    signed_by:
      description: The trusted key file that signed it.
      type: str
      returned: when signed by a key the managed host trusts
      sample: release.ed25519
camflash_version:
  description: The version of the camflash that was run.
  returned: when camflash was found
  type: str
  sample: 1.4.0
rc:
  description: camflash's exit code (a non-zero C(rc) marks a task failed, so it is left out otherwise).
  returned: when the task failed after camflash ran
  type: int
  sample: 1
"""

import os
import re
import uuid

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
    parse_version,
    versions_of,
)

FAILED_RESULTS = ("failure", "busy", "in-use", "error", "wrong-version", "not-back", "unmet-requirement")
# Results after which bytes were sent to the camera.
WRITTEN_RESULTS = ("success", "wrong-version", "not-back")
# Exit codes with which camflash flash ends before it sends anything, saying why.
NOTHING_SENT_EXITS = (EXIT_USAGE, EXIT_IMAGE, EXIT_NO_DEVICE)
# Hex digits of each digest the checksum option takes.
CHECKSUM_LENGTHS = {"sha256": 64, "sha384": 96, "sha512": 128}
# The first bytes of a cabinet archive: such a file is a package, whatever its name.
PACKAGE_MAGIC = b"MSCF"
# camflash's reasons for cameras a package does not fit, as it words them.
OTHER_MODEL = "firmware for another model"
UNKNOWN_MODEL = "the camera's USB vendor and product id are not known, so its model cannot be matched"
NEWER = "it runs a newer version than the package's release (--allow-older writes it)"
UNMET = "its version does not meet the package's requirement"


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
    for key in ("status", "bytes", "seconds", "protocol", "message", "reason"):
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


def model_guid(vendor_id, product_id):
    """The GUID a manifest names a camera model by: the name-based UUID (version 5, SHA-1, DNS
    namespace) of its instance id USB\\VID_XXXX&PID_YYYY, as the firmware ecosystem derives it."""
    return str(uuid.uuid5(uuid.NAMESPACE_DNS, "USB\\VID_%04X&PID_%04X" % (vendor_id, product_id)))


def usb_ids(entry):
    """(vendor, product) of a camflash entry, or None when camflash does not know them."""
    try:
        ids = int(entry["vendorId"], 16), int(entry["productId"], 16)
    except (KeyError, TypeError, ValueError):
        return None
    return ids if ids != (0, 0) else None


def fit_package(out, ids, package, reinstall, allow_older):
    """Turns a check-mode result into what flash would do with the package for that camera: the
    order camflash decides in (model, current, newer, requirement)."""
    if out["result"] in ("skipped", "error"):
        return
    if ids is None or model_guid(*ids) not in package["guids"]:
        out.update(result="skipped", would_write=False, reason=UNKNOWN_MODEL if ids is None else OTHER_MODEL)
        return
    if out["result"] == "current" and not reinstall:
        return
    usb = parse_version(out["before"]["usb"])
    if usb is not None and usb > parse_version(package["release"]) and not allow_older:
        out.update(result="newer", would_write=False, reason=NEWER)
        return
    # Without a requirement an unread version does not stop the write, as with a raw image.
    required = parse_version(package.get("requires") or "")
    if required is not None and (usb is None or usb < required):
        out.update(result="unmet-requirement", would_write=False, reason=UNMET)


def count(results, *names):
    return sum(1 for r in results if r["result"] in names)


def skipped_labels(results, check_mode):
    """The skipped cameras counted by why: no extension unit, another model, model unknown."""
    whys = {}
    for r in results:
        if r["result"] == "skipped" and not (check_mode and r["would_write"]):
            reason = r.get("reason")
            why = "no extension unit" if not reason else "another model" if reason == OTHER_MODEL else \
                "model not known" if reason == UNKNOWN_MODEL else reason
            whys[why] = whys.get(why, 0) + 1
    return ["%d skipped (%s)" % (n, why) for why, n in sorted(whys.items())]


def summary(results, check_mode):
    parts = []
    if check_mode:
        would = sum(1 for r in results if r["would_write"])
        parts.append("%d would be written" % would)
        labels = (("current", "current"), ("newer", "newer than the release"),
                  ("unmet-requirement", "below the package's requirement"), ("error", "not read"))
        for result, label in labels:
            n = sum(1 for r in results if r["result"] == result and not r["would_write"])
            if n:
                parts.append("%d %s" % (n, label))
        return ", ".join(parts + skipped_labels(results, True))
    labels = (
        ("success", "written and verified"),
        ("current", "current"),
        ("newer", "newer than the release (not written)"),
        ("unmet-requirement", "below the package's requirement (not written)"),
        ("wrong-version", "came back with the wrong version"),
        ("not-back", "written but not back"),
        ("failure", "failed"),
        ("busy", "busy"),
        ("in-use", "in use by another program (not written)"),
        ("error", "not opened"),
    )
    for result, label in labels:
        n = count(results, result)
        if n or result == "success":
            parts.append("%d %s" % (n, label))
    return ", ".join(parts + skipped_labels(results, False))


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
    """Ends the module unless the file at src has the checksum the task gives."""
    if checksum is None:
        return
    algorithm, expected = checksum
    try:
        found = file_digest(src, algorithm)
    except (IOError, OSError) as e:
        module.fail_json(msg="%s could not be read for its checksum: %s; nothing was sent" % (src, e))
    if found != expected:
        module.fail_json(msg="%s does not have the checksum given: its %s is %s, not %s; nothing was sent"
                         % (src, algorithm, found, expected), checksum_found="%s:%s" % (algorithm, found))


def is_package(module, src):
    """Whether the file at src is a firmware package (a cabinet archive), by its first bytes."""
    try:
        with open(src, "rb") as f:
            return f.read(len(PACKAGE_MAGIC)) == PACKAGE_MAGIC
    except (IOError, OSError) as e:
        module.fail_json(msg="%s could not be read: %s; nothing was sent" % (src, e))


def examine_src(module, checksum):
    """(src, kind) with kind "package", "image" or, in check mode, None for a file not there yet.
    Ends the module for a file that cannot be written (missing, another checksum) and for a raw
    image without a version, before anything is sent."""
    src = module.params["src"]
    if not module.check_mode:
        src = os.path.abspath(src)
        if not os.path.isfile(src):
            module.fail_json(msg="%s is not a file on this host" % src)
    elif not os.path.exists(src):
        if module.params["version"] is None:
            module.fail_json(msg="%s is not on this host yet (check mode copies nothing), so whether it is a package "
                             "and its release cannot be read: give version to compare the cameras with" % src)
        return src, None
    verify_checksum(module, src, checksum)
    if module.params["version"] is None:
        raw_needs_version(module, src)
    return src, "package" if is_package(module, src) else "image"


def raw_needs_version(module, src):
    """Ends the module when src is a raw image, which, unlike a package, does not name its version."""
    if not is_package(module, src):
        module.fail_json(msg="version is required for a raw image (%s is not a package: it does not start with "
                         "MSCF)" % src)


def read_package(module, camflash, src):
    """What camflash on this host says of the package at src: ends the module when it would not
    write it, or when the task's version is not its release. Returns the package's facts."""
    rc, doc, err = camflash.run(["inspect", src])
    info = doc.get("package") if doc else None
    if rc != EXIT_OK or not isinstance(info, dict) or parse_version(info.get("release")) is None:
        camflash.fail_with(rc, doc, err, "the package %s was refused (nothing was sent)" % src)
    version = module.params["version"]
    if version is not None and parse_version(version) != parse_version(info["release"]):
        module.fail_json(msg="the package %s carries release %s, not the version %s the task gives; nothing was sent"
                         % (src, info["release"], version.strip()), camflash_version=camflash.version)
    requires = info.get("requires")
    return {
        "file": src,
        "release": info["release"],
        "manifest_id": info.get("manifestId"),
        "signed_by": info.get("signedBy"),
        "requires": requires if isinstance(requires, str) and requires else None,
        # Each model the manifest provides: {"guid": G, "cameras": [the listed cameras of it]}.
        "guids": set(str(g.get("guid")).lower() for g in info.get("guids") or [] if isinstance(g, dict)),
    }


def package_facts(package):
    """The package as the task returns it."""
    return dict((k, package[k]) for k in ("file", "release", "manifest_id", "signed_by") if package[k] is not None)


def read_usb_ids(camflash):
    """{index: (vendor, product)} of the cameras camflash lists, for those it knows them of."""
    rc, doc, err = camflash.run(["list"])
    devices = doc.get("devices") if doc else None
    if rc != EXIT_OK or not isinstance(devices, list):
        camflash.fail_with(rc, doc, err, "camflash list")
    return dict((d.get("index"), usb_ids(d)) for d in devices if isinstance(d, dict))


def run_check(module, camflash, chosen, src, kind):
    params = module.params
    version = params["version"]
    package = None
    if kind == "package":
        package = read_package(module, camflash, src)
        version = package["release"]
    elif kind == "image":
        rc, doc, err = camflash.run(["inspect", src])
        if rc != EXIT_OK:
            camflash.fail_with(rc, doc, err, "the image %s was refused" % src)
    rc, doc, err = camflash.run(["check", "--expect-version", version.strip()] + chosen)
    if doc is None or not isinstance(doc.get("results"), list) or rc not in (EXIT_OK, EXIT_FAILED):
        camflash.fail_with(rc, doc, err, failure_title(module, rc, "camflash check"))
    results = [check_result(entry, params["reinstall"]) for entry in doc["results"]]
    extra = {}
    if package is not None:
        listed = read_usb_ids(camflash)
        for entry, out in zip(doc["results"], results):
            ids = usb_ids(entry) or listed.get(entry.get("index"))
            fit_package(out, ids, package, params["reinstall"], params["allow_older"])
        extra["package"] = package_facts(package)
    changed = any(r["would_write"] for r in results)
    msg = summary(results, True)
    if kind is None:
        msg += " (%s is not on this host yet: the versions are compared with version only; a package's models " \
               "and requirement are not known)" % src
    if package is not None and all(r["result"] == "skipped" for r in results):
        # What flash ends with (exit 4) when no chosen camera is of the package's models.
        module.fail_json(msg="no chosen camera is of a model the package %s is for: %s" % (src, msg), changed=False,
                         results=results, camflash_version=camflash.version, **extra)
    if count(results, "error", "unmet-requirement"):
        module.fail_json(msg="some cameras did not answer or would not be written: " + msg, changed=changed,
                         results=results, rc=rc, camflash_version=camflash.version, **extra)
    module.exit_json(msg=msg, changed=changed, results=results, camflash_version=camflash.version, **extra)


def run_flash(module, camflash, chosen, src, kind):
    params = module.params
    args = ["flash", "--yes", "--protocol", params["protocol"], "--wait=%d" % params["wait"]]
    package = None
    extra = {}
    if kind == "package":
        package = read_package(module, camflash, src)
        extra["package"] = package_facts(package)
        # The release is the version expected back; camflash takes it from the package.
        if params["allow_older"]:
            args.append("--allow-older")
    else:
        args[2:2] = ["--expect-version", params["version"].strip()]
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
                         changed=True, rc=rc, stderr=err, camflash_version=camflash.version, **extra)
    results = [flash_result(entry) for entry in entries or []]
    if entries is None or rc in (EXIT_IMAGE,) or not (rc in (EXIT_OK, EXIT_FAILED, EXIT_NOT_BACK) or rc > 128):
        if results:
            extra["results"] = results
        title = "camflash flash" if package is not None else failure_title(module, rc, "camflash flash")
        camflash.fail_with(rc, doc, err, title, **extra)
    # Any bytes sent make the task changed, also when that camera then failed.
    changed = any(r["result"] in WRITTEN_RESULTS or (r.get("bytes") or 0) > 0 for r in results)
    msg = summary(results, False)
    failed = [r for r in results if r["result"] in FAILED_RESULTS] or rc != EXIT_OK
    if failed:
        module.fail_json(msg=msg, changed=changed, results=results, rc=rc, stderr=err,
                         camflash_version=camflash.version, **extra)
    module.exit_json(msg=msg, changed=changed, results=results, camflash_version=camflash.version, **extra)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            src=dict(type="path", required=True),
            version=dict(type="str"),
            cameras=dict(type="list", elements=camera_item, default=["all"]),
            protocol=dict(type="str", choices=["eeprom", "packet", "block"], default="eeprom"),
            wait=dict(type="int", default=60),
            jobs=dict(type="int"),
            checksum=dict(type="str"),
            reinstall=dict(type="bool", default=False),
            allow_older=dict(type="bool", default=False),
            wait_idle=dict(type="int"),
            executable=dict(type="path"),
        ),
        supports_check_mode=True,
    )
    params = module.params
    if params["version"] is not None and not is_expected_version(params["version"]):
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
    if params["version"] is None and os.path.isfile(params["src"]):
        raw_needs_version(module, params["src"])  # a fault of the task itself: camflash is not asked
    camflash = Camflash(module)
    camflash.require_version()
    src, kind = examine_src(module, checksum)
    if module.check_mode:
        run_check(module, camflash, chosen, src, kind)
    else:
        run_flash(module, camflash, chosen, src, kind)


if __name__ == "__main__":
    main()
