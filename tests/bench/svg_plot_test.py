"""The SVG charts: well-formed documents whose marks stand where the data puts them."""

import re
import unittest
import xml.etree.ElementTree as ElementTree

import bench_support

import svg_plot

SVG = "{http://www.w3.org/2000/svg}"


class SvgPlotTest(unittest.TestCase):
    def test_nice_ticks_cover_the_range_with_round_steps(self):
        cases = [
            (0, 10, [0, 2, 4, 6, 8, 10]),
            (47, 73, [40, 50, 60, 70, 80]),
            (0, 0.3, [0, 0.1, 0.2, 0.3]),
            (-93.5, 20, [-100, -75, -50, -25, 0, 25]),
            (5, 5, [5, 5.2, 5.4, 5.6, 5.8, 6]),  # an empty range is widened
        ]
        for low, high, ticks in cases:
            with self.subTest(low=low, high=high):
                self.assertEqual(svg_plot.nice_ticks(low, high), ticks)

    def test_step_plot_draws_each_value_until_the_next(self):
        svg = ElementTree.fromstring(svg_plot.step_plot(
            "ft06 <&>", [(0, 73), (1, 59), (2, 55)], [(0, 43), (3, 55)], 3.1, best_known=55))
        objective, bound = svg.findall(SVG + "path")
        # M, then one horizontal-then-vertical step per later value, then the run to the end.
        steps = re.findall(r"([MHV])([\d.]+)(?:,([\d.]+))?", objective.get("d"))
        self.assertEqual([s[0] for s in steps], ["M", "H", "V", "H", "V", "H"])
        ys = [float(steps[0][2]), float(steps[2][1]), float(steps[4][1])]
        self.assertEqual(ys, sorted(ys))  # falling values are drawn lower, at larger y
        xs = [float(steps[0][1]), float(steps[1][1]), float(steps[3][1]), float(steps[5][1])]
        self.assertEqual(xs, sorted(xs))
        titles = [t.text for t in svg.iter(SVG + "text")]
        self.assertIn("ft06 <&>: objective and bound", titles)
        self.assertIn("best known 55", titles)
        self.assertEqual(len(bound.get("d").split("H")), 3)

    def test_step_plot_without_data_says_so(self):
        svg = ElementTree.fromstring(svg_plot.step_plot("la01", [], [], None))
        self.assertEqual(svg.findall(SVG + "path"), [])
        self.assertIn("no solution and no bound", [t.text for t in svg.iter(SVG + "text")])

    def test_bars_grow_from_zero_either_way_and_mark_missing_runs(self):
        svg = ElementTree.fromstring(svg_plot.gap_bars(
            [("a", 20.0, False), ("b", None, False), ("c", -10.0, True)]))
        bars = {r.find(SVG + "title").text.split(":")[0]: r for r in svg.iter(SVG + "rect")
                if r.find(SVG + "title") is not None}
        self.assertEqual(sorted(bars), ["a", "c"])
        a, c = bars["a"], bars["c"]
        zero_from_a = float(a.get("y")) + float(a.get("height"))
        self.assertAlmostEqual(zero_from_a, float(c.get("y")))  # a ends and c starts at 0
        self.assertAlmostEqual(float(a.get("height")), 2 * float(c.get("height")), places=0)
        self.assertEqual(c.get("fill"), svg_plot.PROVED_COLOR)
        crosses = [t for t in svg.iter(SVG + "text") if t.find(SVG + "title") is not None]
        self.assertEqual([t.find(SVG + "title").text for t in crosses], ["b: no solution"])


if __name__ == "__main__":
    bench_support.main()
