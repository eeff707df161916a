#!/usr/bin/env python3
"""check-layers.py on small made-up trees: each include below is either one the layering allows
or one it must refuse, so the check can neither pass everything nor refuse the floors."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "check-layers.py")

# (file, the header it includes, whether the check accepts it)
CASES = [
    ("json/JsonValue.cpp", "device/DeviceInfo.h", False),  # the arrow that once pointed up
    ("json/JsonValue.cpp", "text/Utf8.h", True),
    ("json/JsonValue.cpp", "platform/File.h", True),
    ("json/JsonValue.cpp", "fx3/BootImage.h", False),  # a side layer
    ("fx3/BootImage.cpp", "text/Utf8.h", True),
    ("fx3/BootImage.cpp", "platform/File.h", True),
    ("fx3/BootImage.cpp", "json/JsonValue.h", False),
    ("fx3/BootImage.cpp", "device/Status.h", False),
    ("text/Utf8.cpp", "platform/File.h", True),
    ("text/Utf8.cpp", "json/JsonValue.h", False),
    ("text/Utf8.cpp", "device/DeviceInfo.h", False),
    ("device/DeviceInfo.cpp", "text/Utf8.h", True),
    ("device/sim/SimEeprom.cpp", "fx3/BootImage.h", True),
    ("cli/CliConsole.cpp", "text/TerminalText.h", True),
]


def write(root, rel, text=""):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


class CheckLayers(unittest.TestCase):
    def run_on(self, source, header):
        with tempfile.TemporaryDirectory() as root:
            write(root, header)
            write(root, source, f'#include "{header}"\n')
            return subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)

    def test_each_include_as_the_layering_says(self):
        for source, header, accepted in CASES:
            with self.subTest(source=source, header=header):
                result = self.run_on(source, header)
                self.assertEqual(result.returncode, 0 if accepted else 1, result.stdout)
                if not accepted:
                    self.assertIn(f"{source}:1:", result.stdout)


if __name__ == "__main__":
    unittest.main()
