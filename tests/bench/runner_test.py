"""The runner: its command line, how many runs it starts at once, and whole runs against stand-in
solvers (small scripts that print a recorded log, the message of a build that cannot solve, an
error, or never end) over a small data folder of its own."""

import contextlib
import csv
import io
import json
import os
import stat
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

import bench_support

import run

SMALL_JOBSHOP = "2 2\n0 3 1 2\n1 4 0 1\n"


class ArgumentsTest(unittest.TestCase):
    def test_runner_options_instances_and_engine_options_are_told_apart(self):
        cases = [
            (["la", "--timeLimit", "60", "--jobs", "4"], ["la"], ["--timeLimit", "60"], 4),
            (["--searchType=SetTimes", "ft06", "--jobs=2", "J30"], ["ft06", "J30"],
             ["--searchType=SetTimes"], 2),
            # An engine option takes the next argument as its value, as corvala does.
            (["ft06", "--worker1.searchType", "FDS", "la01"], ["ft06", "la01"],
             ["--worker1.searchType", "FDS"], 1),
            (["ft06", "--", "--jobs", "3"], ["ft06"], ["--jobs", "3"], 1),
        ]
        for argv, entries, engine, jobs in cases:
            with self.subTest(argv=argv):
                options, got_entries, got_engine = run.parse_arguments(argv)
                self.assertEqual((got_entries, got_engine, options["jobs"]),
                                 (entries, engine, jobs))

    def test_usage_errors(self):
        cases = [
            (["ft06", "--timeLimit"], "Missing value for engine option --timeLimit."),
            (["ft06", "--csv"], "Missing value for --csv."),
            (["ft06", "--jobs", "two"], "--jobs takes a number, not 'two'."),
            (["ft06", "--jobs", "0"], "--jobs must be at least 1."),
            (["--timeLimit", "5"], "No instances given."),
        ]
        for argv, message in cases:
            with self.subTest(argv=argv), self.assertRaises(run.UsageError) as caught:
                run.parse_arguments(argv)
            self.assertEqual(caught.exception.args[0], message)

    def test_runs_at_once_fit_the_cores(self):
        cases = [
            # (requested, engine options, CORVALA_NB_WORKERS, cores, runs at once)
            (4, ["--nbWorkers", "2"], None, 8, 4),
            (8, ["--nbworkers=3"], None, 8, 2),
            (4, [], None, 8, 1),               # every run takes all cores
            (4, ["--nbWorkers", "0"], "1", 8, 4),  # 0 is automatic: the variable decides
            (4, [], "4", 8, 2),
            (2, ["--nbWorkers", "16"], None, 8, 1),
        ]
        saved = os.environ.pop("CORVALA_NB_WORKERS", None)
        try:
            for requested, engine, variable, cores, expected in cases:
                with self.subTest(engine=engine, variable=variable):
                    if variable is None:
                        os.environ.pop("CORVALA_NB_WORKERS", None)
                    else:
                        os.environ["CORVALA_NB_WORKERS"] = variable
                    self.assertEqual(run.effective_jobs(requested, engine, cores), expected)
        finally:
            os.environ.pop("CORVALA_NB_WORKERS", None)
            if saved is not None:
                os.environ["CORVALA_NB_WORKERS"] = saved


class WholeRunTest(unittest.TestCase):
    """main() end to end over a data folder of three instances with known values."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.data = os.path.join(self.folder.name, "data")
        self.out = os.path.join(self.folder.name, "out")
        os.makedirs(os.path.join(self.data, "jsplib", "instances"))
        entries = [{"name": "ft06", "optimum": 55, "path": "instances/ft06"},
                   {"name": "ft10", "optimum": 930, "path": "instances/ft10"},
                   {"name": "ab1", "optimum": None, "bounds": {"lower": 40, "upper": 50},
                    "path": "instances/ab1"}]
        for entry in entries:
            with open(os.path.join(self.data, "jsplib", entry["path"]), "w") as f:
                f.write(SMALL_JOBSHOP)
        with open(os.path.join(self.data, "jsplib", "instances.json"), "w") as f:
            json.dump(entries, f)

    def solver(self, body):
        """A stand-in solver: a shell script that records its arguments, then runs `body`."""
        path = os.path.join(self.folder.name, "corvala")
        with open(path, "w") as f:
            f.write(f'#!/bin/sh\necho "$@" >> "{self.folder.name}/arguments"\n{body}\n')
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
        return path

    def main(self, *argv):
        stdout, stderr = io.StringIO(), io.StringIO()
        with contextlib.redirect_stdout(stdout), contextlib.redirect_stderr(stderr):
            status = run.main(list(argv))
        return status, stdout.getvalue(), stderr.getvalue()

    def rows(self):
        with open(os.path.join(self.out, "results.csv"), newline="") as f:
            return list(csv.DictReader(f))

    def test_recorded_solve_gives_the_table_the_csv_the_log_and_the_plot(self):
        fixture = bench_support.fixture("ft06_two_workers.log")
        plot = os.path.join(self.folder.name, "ft06.svg")
        status, table, _ = self.main("ft06", "--data", self.data, "--out", self.out,
                                     "--corvala", self.solver(f'cat "{fixture}"'),
                                     "--timeLimit", "10", "--nbWorkers", "2", "--plot", plot)
        self.assertEqual(status, 0)
        self.assertIn("| ft06 | 55 | 55 | 0.00 | 55 | yes |", table)
        self.assertIn("Proved: 1 of 1; with a solution: 1.", table)
        [row] = self.rows()
        self.assertEqual({k: row[k] for k in ("instance", "best_known", "objective",
                                              "gap_percent", "lower_bound", "proved", "status",
                                              "best_known_optimal")},
                         {"instance": "ft06", "best_known": "55", "objective": "55",
                          "gap_percent": "0.00", "lower_bound": "55", "proved": "yes",
                          "status": "optimal", "best_known_optimal": "yes"})
        # Times come from the runner's clock: the stand-in prints everything at once.
        self.assertLess(float(row["time_to_best"]), 5)
        self.assertLessEqual(float(row["time_to_best"]), float(row["total_time"]))
        model = os.path.join(self.out, "models", "ft06.json")
        with open(os.path.join(self.folder.name, "arguments")) as f:
            self.assertEqual(f.read().split(),
                             ["--model", model, "--timeLimit", "10", "--nbWorkers", "2"])
        with open(model) as f:
            self.assertEqual(len(json.load(f)["refs"]), 4)
        with open(os.path.join(self.out, "logs", "ft06.log")) as f, open(fixture) as g:
            self.assertEqual(f.read(), g.read())
        svg = ElementTree.parse(plot).getroot()
        self.assertEqual(len(svg.findall("{http://www.w3.org/2000/svg}path")), 2)

    def test_several_instances_keep_their_order_and_plot_bars(self):
        log = ("   00:00 Solution 60 [Verified] Worker 0\n"
               "   00:01 Time limit reached (1 seconds).\n")
        plot = os.path.join(self.folder.name, "bars.svg")
        status, table, _ = self.main("ab1", "ft*", "--data", self.data, "--out", self.out,
                                     "--corvala", self.solver(f"printf '{log}'"), "--jobs", "3",
                                     "--nbWorkers", "1", "--timeLimit", "1", "--plot", plot)
        self.assertEqual(status, 0)
        self.assertEqual([(r["instance"], r["gap_percent"], r["proved"]) for r in self.rows()],
                         [("ab1", "20.00", "no"), ("ft06", "9.09", "no"),
                          ("ft10", "-93.55", "no")])
        self.assertIn("| ab1 | 50 (open) | 60 |", table)
        self.assertIn("Mean gap to the best known: -21.49 % over 3 instances.", table)
        svg = ElementTree.parse(plot).getroot()
        bars = [r for r in svg.iter("{http://www.w3.org/2000/svg}rect") if r.find(
            "{http://www.w3.org/2000/svg}title") is not None]
        self.assertEqual([b.find("{http://www.w3.org/2000/svg}title").text for b in bars],
                         ["ab1: 20.00 %", "ft06: 9.09 %", "ft10: -93.55 %"])

    def test_failed_runs_are_rows_not_crashes(self):
        cases = [
            ('echo "Error: Conversion not implemented: square(IntExpr_0)"', "unavailable",
             "Not converted by the engine: 1 instances not solved."),
            ('echo "Error: Missing field \'refs\'." >&2; exit 1',
             "error: Missing field 'refs'.", "Failed runs: 1."),
            ("echo '   00:00 Solution 70 Worker 0'; exit 3", "feasible: exit status 3",
             "Failed runs: 1."),
        ]
        for body, status_text, summary in cases:
            with self.subTest(body=body):
                status, table, _ = self.main("ft06", "--data", self.data, "--out", self.out,
                                             "--corvala", self.solver(body))
                self.assertEqual(status, 0)
                self.assertEqual(self.rows()[0]["status"], status_text)
                self.assertIn(summary, table)

    def test_a_run_past_its_time_limit_is_killed(self):
        saved = run.GUARD_MIN
        run.GUARD_MIN = 0.2
        self.addCleanup(setattr, run, "GUARD_MIN", saved)
        status, _, _ = self.main("ft06", "--data", self.data, "--out", self.out, "--corvala",
                                 self.solver("echo '   00:00 Solution 70 Worker 0'\n"
                                             "exec sleep 60"), "--timeLimit", "0")
        self.assertEqual(status, 0)
        [row] = self.rows()
        self.assertEqual((row["objective"], row["status"]), ("70", "feasible: killed after 0.2 s"))
        self.assertLess(float(row["total_time"]), 30)

    def test_bad_instance_lists_and_missing_solver_stop_before_running(self):
        cases = [
            (["nosuch"], "Error: No instance, family or file 'nosuch'."),
            (["zz*"], "Error: No instance matches 'zz*'."),
            (["ft06", "--corvala", os.path.join(self.folder.name, "none")], "Error: no solver"),
        ]
        for argv, message in cases:
            with self.subTest(argv=argv):
                status, table, errors = self.main(*argv, "--data", self.data, "--out", self.out)
                self.assertEqual((status, table), (2, ""))
                self.assertTrue(errors.startswith(message), errors)


class HelpTest(unittest.TestCase):
    """Every runner of bench/ answers --help with its usage on standard output, status 0, and runs
    nothing. Was: the flood runner ran the flood, the memory runner printed its usage after
    "Unknown argument '--help'." with status 2."""

    def test_every_runner_prints_its_usage(self):
        missing = os.path.join(tempfile.gettempdir(), "no-such-corvala-build")
        # (script, what its usage shows, arguments that stop a run at once if --help were ignored)
        cases = [
            ("solve/run.py", "bench/solve/run.py [runner options] INSTANCE...",
             ["--corvala", missing]),
            ("solve/convert.py", "usage: convert.py", []),
            ("flood/run.py", "bench/flood/run.py [--document climb|enumerate|wide]",
             ["--build", missing]),
            ("memory/run.py", "bench/memory/run.py [--case NAME[,NAME...]]",
             ["--corvala", missing]),
            ("scale/run.py", "bench/scale/run.py [--family F[,F...]]", ["--build", missing]),
        ]
        for script, usage, guard in cases:
            with self.subTest(script=script):
                result = subprocess.run(
                    [sys.executable, os.path.join(bench_support.REPOSITORY, "bench", script),
                     "--help", *guard], capture_output=True, text=True, timeout=120)
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                self.assertIn(usage, result.stdout)


if __name__ == "__main__":
    bench_support.main()
