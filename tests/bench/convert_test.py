"""The converter from job-shop and Patterson instances to model documents: the shape of the
models, the refusal of broken files, and the solver's reader accepting what it writes."""

import collections
import json
import os
import re
import subprocess
import tempfile
import unittest

import bench_support
from bench_support import needs_binary, needs_data

import convert

SMALL_JOBSHOP = """# a 2x2 instance
# with comments before the header
2 2
0 3 1 2
1 4 0 1
"""

# Four activities, two resources: resource 2 is used by nobody, activity 3 demands 0 of
# resource 1; activities 1 and 4 are the zero-length dummies.
SMALL_PATTERSON = """4 2
5 7
0 0 0 2 2 3
3 4 0 1 4
2 0 0 1 4
0 0 0 0
"""


def functions(document):
    """How often each function is called at the top level of the model."""
    return collections.Counter(item["func"] for item in document["model"])


def interval_names(document):
    return [ref["name"] for ref in document["refs"] if ref["func"] == "intervalVar"]


class ConvertTest(unittest.TestCase):
    def test_small_jobshop_document(self):
        document = convert.convert_text(SMALL_JOBSHOP, "tiny")
        r = [{"ref": i} for i in range(4)]
        self.assertEqual(interval_names(document), ["J0O0M0", "J0O1M1", "J1O0M1", "J1O1M0"])
        self.assertEqual([ref["lengthMin"] for ref in document["refs"]], [3, 2, 4, 1])
        self.assertEqual([ref["lengthMax"] for ref in document["refs"]], [3, 2, 4, 1])
        self.assertEqual(document["model"], [
            {"func": "endBeforeStart", "args": [r[0], r[1]]},
            {"func": "endBeforeStart", "args": [r[2], r[3]]},
            {"func": "noOverlap", "args": [{"func": "sequenceVar", "args": [[r[0], r[3]]]}]},
            {"func": "noOverlap", "args": [{"func": "sequenceVar", "args": [[r[1], r[2]]]}]},
        ])
        self.assertEqual(document["objective"], {"func": "minimize", "args": [
            {"func": "intMax", "args": [[{"func": "endOf", "args": [x]} for x in r]]}]})
        self.assertEqual(document["name"], "tiny")
        self.assertNotIn("parameters", document)  # would override the runner's engine options

    def test_small_patterson_document(self):
        document = convert.convert_text(SMALL_PATTERSON, "tiny")
        r = [{"ref": i} for i in range(4)]
        self.assertEqual(interval_names(document), ["A1", "A2", "A3", "A4"])
        self.assertEqual([ref["lengthMin"] for ref in document["refs"]], [0, 3, 2, 0])
        self.assertEqual(document["model"], [
            {"func": "endBeforeStart", "args": [r[0], r[1]]},
            {"func": "endBeforeStart", "args": [r[0], r[2]]},
            {"func": "endBeforeStart", "args": [r[1], r[3]]},
            {"func": "endBeforeStart", "args": [r[2], r[3]]},
            # Only activity 2 uses resource 1; nothing uses resource 2.
            {"func": "cumulLe", "args": [
                {"func": "cumulSum", "args": [[{"func": "pulse", "args": [r[1], 4]}]]}, 5]},
        ])
        self.assertEqual(len(document["objective"]["args"][0]["args"][0]), 4)

    def test_format_is_told_from_the_second_line(self):
        self.assertEqual(convert.guess_format(SMALL_JOBSHOP), convert.JOBSHOP)
        self.assertEqual(convert.guess_format(SMALL_PATTERSON), convert.PATTERSON)
        for text in ("", "3\n", "2 2\n1 2 3\n"):
            with self.assertRaises(convert.ConversionError, msg=repr(text)):
                convert.guess_format(text)

    def test_broken_files_are_refused_with_their_line(self):
        cases = [
            (convert.JOBSHOP, "# only a comment\n", "holds no data"),
            (convert.JOBSHOP, "2 2\n0 3 1 2\n", "Expected 2 job lines, found 1"),
            (convert.JOBSHOP, "1 2\n0 3 1 2\n9 9\n", "Line 3: data after the last job"),
            (convert.JOBSHOP, "1 2\n0 3 1\n", "Line 2: expected pairs"),
            (convert.JOBSHOP, "1 2\n0 3 2 2\n", "Line 2: machine 2 is outside 0..1"),
            (convert.JOBSHOP, "1 2\n0 -3 1 2\n", "Line 2: duration -3 is outside"),
            (convert.JOBSHOP, "1 2\n0 3.5 1 2\n", "Line 2: duration '3.5' is not an integer"),
            (convert.JOBSHOP, "0 2\n", "Line 1: job count 0 is outside"),
            (convert.PATTERSON, "2 1\n5\n1 1 1 3\n0 0 0\n", "successor of activity 1 3 is "
             "outside 1..2"),
            (convert.PATTERSON, "2 1\n5\n1 1 1 1\n0 0 0\n", "Activity 1 is its own successor"),
            (convert.PATTERSON, "2 1\n5\n1 1 1 2\n0 0\n", "ends early: successor count of "
             "activity 2"),
            (convert.PATTERSON, "2 1\n5\n1 1 1 2\n0 0 0\n7\n", "Line 5: data after the last "
             "activity"),
            (convert.PATTERSON, "2 1\n5\n1 -1 1 2\n0 0 0\n", "demand of activity 1 on "
             "resource 1 -1 is outside"),
        ]
        for fmt, text, message in cases:
            with self.assertRaises(convert.ConversionError, msg=text) as caught:
                convert.convert_text(text, "broken", fmt)
            self.assertIn(message, str(caught.exception), text)

    def test_command_line_reports_errors_without_a_trace(self):
        with tempfile.TemporaryDirectory() as folder:
            broken = os.path.join(folder, "broken.txt")
            with open(broken, "w") as f:
                f.write("1 2\n0 3 9 2\n")
            result = subprocess.run(
                ["python3", os.path.join(bench_support.REPOSITORY, "bench", "solve",
                                         "convert.py"), broken, "-o",
                 os.path.join(folder, "out.json")], capture_output=True, text=True)
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stderr.strip(),
                             f"Error: {broken}: Line 2: machine 9 is outside 0..1.")
            self.assertFalse(os.path.exists(os.path.join(folder, "out.json")))

    def test_command_line_takes_an_instance_name_as_the_runner_does(self):
        script = os.path.join(bench_support.REPOSITORY, "bench", "solve", "convert.py")
        with tempfile.TemporaryDirectory() as folder:
            data = os.path.join(folder, "data")
            os.makedirs(os.path.join(data, "jsplib", "instances"))
            with open(os.path.join(data, "jsplib", "instances", "tiny01"), "w") as f:
                f.write(SMALL_JOBSHOP)
            with open(os.path.join(data, "jsplib", "instances.json"), "w") as f:
                json.dump([{"name": "tiny01", "path": "instances/tiny01", "optimum": 7}], f)
            # Case is ignored; the document is named after the instance, in the current folder.
            result = subprocess.run(["python3", script, "TINY01", "--data", data], cwd=folder,
                                    capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(os.path.join(folder, "tiny01.json")) as f:
                self.assertEqual(json.load(f), convert.convert_text(SMALL_JOBSHOP, "tiny01"))
            result = subprocess.run(["python3", script, "tiny02", "--data", data], cwd=folder,
                                    capture_output=True, text=True)
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stderr.strip(), "Error: No instance or file 'tiny02'.")


@needs_data
class ConvertBenchmarkTest(unittest.TestCase):
    def test_ft06_has_36_intervals_6_no_overlaps_and_30_precedences(self):
        document = convert.convert_text(bench_support.data_text("jsplib/instances/ft06"), "ft06")
        self.assertEqual(len(interval_names(document)), 36)
        self.assertEqual(functions(document),
                         collections.Counter({"endBeforeStart": 30, "noOverlap": 6}))
        for item in document["model"]:
            if item["func"] == "noOverlap":
                self.assertEqual(len(item["args"][0]["args"][0]), 6)
        # The first job reads "2 1  0 3  1 6 ...": machine 2 for 1, then machine 0 for 3.
        self.assertEqual(document["refs"][0]["name"], "J0O0M2")
        self.assertEqual(document["refs"][0]["lengthMin"], 1)
        self.assertEqual(document["refs"][1]["name"], "J0O1M0")
        self.assertEqual(document["refs"][1]["lengthMin"], 3)

    def test_j30_1_has_an_interval_per_activity_and_a_cumul_per_resource(self):
        text = bench_support.data_text("psplib/J30_1.txt")
        capacities, activities = convert.parse_patterson(text)
        document = convert.convert_text(text, "J30_1")
        self.assertEqual(len(interval_names(document)), 32)
        self.assertEqual([document["refs"][i]["lengthMin"] for i in (0, 31)], [0, 0])
        self.assertEqual(capacities, [12, 13, 4, 12])
        counts = functions(document)
        self.assertEqual(counts["endBeforeStart"], sum(len(a[2]) for a in activities))
        cumuls = [item for item in document["model"] if item["func"] == "cumulLe"]
        self.assertEqual([c["args"][1] for c in cumuls], capacities)
        for r, cumul in enumerate(cumuls):
            pulses = cumul["args"][0]["args"][0]
            self.assertEqual([p["args"][1] for p in pulses],
                             [a[1][r] for a in activities if a[1][r] > 0])


@needs_binary
class ConvertedModelsSolveTest(unittest.TestCase):
    """The solver reads every converted document and solves it by set-times search: the value it
    finds is never below the known optimum, and equals it when it says optimal (all four are
    proved in well under a second; the limit only bounds a slow machine)."""

    def solve(self, text, name, optimum):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, name + ".json")
            convert.write_document(convert.convert_text(text, name), path)
            with open(path) as f:
                json.load(f)
            result = subprocess.run([bench_support.BINARY, "--model", path, "--timeLimit", "5",
                                     "--nbWorkers", "1", "--searchType", "SetTimes"],
                                    capture_output=True, text=True, timeout=120)
        output = result.stdout + result.stderr
        self.assertEqual(result.returncode, 0, output)
        self.assertNotIn("Error", output)
        found = re.search(r"^ *Objective value: (-?\d+)( \(optimal\))?$", output, re.MULTILINE)
        self.assertIsNotNone(found, output)
        value = int(found.group(1))
        self.assertGreaterEqual(value, optimum, output)
        if found.group(2):
            self.assertEqual(value, optimum, output)

    def test_small_models(self):
        self.solve(SMALL_JOBSHOP, "small_jobshop", 6)
        self.solve(SMALL_PATTERSON, "small_patterson", 3)

    @needs_data
    def test_ft06_and_j30_1(self):
        # Optima of ft06 (jsplib/instances.json) and J30_1 (J30-bks.csv).
        for relative, name, optimum in (("jsplib/instances/ft06", "ft06", 55),
                                        ("psplib/J30_1.txt", "J30_1", 43)):
            with self.subTest(name):
                self.solve(bench_support.data_text(relative), name, optimum)


if __name__ == "__main__":
    bench_support.main()
