"""The memory runner (bench/memory/run.py): its documents are models the solver runs to its time
limit, and its table holds a peak and the workers' memory for every run; bad options are
refused with the usage."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

import bench_support
from bench_support import needs_binary

RUNNER = os.path.join(bench_support.REPOSITORY, "bench", "memory", "run.py")


def run_runner(*args):
    return subprocess.run([sys.executable, RUNNER, *args], capture_output=True, text=True,
                          timeout=300)


@needs_binary
@unittest.skipUnless(os.access("/usr/bin/time", os.X_OK), "no GNU time")
class MemoryRunnerTest(unittest.TestCase):
    def test_every_case_runs_to_its_limits_and_gets_a_row(self):
        with tempfile.TemporaryDirectory() as out:
            result = run_runner("--limits", "1,2", "--jobs", "2", "--corvala",
                                bench_support.BINARY, "--out", out)
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(os.path.join(out, "results.json")) as f:
                rows = json.load(f)
            self.assertEqual([r["case"] for r in rows],
                             ["wide-fds", "wide-fdslb", "wide-fdslb-tol0", "knapsack-fdslb-tol0",
                              "flood-lns", "flood-settimes"])
            for row in rows:
                for limit in ("1", "2"):
                    run = row["runs"][limit]
                    with self.subTest(case=row["case"], limit=limit):
                        self.assertEqual(run["state"], "ok")
                        self.assertGreater(run["peakKB"], 0)
                        self.assertIsNotNone(run["workerMemory"])
                self.assertIn(f"| {row['case']} | corvala | ", result.stdout)

    def test_bad_options_are_refused_with_the_usage(self):
        for args, message in ((["--case", "wide"], "Unknown case 'wide'"),
                              (["--limits", "ten"], "--limits takes whole seconds"),
                              (["--jobs", "0"], "--jobs takes a positive number"),
                              (["--corvala"], "Option --corvala needs a value."),
                              (["--corvala", "/nonexistent"], "No program at /nonexistent.")):
            with self.subTest(args=args):
                result = run_runner(*args)
                self.assertEqual(result.returncode, 2)
                self.assertIn(message, result.stderr)


if __name__ == "__main__":
    bench_support.main()
