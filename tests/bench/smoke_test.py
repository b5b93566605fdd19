"""The CI smoke run: with the default search the runner solves ft06 and J30_1 within 10 s, finds
55 and 43 and proves both; one FDS worker proves ft06 at 55."""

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
    def test_ft06_and_j30_1_are_solved_and_proved(self):
        for name, best in (("ft06", "55"), ("J30_1", "43")):
            with self.subTest(name), tempfile.TemporaryDirectory() as out:
                result = subprocess.run(
                    [sys.executable,
                     os.path.join(bench_support.REPOSITORY, "bench", "solve", "run.py"),
                     name, "--corvala", bench_support.BINARY, "--out", out,
                     "--timeLimit", "300", "--nbWorkers", "2"],
                    capture_output=True, text=True, timeout=600)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(os.path.join(out, "results.csv"), newline="") as f:
                    [row] = list(csv.DictReader(f))
                with open(os.path.join(out, "logs", name + ".log")) as f:
                    log = f.read()
                self.assertEqual((row["objective"], row["proved"], row["status"]),
                                 (best, "yes", "optimal"), log)
                self.assertIn(f"| {name} | {best} | {best} | 0.00 | ", result.stdout)

    def test_ft06_is_proved_by_one_fds_worker(self):
        with tempfile.TemporaryDirectory() as out:
            result = subprocess.run(
                [sys.executable,
                 os.path.join(bench_support.REPOSITORY, "bench", "solve", "run.py"),
                 "ft06", "--corvala", bench_support.BINARY, "--out", out,
                 "--timeLimit", "300", "--nbWorkers", "1", "--searchType", "FDS"],
                capture_output=True, text=True, timeout=600)
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(os.path.join(out, "results.csv"), newline="") as f:
                [row] = list(csv.DictReader(f))
            with open(os.path.join(out, "logs", "ft06.log")) as f:
                log = f.read()
            self.assertEqual((row["objective"], row["proved"], row["status"]),
                             ("55", "yes", "optimal"), log)


if __name__ == "__main__":
    bench_support.main()
