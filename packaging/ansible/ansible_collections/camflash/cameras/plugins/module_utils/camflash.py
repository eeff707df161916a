# -*- coding: utf-8 -*-
# Shared by the camflash.cameras modules: finds and runs the camflash command-line tool on the
# managed host, insists on the version the collection ships with, and reads its JSON.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import os
import re

# The collection and camflash are released together: the modules speak the JSON and exit codes of
# the camflash that carries the same version (tests/ansible checks both against the project's).
MIN_CAMFLASH_VERSION = "1.3.0"

# camflash's exit codes.
EXIT_OK = 0
EXIT_FAILED = 1
EXIT_USAGE = 2
EXIT_IMAGE = 3
EXIT_NO_DEVICE = 4
EXIT_NOT_BACK = 5

_VERSION_RE = re.compile(r"^[Vv]?(\d+)(?:\.(\d+)){1,3}$")


def parse_version(text):
    """Returns the numbers of A.B[.C[.D]] (a leading V allowed) as a 4-tuple, or None."""
    if not isinstance(text, str):
        return None
    text = text.strip()
    if not _VERSION_RE.match(text):
        return None
    parts = [int(p) for p in text.lstrip("Vv").split(".")]
    return tuple(parts + [0] * (4 - len(parts)))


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
        msg = "%s: %s" % (what, reason or "camflash ended with exit code %d" % rc)
        if rc == EXIT_USAGE:
            # The modules pass only options they know; a usage error means a camflash that does
            # not know them (a build from before this collection's release).
            msg += " (the camflash.cameras collection needs camflash %s or newer; %s says it is %s)" % (
                MIN_CAMFLASH_VERSION, self.executable, self.version)
        self.module.fail_json(msg=msg, rc=rc, stderr=err, camflash_version=self.version, **extra)
