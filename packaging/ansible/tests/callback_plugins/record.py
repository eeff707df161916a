# Callback plugin for the tests: writes every task result and the play recap as JSON lines
# into $CAMFLASH_TEST_RECORD, so that a test reads what each module returned per host.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import os

from ansible.plugins.callback import CallbackBase

DOCUMENTATION = """
name: record
type: aggregate
short_description: records task results as JSON lines for the collection's tests
description: Writes each task result and the recap into the file named by CAMFLASH_TEST_RECORD.
"""


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = "aggregate"
    CALLBACK_NAME = "record"
    CALLBACK_NEEDS_ENABLED = True

    def _write(self, entry):
        with open(os.environ["CAMFLASH_TEST_RECORD"], "a") as out:
            out.write(json.dumps(entry, default=str) + "\n")

    def _result(self, status, result):
        self._write({"kind": "task", "status": status, "host": result._host.get_name(),
                     "task": result._task.get_name(), "result": result._result})

    def v2_runner_on_ok(self, result):
        self._result("ok", result)

    def v2_runner_on_failed(self, result, ignore_errors=False):
        self._result("failed", result)

    def v2_runner_on_skipped(self, result):
        self._result("skipped", result)

    def v2_runner_on_unreachable(self, result):
        self._result("unreachable", result)

    def v2_playbook_on_stats(self, stats):
        hosts = sorted(stats.processed.keys())
        self._write({"kind": "stats", "hosts": dict((h, stats.summarize(h)) for h in hosts)})
