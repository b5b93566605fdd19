"""The runner's report: one row per instance, a summary, as a Markdown table and as CSV.

Gap: 100 * (objective - best known) / best known for a minimisation (negative when the run beat
the best-known value). Time to best: when the last improving solution came. The summary's
geometric mean of the times to best takes every time as at least MIN_TIME seconds, so that a
solution found at once (time 0 in a log read back, whose time column has whole seconds) keeps the
mean defined.
"""

import csv
import io
import math

MIN_TIME = 0.01

COLUMNS = [
    # (CSV name, Markdown heading)
    ("instance", "Instance"),
    ("best_known", "Best known"),
    ("objective", "Objective"),
    ("gap_percent", "Gap %"),
    ("lower_bound", "Lower bound"),
    ("proved", "Proved"),
    ("time_to_best", "Time to best (s)"),
    ("total_time", "Total time (s)"),
    ("status", "Status"),
]


class Row:
    """One instance's line of the report."""

    def __init__(self, instance, result, total_time=None, note=""):
        self.instance = instance
        self.result = result
        self.total_time = total_time if total_time is not None else result.total_time
        self.note = note

    @property
    def gap(self):
        best, objective = self.instance.best_known, self.result.objective
        if best is None or objective is None or best == 0:
            return None
        sign = 1 if self.result.minimize else -1
        return sign * 100.0 * (objective - best) / abs(best)

    def status(self):
        text = self.result.status()
        if self.note:
            text += ": " + self.note
        elif self.result.errors:
            text += ": " + self.result.errors[0]
        return text

    def values(self):
        """The row's cells as plain values (None where there is nothing)."""
        r = self.result
        return {
            "instance": self.instance.name,
            "best_known": self.instance.best_known,
            "objective": r.objective,
            "gap_percent": self.gap,
            "lower_bound": r.bound,
            "proved": r.proved,
            "time_to_best": r.time_to_best,
            "total_time": self.total_time,
            "status": self.status(),
        }


def summarize(rows):
    """The summary figures: counts, mean gap and geometric mean of the time to best."""
    gaps = [row.gap for row in rows if row.gap is not None]
    times = [row.result.time_to_best for row in rows
             if row.result.objective is not None and row.result.time_to_best is not None]
    return {
        "instances": len(rows),
        "solved": sum(1 for row in rows if row.result.objective is not None),
        "proved": sum(1 for row in rows if row.result.proved),
        "failed": sum(1 for row in rows if row.result.errors or row.note),
        "unavailable": sum(1 for row in rows if row.result.unavailable),
        "mean_gap": sum(gaps) / len(gaps) if gaps else None,
        "gap_count": len(gaps),
        "geomean_time_to_best": (math.exp(sum(math.log(max(t, MIN_TIME)) for t in times)
                                         / len(times)) if times else None),
        "time_count": len(times),
    }


def format_cell(name, value):
    if value is None:
        return ""
    if isinstance(value, bool):
        return "yes" if value else "no"
    if name in ("gap_percent", "time_to_best", "total_time"):
        return f"{value:.2f}"
    if isinstance(value, float) and value.is_integer():
        return str(int(value))
    return str(value)


def markdown(rows):
    """The table and the summary as Markdown."""
    out = io.StringIO()
    out.write("| " + " | ".join(heading for _, heading in COLUMNS) + " |\n")
    out.write("|" + "|".join("---" for _ in COLUMNS) + "|\n")
    for row in rows:
        values = row.values()
        cells = []
        for name, _ in COLUMNS:
            cell = format_cell(name, values[name]).replace("|", "\\|")
            if name == "best_known" and cell and not row.instance.optimal:
                cell += " (open)"
            cells.append(cell)
        out.write("| " + " | ".join(cells) + " |\n")
    out.write("\n" + summary_text(summarize(rows)) + "\n")
    return out.getvalue()


def summary_text(s):
    lines = [f"Proved: {s['proved']} of {s['instances']}; with a solution: {s['solved']}."]
    if s["mean_gap"] is not None:
        lines.append(f"Mean gap to the best known: {s['mean_gap']:.2f} % over {s['gap_count']} "
                     "instances.")
    if s["geomean_time_to_best"] is not None:
        lines.append(f"Geometric mean of the time to best: {s['geomean_time_to_best']:.2f} s over "
                     f"{s['time_count']} instances.")
    if s["unavailable"]:
        lines.append(f"Not converted by the engine: {s['unavailable']} instances not solved.")
    elif s["failed"]:
        lines.append(f"Failed runs: {s['failed']}.")
    return "\n".join(lines)


def write_csv(rows, path):
    with open(path, "w", newline="", encoding="utf-8") as f:
        writer = csv.writer(f)
        writer.writerow([name for name, _ in COLUMNS] + ["best_known_optimal"])
        for row in rows:
            values = row.values()
            writer.writerow([format_cell(name, values[name]) for name, _ in COLUMNS] +
                            [format_cell("", row.instance.optimal)])
