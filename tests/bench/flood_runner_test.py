"""The flood runner (bench/flood/run.py) judges a run whose search ends by itself before the stop
as on time: LNS on the enumerate document ends at its first step with a solution, at once, and
with the reader away its run was marked "no" (its duration 2 s short of the limit) and the runner
exited 1."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

import bench_support
from bench_support import needs_binary

RUNNER = os.path.join(bench_support.REPOSITORY, "bench", "flood", "run.py")


@needs_binary
@unittest.skipUnless(os.access("/usr/bin/time", os.X_OK), "no GNU time")
class FloodRunnerTest(unittest.TestCase):
    def test_a_search_that_ends_before_the_stop_is_on_time(self):
        with tempfile.TemporaryDirectory() as out:
            result = subprocess.run(
                [sys.executable, RUNNER, "--document", "enumerate", "--timeLimit", "2", "--away",
                 "4", "--nbWorkers", "1", "--runs", "1", "--mode", "model,server", "--build",
                 os.path.dirname(bench_support.BINARY), "--out", out,
                 # What is judged is the time; a sanitizer build's memory peaks past the default.
                 "--peak", "1000"],
                capture_output=True, text=True, timeout=300)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            with open(os.path.join(out, "results.json")) as f:
                rows = json.load(f)
            self.assertEqual([r["mode"] for r in rows], ["model", "server"])
            for row in rows:
                with self.subTest(mode=row["mode"]):
                    self.assertTrue(row["ok"], row)
                    self.assertEqual(row["status"], 0)
                    # LNS without objective: one step, one solution, long before the limit.
                    self.assertEqual(row["solutions"], 1)
                    self.assertLess(row["duration"], 2)


if __name__ == "__main__":
    bench_support.main()
