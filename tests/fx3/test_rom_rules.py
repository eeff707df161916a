#!/usr/bin/env python3
"""The images the camera's ROM cannot start, through the built camflash on the simulated camera:
inspect and flash refuse each of them (exit 3, --force or not, nothing sent) and recover refuses
them before its first request; a sound image with its section in each RAM region passes all
three. Same environment as tests/cli/test_camflash.py."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
from test_camflash import CamflashCase, fx3_image, OK, REJECTED  # noqa: E402
from test_recover import rom_requests  # noqa: E402

# name, image, words of the refusal
UNRUNNABLE = [
    ("section in no RAM", fx3_image([(0x20000000, [1, 2])]), "inside the FX3's RAM"),
    ("past the end of system RAM", fx3_image([(0x4007FFFC, [1, 2])]), "inside the FX3's RAM"),
    ("overlapping sections", fx3_image([(0x40000000, [1, 2]), (0x40000004, [3])]), "overlap"),
    ("entry in D-TCM", fx3_image([(0x10000000, [1])], entry=0x10000000),
     "entry point 0x10000000"),
    ("entry 0xFFFFFFFC", fx3_image([(0x40000000, [1])], entry=0xFFFFFFFC),
     "entry point 0xFFFFFFFC"),
    ("no sections", fx3_image([]), "has no sections"),
    ("no entry record", fx3_image([(0x40000000, [1, 2])])[:-12], "no terminating"),
]

# name, image: code in I-TCM; data in D-TCM with the entry in system RAM; code in system RAM.
SOUND = [
    ("I-TCM", fx3_image([(0x00000000, list(range(64)))], entry=0x00000000)),
    ("D-TCM data", fx3_image([(0x10000000, [5] * 32), (0x40000000, [1, 2, 3])])),
    ("system RAM", fx3_image([(0x40000000, list(range(300)))])),
]


class RomRules(CamflashCase):
    backend = "sim"

    def inspect(self, path):
        return self.run_cli(["--json", "inspect", path])

    def flash(self, path, *extra):
        return self.run_cli(["--json", "-v", "flash", "--yes"] + list(extra) + [path])

    def recover(self, path):
        return self.run_cli(["--json", "-v", "recover", "--yes", path], cameras=1,
                            sim="away=50;recovery=0")

    def test_unrunnable_images_are_refused_by_every_command(self):
        for name, data, words in UNRUNNABLE:
            path = self.write(name + ".img", data)
            with self.subTest(name, command="inspect"):
                result = self.inspect(path)
                self.assertJsonError(result, REJECTED)
                self.assertFalse(result.json()["valid"])
                self.assertTrue(any(words in p for p in result.json()["problems"]),
                                result.json()["problems"])
            for extra in ([], ["--force"]):
                with self.subTest(name, command="flash", extra=extra):
                    result = self.flash(path, *extra)
                    self.assertJsonError(result, REJECTED)
                    message = result.json()["error"]["message"]
                    self.assertIn(words, message)
                    self.assertIn("ROM cannot start this image", message)
                    self.assertEqual(self.requests(result), [])
            with self.subTest(name, command="recover"):
                result = self.recover(path)
                self.assertExit(result, REJECTED)
                self.assertIn(words, result.err)
                self.assertEqual(rom_requests(result), [])
                self.assertEqual(result.json()["steps"][0]["result"], "failure")

    def test_sound_images_in_each_region_pass_every_command(self):
        for name, data in SOUND:
            path = self.write(name + ".img", data)
            with self.subTest(name, command="inspect"):
                result = self.inspect(path)
                self.assertExit(result, OK)
                self.assertEqual(result.json()["problems"], [])
            with self.subTest(name, command="flash"):
                result = self.flash(path)
                self.assertExit(result, OK)
                self.assertEqual(result.json()["result"], "success")
            with self.subTest(name, command="recover"):
                result = self.recover(path)
                self.assertExit(result, OK)
                self.assertEqual(result.json()["result"], "success")
                self.assertTrue(rom_requests(result), "the image went through the bootloader")


if __name__ == "__main__":
    unittest.main()
