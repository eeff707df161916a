# -*- coding: utf-8 -*-
# Shared by the camflash.cameras modules: finds and runs the camflash command-line tool on the
# managed host, insists on the version the collection ships with, and reads its JSON.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import hashlib
import json
import os
import re
import signal

# The collection and camflash are released together: the modules speak the JSON and exit codes of
# the camflash that carries the same version (tests/ansible checks both against the project's).
MIN_CAMFLASH_VERSION = "1.4.0"

# camflash's exit codes.
EXIT_OK = 0
EXIT_FAILED = 1
EXIT_USAGE = 2
EXIT_IMAGE = 3
EXIT_NO_DEVICE = 4
EXIT_NOT_BACK = 5

# What camflash accepts, so that a value the module lets through is one camflash takes too:
# the range of --wait and --jobs, and the form of --expect-version (ASCII digits only: Python's
# \d and int() would also take other scripts' digits, which camflash refuses).
MIN_SECONDS = 1
MAX_SECONDS = 86400
MIN_JOBS = 1
MAX_JOBS = 1000
_VERSION_RE = re.compile(r"[Vv]?[0-9]{1,5}(?:\.[0-9]{1,5}){1,3}\Z")


def parse_version(text):
    """Returns the numbers of A.B[.C[.D]] (a leading V allowed) as a 4-tuple, or None."""
    if not isinstance(text, str):
        return None
    text = text.strip()
    if not _VERSION_RE.match(text):
        return None
    parts = [int(p) for p in text.lstrip("Vv").split(".")]
    return tuple(parts + [0] * (4 - len(parts)))


def is_expected_version(text):
    """Whether camflash takes `text` (spaces around it aside) for --expect-version: A.B.C or
    A.B.C.D, a leading V allowed."""
    return parse_version(text) is not None and text.strip().count(".") >= 2


def plain_version(text):
    """A version as camflash prints it in JSON: without the leading V ("-" stays "-")."""
    if isinstance(text, str) and text[:1] in ("V", "v") and parse_version(text):
        return text[1:]
    return text


def versions_of(entry):
    """The four versions of an `info`-style entry in the shape of camflash's before/after."""
    return {
        "usb": plain_version(entry.get("usbVersion", "-")),
        "camera": plain_version(entry.get("cameraVersion", "-")),
        "af": plain_version(entry.get("afVersion", "-")),
        "mcu": plain_version(entry.get("mcuVersion", "-")),
    }


def camera_identity(entry):
    """The keys that name a camera: index, id, node, name and serial (when it reports one)."""
    out = {
        "index": entry.get("index"),
        "id": entry.get("id"),
        "node": entry.get("node"),
        "name": entry.get("name"),
    }
    if entry.get("serial"):
        out["serial"] = entry["serial"]
    return out


class Camflash:
    """One module's access to camflash. Every failure ends the module with fail_json."""

    def __init__(self, module):
        self.module = module
        self.executable = self._find(module.params.get("executable"))
        self.version = None

    def _find(self, executable):
        if executable:
            path = executable
            try:
                found = self.module.get_bin_path(path) if "/" not in path else path
            except Exception:
                found = None
            if not found or not os.path.isfile(found) or not os.access(found, os.X_OK):
                self.module.fail_json(
                    msg="camflash was not found at %s: the camflash.cameras collection needs "
                    "camflash %s or newer; install it or point 'executable' at it" % (path, MIN_CAMFLASH_VERSION)
                )
            return found
        found = self.module.get_bin_path("camflash")
        if not found:
            self.module.fail_json(
                msg="camflash was not found on the PATH: the camflash.cameras collection needs "
                "camflash %s or newer; install it or point 'executable' at it" % MIN_CAMFLASH_VERSION
            )
        return found

    def run(self, args):
        """Runs `camflash --json ARGS`; returns (rc, document, stderr). The document is None
        when stdout held no JSON object."""
        rc, out, err = self.module.run_command([self.executable, "--json"] + list(args))
        try:
            doc = json.loads(out)
        except ValueError:
            doc = None
        if not isinstance(doc, dict):
            doc = None
        return rc, doc, err

    def require_version(self):
        """Ends the module unless camflash is at least the version the collection needs."""
        rc, doc, err = self.run(["--version"])
        found = doc.get("version") if doc else None
        if rc != 0 or parse_version(found) is None:
            self.module.fail_json(
                msg="%s did not say its version (it may be too old): the camflash.cameras "
                "collection needs camflash %s or newer" % (self.executable, MIN_CAMFLASH_VERSION),
                rc=rc,
                stderr=err,
            )
        if parse_version(found) < parse_version(MIN_CAMFLASH_VERSION):
            self.module.fail_json(
                msg="camflash %s at %s is too old: the camflash.cameras collection needs "
                "camflash %s or newer" % (found, self.executable, MIN_CAMFLASH_VERSION),
                camflash_version=found,
            )
        self.version = found
        return found

    def fail_with(self, rc, doc, err, what, **extra):
        """Ends the module for a camflash run that gave no usable answer, with its own reason."""
        reason = None
        if doc and isinstance(doc.get("error"), dict):
            reason = doc["error"].get("message")
        if not reason:
            reason = (err or "").strip().splitlines()[-1] if (err or "").strip() else None
        if rc == EXIT_NO_DEVICE and reason is None:
            reason = "no camera found"
        msg = "%s: %s" % (what, reason or ended_text(rc))
        if rc == EXIT_USAGE and reason and _UNKNOWN_NAME_RE.search(reason):
            # The modules pass only commands and options camflash has had since this release, so
            # camflash not knowing one means a build from before it. A value camflash refuses is
            # not about its version: its own words above say what is wrong.
            msg += " (the camflash.cameras collection needs camflash %s or newer; %s says it is %s)" % (
                MIN_CAMFLASH_VERSION, self.executable, self.version)
        self.module.fail_json(msg=msg, rc=rc, stderr=err, camflash_version=self.version, **extra)


# camflash's usage errors for a command or option it does not know.
_UNKNOWN_NAME_RE = re.compile(r"unknown (command|option)|is not an option of")


def ended_text(rc):
    """How a camflash run ended that gave no answer of its own."""
    if rc < 0:
        try:
            name = " (%s)" % signal.Signals(-rc).name
        except (AttributeError, ValueError):
            name = ""
        return "camflash was killed by signal %d%s" % (-rc, name)
    if rc > 128:
        return "camflash ended with exit code %d (signal %d)" % (rc, rc - 128)
    return "camflash ended with exit code %d" % rc


def file_digest(path, algorithm):
    """The hex digest of the file at `path`, read in pieces."""
    digest = hashlib.new(algorithm)
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()
