"""The report's figures: the gap by the objective's sense, the summary's means and counts."""

import math
import unittest

import bench_support

import instances
import log_parse
import report


def row(best_known, log, optimal=True, note=""):
    return report.Row(instances.Instance("x", "x", "jobshop", best_known, optimal),
                      log_parse.parse_lines(log.splitlines(keepends=True)), note=note)


class ReportTest(unittest.TestCase):
    def test_gap(self):
        cases = [
            (100, "   00:01 Solution 110 Worker 0\n", 10.0),
            (100, "   00:01 Solution 95 Worker 0\n", -5.0),  # better than the best known
            # A maximisation (its bounds are upper bounds): below the best known is a gap.
            (100, "   00:01 Upper bound 120 Worker 0\n   00:02 Solution 90 Worker 0\n", 10.0),
            (None, "   00:01 Solution 110 Worker 0\n", None),
            (0, "   00:01 Solution 3 Worker 0\n", None),
            (100, "No solution found.\n", None),
        ]
        for best, log, gap in cases:
            with self.subTest(log=log):
                self.assertEqual(row(best, log).gap, gap)

    def test_summary(self):
        rows = [
            row(10, "   00:02 Solution 10 Worker 0\n   00:02 Worker 0: Current best solution is "
                "optimal.\n"),
            row(10, "   00:08 Solution 12 Worker 0\n"),
            # A solution at once counts as MIN_TIME, not as 0 (which would zero the mean).
            row(None, "   00:00 Solution 7 Worker 0\n"),
            row(10, "Error: Missing field 'refs'.\n"),
            row(10, "", note="conversion failed: broken"),
        ]
        s = report.summarize(rows)
        self.assertEqual((s["instances"], s["solved"], s["proved"], s["failed"]), (5, 3, 1, 2))
        self.assertEqual((s["mean_gap"], s["gap_count"]), (10.0, 2))
        self.assertAlmostEqual(s["geomean_time_to_best"], math.exp(
            (math.log(2) + math.log(8) + math.log(report.MIN_TIME)) / 3))
        text = report.markdown(rows)
        self.assertIn("| x | 10 | 12 | 20.00 |  | no | 8.00 |  | feasible |", text)
        self.assertIn("| error: Missing field 'refs'. |", text)
        self.assertIn("| no solution: conversion failed: broken |", text)
        self.assertIn("Failed runs: 2.", text)


if __name__ == "__main__":
    bench_support.main()
