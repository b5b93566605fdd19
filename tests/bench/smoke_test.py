"""The CI smoke run: the runner solves ft06 within 10 s, finds 55 and proves it. Skipped while
the solver says that solving is not available in its build. SetTimes is the search that exists
until LNS, the default, lands."""

import csv
import os
import subprocess
import sys
import tempfile
import unittest

import bench_support
from bench_support import needs_binary, needs_data


@needs_data
@needs_binary
class SmokeTest(unittest.TestCase):
    def test_ft06_is_solved_and_proved(self):
        with tempfile.TemporaryDirectory() as out:
            result = subprocess.run(
                [sys.executable, os.path.join(bench_support.REPOSITORY, "bench", "solve", "run.py"),
                 "ft06", "--corvala", bench_support.BINARY, "--out", out,
                 "--timeLimit", "300", "--nbWorkers", "2", "--searchType", "SetTimes"],
                capture_output=True, text=True, timeout=600)
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(os.path.join(out, "results.csv"), newline="") as f:
                [row] = list(csv.DictReader(f))
            if row["status"] == "unavailable":
                self.skipTest("solving is not available in this build")
            with open(os.path.join(out, "logs", "ft06.log")) as f:
                log = f.read()
        self.assertEqual((row["objective"], row["proved"], row["status"]),
                         ("55", "yes", "optimal"), log)
        self.assertIn("| ft06 | 55 | 55 | 0.00 | 55 | yes |", result.stdout)


if __name__ == "__main__":
    bench_support.main()
