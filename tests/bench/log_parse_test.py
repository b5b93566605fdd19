"""Reading corvala's text log: a recorded two-worker solve of ft06, and the other ways a run
ends, each as the log lines the solver prints for it."""

import unittest

import bench_support

import log_parse

SEPARATOR = "-" * 80


def parse(text):
    return log_parse.parse_lines(text.splitlines(keepends=True))


class RecordedLogTest(unittest.TestCase):
    def setUp(self):
        with open(bench_support.fixture("ft06_two_workers.log"), encoding="utf-8") as f:
            self.lines = f.readlines()

    def test_solutions_bounds_proof_and_statistics(self):
        r = log_parse.parse_lines(self.lines)
        self.assertEqual(r.solutions, [(0, 73), (0, 65), (1, 59), (2, 55)])
        self.assertEqual(r.bounds, [(0, 43), (0, 47), (1, 52), (3, 55)])
        self.assertEqual((r.objective, r.bound, r.proved, r.infeasible, r.time_limit),
                         (55, 55, True, False, False))
        self.assertEqual(r.time_to_best, 2)
        self.assertAlmostEqual(r.total_time, 3.1)
        self.assertEqual(r.nb_solutions, 4)
        self.assertTrue(r.summary_seen)
        self.assertEqual(r.status(), "optimal")
        self.assertEqual(r.errors, [])

    def test_arrival_times_replace_the_whole_seconds_of_the_log(self):
        parser = log_parse.LogParser()
        for i, line in enumerate(self.lines):
            parser.feed(line, arrival=0.25 * i)
        best = next(i for i, line in enumerate(self.lines) if "Solution 55" in line)
        self.assertEqual(parser.result.time_to_best, 0.25 * best)
        self.assertEqual(parser.result.solutions[-1], (0.25 * best, 55))

    def test_a_log_cut_short_keeps_what_it_said(self):
        # The run was killed after the third solution: no proof, no statistics.
        cut = next(i for i, line in enumerate(self.lines) if "Solution 59" in line) + 1
        r = log_parse.parse_lines(self.lines[:cut])
        self.assertEqual((r.objective, r.bound, r.proved, r.summary_seen), (59, 47, False, False))
        self.assertEqual(r.status(), "feasible")


class RunEndingsTest(unittest.TestCase):
    def test_endings(self):
        # (log, objective, bound, proved, status, time limit)
        cases = [
            # Stopped by the limit with a gap.
            ("   00:01 Solution 700 [Verified] Worker 0\n"
             "   00:04 Lower bound 650 Worker 3\n"
             "   00:10 Time limit reached (10 seconds).\n" + SEPARATOR + "\n"
             "   Objective value: 700\n       Lower bound: 650\n         Solutions: 1\n",
             700, 650, False, "feasible", True),
            # The master's gap test ends the search: no worker part.
            ("   00:01 Solution 930 [Verified] Worker 1\n"
             "   00:02 Lower bound 930 Worker 0\n"
             "   00:02 Current best solution is optimal.\n",
             930, 930, True, "optimal", False),
            ("   00:01 Solution 931 [Verified] Worker 1\n"
             "   00:02 Lower bound 930 Worker 0\n"
             "   00:02 Reached optimality tolerance.\n" + SEPARATOR + "\n"
             "   Objective value: 931 (in tolerance)\n       Lower bound: 930\n",
             931, 930, True, "optimal", False),
            ("   00:00 Worker 2: The problem is infeasible.\n" + SEPARATOR + "\n"
             "The problem is infeasible.\n", None, None, True, "infeasible", False),
            ("   00:00 Problem found infeasible during presolve.\n" + SEPARATOR + "\n"
             "The problem is infeasible.\n", None, None, True, "infeasible", False),
            ("   00:10 Time limit reached (10 seconds).\n" + SEPARATOR + "\n"
             "No solution found.\n", None, None, False, "no solution", True),
            # Colours on (a log recorded from a terminal).
            ("   00:03 \x1b[92mSolution 12 \x1b[0m[\x1b[92mVerified\x1b[0m] Worker 0\n"
             "   00:03 \x1b[95mLower bound 12\x1b[0m Worker 0\n"
             "   00:03 Worker 0: \x1b[94mCurrent best solution is \x1b[0m\x1b[92moptimal\x1b[0m"
             "\x1b[94m.\x1b[0m\n", 12, 12, True, "optimal", False),
            # A maximisation: only improving solutions are logged, so the last one is the best.
            ("   00:01 Solution 5 Worker 0\n   00:02 Upper bound 20 Worker 0\n"
             "   00:03 Solution 15 Worker 1\n", 15, 20, False, "feasible", False),
            # A model without objective: solutions without a value, and a complete search.
            ("   00:00 Solution [Verified] Worker 0\n"
             "   00:00 Worker 0: Search space completely explored.\n",
             None, None, True, "optimal", False),
            # A lexicographic objective: the first level is reported.
            ("   00:01 Solution [7; 3] [Verified] Worker 0\n", 7, None, False, "feasible", False),
            ("Error: noOverlap: parameter 1: Expected SequenceVar, got IntervalVarArray.\n",
             None, None, False, "error", False),
            ("Error: Conversion not implemented: square(IntExpr_0)\n",
             None, None, False, "unavailable", False),
        ]
        for text, objective, bound, proved, status, time_limit in cases:
            with self.subTest(log=text):
                r = parse(text)
                self.assertEqual((r.objective, r.bound, r.proved, r.status(), r.time_limit),
                                 (objective, bound, proved, status, time_limit))

    def test_time_column_over_an_hour_and_a_day(self):
        r = parse("01:02:05 Solution 10 Worker 0\n1:01:01:01 Solution 9 Worker 0\n"
                  "    Total duration: 1:01:01:02.50\n")
        self.assertEqual(r.solutions, [(3725, 10), (90061, 9)])
        self.assertEqual(r.total_time, 90062.5)

    def test_error_lines_are_kept(self):
        r = parse("Error: Missing field 'refs'.\n")
        self.assertEqual(r.errors, ["Missing field 'refs'."])


if __name__ == "__main__":
    bench_support.main()
