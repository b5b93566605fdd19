"""Instance lists (names, families, globs, files, list files) and best-known values, over the
benchmark data folder."""

import os
import tempfile
import unittest

import bench_support
from bench_support import needs_data

import instances


def names(selected):
    return [i.name for i in selected]


@needs_data
class InstancesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.catalogue = instances.Catalogue(bench_support.DATA_DIR)

    def resolve(self, *entries):
        return names(instances.resolve(list(entries), self.catalogue))

    def test_entries(self):
        cases = [
            (["ft"], ["ft06", "ft10", "ft20"]),
            (["la0?"], [f"la0{i}" for i in range(1, 10)]),
            (["J30_1?"], [f"J30_{i}" for i in range(10, 20)]),  # natural order
            (["j30_1", "FT06"], ["J30_1", "ft06"]),             # names in any case
            (["ft06", "ft", "ft06"], ["ft06", "ft10", "ft20"]),  # each instance once
            (["yn"], ["yn1", "yn2", "yn3", "yn4"]),
        ]
        for entries, expected in cases:
            with self.subTest(entries=entries):
                self.assertEqual(self.resolve(*entries), expected)
        self.assertEqual(len(self.resolve("J30")), 480)
        self.assertEqual(len(self.resolve("la")), 40)

    def test_best_known_values(self):
        cases = [
            # (instance, best known, known optimal, known lower bound)
            ("ft10", 930, True, 930),
            ("abz8", 665, False, 645),     # open: the upper bound is the best known
            ("J30_1", 43, True, 43),
            ("J60_81", 87, False, 84),     # OPT 0 in the table: not proved
        ]
        for name, best, optimal, lower in cases:
            with self.subTest(name=name):
                instance = self.catalogue.get(name)
                self.assertEqual((instance.best_known, instance.optimal, instance.known_lower),
                                 (best, optimal, lower))

    def test_files_and_list_files(self):
        with tempfile.TemporaryDirectory() as folder:
            # A copy of ft06 under another name keeps its file; its name is its own.
            copy = os.path.join(folder, "mine.txt")
            with open(copy, "w") as f:
                f.write(bench_support.data_text("jsplib/instances/ft06"))
            listing = os.path.join(folder, "list.txt")
            with open(listing, "w") as f:
                f.write("# a list\nla01   # first\n\nmine.txt\nJ30_2\n")
            selected = instances.resolve([listing], self.catalogue)
            self.assertEqual(names(selected), ["la01", "mine", "J30_2"])
            self.assertEqual(selected[1].path, copy)
            self.assertEqual((selected[1].format, selected[1].best_known), ("jobshop", None))
            # The data folder's own file is the catalogue's instance, best known included.
            direct = instances.resolve(
                [os.path.join(bench_support.DATA_DIR, "psplib", "J30_5.txt")], self.catalogue)
            self.assertEqual((names(direct), direct[0].best_known), (["J30_5"], 39))
            odd = os.path.join(folder, "odd.txt")
            with open(odd, "w") as f:
                f.write("3 1\n1 2 3\n")
            with self.assertRaisesRegex(instances.InstanceError, "Cannot tell the format"):
                instances.resolve([odd], self.catalogue)
            with open(listing, "a") as f:
                f.write("list.txt\n")
            with self.assertRaisesRegex(instances.InstanceError, "includes itself"):
                instances.resolve([listing], self.catalogue)


if __name__ == "__main__":
    bench_support.main()
