"""Reads the text log of `corvala --model FILE` line by line, as it comes.

What it looks for (colour escapes are removed first; times are the log's time column, or the
arrival time the caller measured when it gives one, which is finer than the column's seconds):

    "   00:05 Solution 11 [Verified] Worker 0"        an improving solution (objective 11)
    "   00:05 External solution 11 [Verified]"        the warm start or a client's solution
    "   00:05 Lower bound 10 Worker 2"                the best bound so far (Upper when maximising)
    "   00:05 Worker 0: Current best solution is optimal."   the search end: proved
    "   00:05 Reached optimality tolerance."          the search end by the gap test: proved
    "   00:05 Worker 1: The problem is infeasible."   proved infeasible
    "   00:05 Time limit reached (10 seconds)."       stopped by the limit
    "   Objective value: 11 (optimal)"                the final statistics
    "       Lower bound: 11"
    "    Total duration: 00:01.50"
    "Error: ..."                                      an error; the run failed

Only single objectives are read as numbers; a lexicographic value "[3; 5]" keeps its first
level. A model that needs an expression the engine does not convert ends with "Error: Conversion
not implemented: ..."; the result then has `unavailable` set.
"""

import re

ANSI_ESCAPE = re.compile(r"\x1b\[[0-9;]*m")
TIME_COLUMN = re.compile(r"^\s*(?:(\d+):)?(?:(\d+):)?(\d+):(\d+)\s(.*)$")
NUMBER = r"(-?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][-+]?\d+)?|absent|\[[^\]]*\])"
SOLUTION = re.compile(r"^(External solution|Solution) " + NUMBER + r"?")
BOUND = re.compile(r"^(Lower|Upper) bound " + NUMBER + r" Worker \d+")
SEARCH_END = re.compile(r"^(?:Worker (\d+): )?(Current best solution is optimal\.|Reached "
                        r"optimality tolerance\.|The problem is infeasible\.|Search space "
                        r"completely explored\.)")
SUMMARY_OBJECTIVE = re.compile(r"^\s*Objective value: " + NUMBER + r"(?: \((optimal|in "
                               r"tolerance)\))?")
SUMMARY_BOUND = re.compile(r"^\s*(Lower|Upper) bound: " + NUMBER)
SUMMARY_SOLUTIONS = re.compile(r"^\s*Solutions: (\d+)")
SUMMARY_DURATION = re.compile(r"^\s*Total duration: (?:(\d+):)?(?:(\d+):)?(\d+):(\d+(?:\.\d+)?)")
# A model the engine does not convert cannot be solved at all.
UNCONVERTIBLE = "Error: Conversion not implemented: "


def parse_number(text):
    """The value of an objective as the log writes it: a number, "absent", or "[a; b]" whose
    first level is taken. None for "[none]" or an absent level."""
    if text is None:
        return None
    if text.startswith("["):
        text = text[1:-1].split(";")[0].strip()
    try:
        value = float(text)
    except ValueError:
        return None
    return int(value) if value.is_integer() else value


def column_seconds(days_or_hours, hours_or_minutes, minutes, seconds):
    """Seconds of a time column "[[d:]h:]mm:ss"; the groups come as the regexes capture them."""
    parts = [p for p in (days_or_hours, hours_or_minutes, minutes, seconds) if p is not None]
    values = [float(p) for p in parts]
    scales = [86400, 3600, 60, 1][-len(values):]
    return sum(v * s for v, s in zip(values, scales))


class Result:
    """What a log says about one solve."""

    def __init__(self):
        self.objective = None       # the best objective found
        self.bound = None           # the best bound
        self.minimize = True        # False once an "Upper bound" shows a maximisation
        self.proved = False         # optimality or infeasibility proved
        self.infeasible = False
        self.time_limit = False     # the time limit stopped the search
        self.time_to_best = None    # when the best solution came
        self.total_time = None      # the log's total duration, or the caller's measure
        self.nb_solutions = 0
        self.solutions = []         # (time, objective) of every solution line, in order
        self.bounds = []            # (time, bound) of every bound line, in order
        self.errors = []            # the "Error: " lines, without the prefix
        self.unavailable = False    # the engine does not convert the model
        self.summary_seen = False   # the final statistics were read

    def status(self):
        """One word for the table: what became of the run."""
        if self.unavailable:
            return "unavailable"
        if self.errors:
            return "error"
        if self.infeasible and self.proved:
            return "infeasible"
        if self.nb_solutions == 0 and self.objective is None:
            return "no solution"
        if self.proved:
            return "optimal"
        return "feasible"


class LogParser:
    """Feed it the lines of one log; `result` holds what they said so far."""

    def __init__(self):
        self.result = Result()
        self._last_time = 0.0

    def feed(self, line, arrival=None):
        """Reads one line. `arrival` is the caller's clock for the line (seconds since the run
        began); without it the time column of the line is used."""
        text = ANSI_ESCAPE.sub("", line.rstrip("\r\n"))
        r = self.result
        if text.startswith(UNCONVERTIBLE):
            r.unavailable = True
            return
        if text.startswith("Error: "):
            r.errors.append(text[len("Error: "):])
            return
        timed = TIME_COLUMN.match(text)
        if timed:
            logged = column_seconds(*timed.groups()[:4])
            self._last_time = arrival if arrival is not None else logged
            self._timed_line(timed.group(5))
            return
        self._statistics_line(text)

    def _timed_line(self, body):
        r = self.result
        t = self._last_time
        match = SOLUTION.match(body)
        if match:
            value = parse_number(match.group(2))
            # The master logs a solution only when it improves on the best one: the last
            # line holds the best.
            r.solutions.append((t, value))
            r.nb_solutions += 1
            r.objective = value
            r.time_to_best = t
            return
        match = BOUND.match(body)
        if match:
            r.minimize = match.group(1) == "Lower"
            value = parse_number(match.group(2))
            r.bounds.append((t, value))
            r.bound = value
            return
        match = SEARCH_END.match(body)
        if match:
            r.proved = True
            r.infeasible = match.group(2).startswith("The problem is infeasible")
            return
        if body.startswith("Problem found infeasible during presolve."):
            r.proved = True
            r.infeasible = True
        elif body.startswith("Time limit reached"):
            r.time_limit = True

    def _statistics_line(self, text):
        r = self.result
        match = SUMMARY_OBJECTIVE.match(text)
        if match:
            r.summary_seen = True
            r.objective = parse_number(match.group(1))
            if match.group(2):
                r.proved = True
            return
        match = SUMMARY_BOUND.match(text)
        if match:
            r.minimize = match.group(1) == "Lower"
            r.bound = parse_number(match.group(2))
            return
        match = SUMMARY_SOLUTIONS.match(text)
        if match:
            r.nb_solutions = int(match.group(1))
            return
        match = SUMMARY_DURATION.match(text)
        if match:
            r.summary_seen = True
            r.total_time = column_seconds(*match.groups())
            return
        stripped = text.strip()
        if stripped == "The problem is infeasible.":
            r.summary_seen = True
            r.proved = True
            r.infeasible = True
        elif stripped == "No solution found.":
            r.summary_seen = True


def parse_lines(lines):
    """The result of a whole recorded log."""
    parser = LogParser()
    for line in lines:
        parser.feed(line)
    return parser.result
