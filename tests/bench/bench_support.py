"""Shared by the tests of the benchmark harness: the paths of the harness, the solver and the
data, and a main that tells CTest when a whole script was skipped.

CTest runs each *_test.py with CORVALA_BINARY set to the built solver. A script whose every test
was skipped (no benchmark data) exits with 77, which CTest reports as skipped rather than
passed.
"""

import os
import sys
import unittest

TESTS = os.path.dirname(os.path.abspath(__file__))
REPOSITORY = os.path.dirname(os.path.dirname(TESTS))
FIXTURES = os.path.join(REPOSITORY, "tests", "data", "bench")
sys.path.insert(0, os.path.join(REPOSITORY, "bench", "solve"))

import instances  # noqa: E402

SKIPPED = 77
DATA_DIR = instances.find_data_dir()
BINARY = os.environ.get("CORVALA_BINARY") or os.path.join(REPOSITORY, "build", "corvala")


def needs_data(test):
    return unittest.skipUnless(DATA_DIR and os.path.isdir(DATA_DIR),
                               "no benchmark data folder")(test)


def needs_binary(test):
    return unittest.skipUnless(os.access(BINARY, os.X_OK), f"no solver at {BINARY}")(test)


def fixture(name):
    return os.path.join(FIXTURES, name)


def main():
    program = unittest.main(exit=False, verbosity=2)
    result = program.result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun > 0 and len(result.skipped) == result.testsRun:
        sys.exit(SKIPPED)
    sys.exit(0)


def data_text(relative):
    """The text of a file of the benchmark data folder."""
    with open(os.path.join(DATA_DIR, relative), encoding="utf-8") as f:
        return f.read()
