"""Plain SVG charts of a benchmark run, written without any plotting library.

- `step_plot`: one instance, the objective of the solutions and the bound over time as step
  lines (a value holds until the next one), with the best-known value as a dashed line.
- `gap_bars`: several instances, the gap to the best-known value per instance as bars; a run
  without a solution is marked with a cross on the axis, proved runs are drawn in another colour.
"""

import math
from xml.sax.saxutils import escape

OBJECTIVE_COLOR = "#1f77b4"
BOUND_COLOR = "#9467bd"
BEST_COLOR = "#7f7f7f"
PROVED_COLOR = "#2ca02c"
MISSING_COLOR = "#d62728"
FONT = 'font-family="sans-serif" font-size="12"'


def nice_ticks(low, high, count=5):
    """About `count` round tick values covering [low, high]."""
    if not (math.isfinite(low) and math.isfinite(high)):
        return [0.0]
    if high <= low:
        high = low + 1
    raw = (high - low) / count
    magnitude = 10 ** math.floor(math.log10(raw))
    step = next(m * magnitude for m in (1, 2, 2.5, 5, 10) if m * magnitude >= raw)
    first = math.floor(low / step) * step
    ticks = []
    value = first
    while value <= high + step * 1e-9:
        ticks.append(round(value, 10))
        value += step
    if ticks[-1] < high:
        ticks.append(round(ticks[-1] + step, 10))
    return ticks


def _label(value):
    return str(int(value)) if float(value).is_integer() else f"{value:g}"


class _Canvas:
    """A chart area inside an SVG document, mapping data to pixels."""

    def __init__(self, width, height, left=70, right=20, top=64, bottom=50):
        self.width, self.height = width, height
        self.left, self.right, self.top, self.bottom = left, right, top, bottom
        self.parts = []

    def set_ranges(self, x_ticks, y_ticks):
        self.x0, self.x1 = x_ticks[0], x_ticks[-1]
        self.y0, self.y1 = y_ticks[0], y_ticks[-1]

    def x(self, value):
        span = (self.x1 - self.x0) or 1
        return self.left + (value - self.x0) / span * (self.width - self.left - self.right)

    def y(self, value):
        span = (self.y1 - self.y0) or 1
        return self.height - self.bottom - (value - self.y0) / span * (
            self.height - self.top - self.bottom)

    def add(self, text):
        self.parts.append(text)

    def text(self, x, y, content, anchor="middle", extra=""):
        self.add(f'<text x="{x:.1f}" y="{y:.1f}" text-anchor="{anchor}" {FONT}{extra}>'
                 f"{escape(str(content))}</text>")

    def axes(self, x_ticks, y_ticks, x_title, y_title, title, x_labels=True):
        bottom = self.height - self.bottom
        self.add(f'<rect width="{self.width}" height="{self.height}" fill="white"/>')
        for t in y_ticks:
            y = self.y(t)
            self.add(f'<line x1="{self.left}" y1="{y:.1f}" x2="{self.width - self.right}" '
                     f'y2="{y:.1f}" stroke="#e0e0e0"/>')
            self.text(self.left - 6, y + 4, _label(t), anchor="end")
        if x_labels:
            for t in x_ticks:
                x = self.x(t)
                self.add(f'<line x1="{x:.1f}" y1="{bottom}" x2="{x:.1f}" y2="{bottom + 5}" '
                         'stroke="black"/>')
                self.text(x, bottom + 18, _label(t))
        self.add(f'<line x1="{self.left}" y1="{bottom}" x2="{self.width - self.right}" '
                 f'y2="{bottom}" stroke="black"/>')
        self.add(f'<line x1="{self.left}" y1="{self.top}" x2="{self.left}" y2="{bottom}" '
                 'stroke="black"/>')
        self.text((self.left + self.width - self.right) / 2, self.height - 8, x_title)
        self.text(16, (self.top + bottom) / 2, y_title,
                  extra=f' transform="rotate(-90 16 {(self.top + bottom) / 2:.1f})"')
        self.text(self.width / 2, 22, title, extra=' font-weight="bold"')

    def legend(self, entries):
        """One row between the title and the chart, where no data is drawn."""
        x = self.left
        y = self.top - 18
        for color, label, dashed in entries:
            dash = ' stroke-dasharray="6 4"' if dashed else ""
            self.add(f'<line x1="{x}" y1="{y}" x2="{x + 24}" y2="{y}" stroke="{color}" '
                     f'stroke-width="2"{dash}/>')
            self.text(x + 30, y + 4, label, anchor="start")
            x += 50 + 7 * len(label)

    def svg(self):
        return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{self.width}" '
                f'height="{self.height}" viewBox="0 0 {self.width} {self.height}">\n'
                + "\n".join(self.parts) + "\n</svg>\n")


def _steps(canvas, points, end_time):
    """The path of a step line through (time, value) points, held until end_time."""
    points = [(t, v) for t, v in points if v is not None]
    if not points:
        return None
    commands = []
    for i, (t, v) in enumerate(points):
        x, y = canvas.x(t), canvas.y(v)
        if i == 0:
            commands.append(f"M{x:.1f},{y:.1f}")
        else:
            commands.append(f"H{x:.1f}V{y:.1f}")
    commands.append(f"H{canvas.x(max(end_time, points[-1][0])):.1f}")
    return " ".join(commands)


def step_plot(name, solutions, bounds, end_time, best_known=None, width=720, height=420):
    """The SVG text of one instance's objective and bound over time. `solutions` and `bounds`
    are lists of (seconds, value)."""
    values = [v for _, v in solutions + bounds if v is not None]
    if best_known is not None:
        values.append(best_known)
    times = [t for t, _ in solutions + bounds]
    end_time = max([end_time or 0] + times) or 1
    canvas = _Canvas(width, height)
    y_ticks = nice_ticks(min(values), max(values)) if values else [0, 1]
    x_ticks = nice_ticks(0, end_time)
    canvas.set_ranges(x_ticks, y_ticks)
    canvas.axes(x_ticks, y_ticks, "time (s)", "objective", f"{name}: objective and bound")
    legend = []
    if best_known is not None:
        y = canvas.y(best_known)
        canvas.add(f'<line x1="{canvas.left}" y1="{y:.1f}" x2="{width - canvas.right}" '
                   f'y2="{y:.1f}" stroke="{BEST_COLOR}" stroke-dasharray="6 4"/>')
        legend.append((BEST_COLOR, f"best known {_label(best_known)}", True))
    for points, color, label in ((solutions, OBJECTIVE_COLOR, "objective"),
                                 (bounds, BOUND_COLOR, "bound")):
        path = _steps(canvas, points, end_time)
        if path:
            canvas.add(f'<path d="{path}" fill="none" stroke="{color}" stroke-width="2"/>')
            legend.append((color, label, False))
    if not values:
        canvas.text(width / 2, height / 2, "no solution and no bound", extra=' fill="#d62728"')
    canvas.legend(legend)
    return canvas.svg()


def gap_bars(entries, title="Gap to the best known", width=None, height=420):
    """The SVG text of a bar per instance. `entries` are (name, gap in % or None, proved)."""
    n = max(len(entries), 1)
    width = width or max(480, 90 + 22 * n)
    gaps = [g for _, g, _ in entries if g is not None]
    low, high = min(gaps + [0.0]), max(gaps + [0.0])
    canvas = _Canvas(width, height, bottom=80)
    y_ticks = nice_ticks(low, high if high > low else low + 1)
    canvas.set_ranges([0, n], y_ticks)
    canvas.axes([0, n], y_ticks, "", "gap (%)", title, x_labels=False)
    slot = (width - canvas.left - canvas.right) / n
    zero = canvas.y(0)
    for i, (name, gap, proved) in enumerate(entries):
        x = canvas.x(i) + slot * 0.15
        middle = canvas.x(i) + slot / 2
        if gap is None:
            canvas.add(f'<text x="{middle:.1f}" y="{zero - 4:.1f}" text-anchor="middle" {FONT} '
                       f'fill="{MISSING_COLOR}">&#215;<title>{escape(name)}: no solution'
                       '</title></text>')
        else:
            top = min(canvas.y(gap), zero)
            bar = max(abs(canvas.y(gap) - zero), 1)
            color = PROVED_COLOR if proved else OBJECTIVE_COLOR
            canvas.add(f'<rect x="{x:.1f}" y="{top:.1f}" width="{slot * 0.7:.1f}" '
                       f'height="{bar:.1f}" fill="{color}"><title>{escape(name)}: {gap:.2f} %'
                       '</title></rect>')
        label_y = height - canvas.bottom + 12
        canvas.text(middle, label_y, name, anchor="end",
                    extra=f' transform="rotate(-60 {middle:.1f} {label_y:.1f})"')
    canvas.legend([(PROVED_COLOR, "proved", False), (OBJECTIVE_COLOR, "not proved", False),
                   (MISSING_COLOR, "no solution (cross)", False)])
    return canvas.svg()
