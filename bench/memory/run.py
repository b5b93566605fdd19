#!/usr/bin/env python3
"""Measures whether the memory of a long search levels off, and reports a table.

    bench/memory/run.py [--case NAME[,NAME...]] [--limits S[,S...]] [--corvala PATH]
                        [--base PATH] [--jobs N] [--out DIR]

Cases: a generated model document and the engine options it runs with, always --nbWorkers 1:
    wide-fds             x, y in 0..10^8, x != y, minimise |x - y|, --searchType FDS: nothing
                         proves the optimum 1, so the search runs to its limit, refilling its
                         choices on ever narrower domains
    wide-fdslb           the same model under --searchType FDSLB
    wide-fdslb-tol0      the same with --relativeGapTolerance 0 --absoluteGapTolerance 0
    knapsack-fdslb-tol0  three integers at their default domains, maximise 3x + 5y + 6z subject to
                         7x + 11y + 13z <= 10^9, --searchType FDSLB, tolerances 0: every probe is
                         refuted at once and moves the bound by one, each with its no-good
    flood-lns            one interval with default bounds whose end is maximised, --searchType
                         LNS --relativeGapTolerance 0: each solution beats the one before by one,
                         hundreds of thousands a second, all under the same first choice
    flood-settimes       the same model under --searchType SetTimes
Each case runs once per time limit (--limits, default 10 and 60 seconds) to that limit under GNU
time (/usr/bin/time, Debian package "time"), which gives the peak resident set of the solver's
process (a child's own resource usage would also count the runner's memory, which the child
shares until it runs the solver), and the runner reads the "Memory" the summary reports for the
workers. A log keeps the first 100 and the last 300 lines of its run (a flood prints millions).
The memory levels off when the peak at the longest limit is under twice the peak at the
shortest.

Options:
    --case NAME,...   the cases to run (default: all)
    --limits S,...    time limits in seconds (default 10,60)
    --corvala PATH    the solver (default build/corvala)
    --base PATH       a second solver run on the same cases (a build of an earlier commit, say),
                      shown in rows of its own
    --jobs N          runs at once (default 1; each run uses one core)
    --out DIR         documents, logs and results.json (default build/bench-memory)
A run gets a guard of 30 s past its limit before the solver is killed ("killed" in the table).
The Markdown table goes to standard output, progress to standard error.
"""

import concurrent.futures
import json
import os
import re
import sys

import timed_run

REPOSITORY = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GUARD = 30.0
# The log keeps the first and the last lines of a run: the summary is among the last, and a flood
# of solution lines stays out of the runner's memory and the disk.
KEEP_LINES = (100, 300)


class UsageError(Exception):
    pass


def var(name, low=None, high=None):
    v = {"func": "intVar", "args": [], "name": name}
    if low is not None:
        v["min"], v["max"] = low, high
    return v


def call(func, *args):
    return {"func": func, "args": list(args)}


def wide_document():
    x, y = {"ref": 0}, {"ref": 1}
    return {"model": [call("intNe", x, y)],
            "refs": [var("x", 0, 100000000), var("y", 0, 100000000)],
            "objective": call("minimize", call("intAbs", call("intMinus", x, y)))}


def knapsack_document():
    x, y, z = {"ref": 0}, {"ref": 1}, {"ref": 2}

    def weighted(a, b, c):
        return call("intPlus", call("intPlus", call("intTimes", a, x), call("intTimes", b, y)),
                    call("intTimes", c, z))

    return {"model": [call("intLe", weighted(7, 11, 13), 1000000000)],
            "refs": [var("x"), var("y"), var("z")],
            "objective": call("maximize", weighted(3, 5, 6))}


def flood_document():
    return {"model": [], "refs": [call("intervalVar")],
            "objective": call("maximize", call("endOf", {"ref": 0}))}


TOLERANCES_0 = ["--relativeGapTolerance", "0", "--absoluteGapTolerance", "0"]
CASES = {
    "wide-fds": ("wide", ["--searchType", "FDS"]),
    "wide-fdslb": ("wide", ["--searchType", "FDSLB"]),
    "wide-fdslb-tol0": ("wide", ["--searchType", "FDSLB"] + TOLERANCES_0),
    "knapsack-fdslb-tol0": ("knapsack", ["--searchType", "FDSLB"] + TOLERANCES_0),
    "flood-lns": ("flood", ["--searchType", "LNS", "--relativeGapTolerance", "0"]),
    "flood-settimes": ("flood", ["--searchType", "SetTimes", "--relativeGapTolerance", "0"]),
}
DOCUMENTS = {"wide": wide_document, "knapsack": knapsack_document, "flood": flood_document}


def parse_arguments(argv):
    options = {"case": list(CASES), "limits": [10, 60],
               "corvala": os.path.join(REPOSITORY, "build", "corvala"), "base": None, "jobs": 1,
               "out": os.path.join(REPOSITORY, "build", "bench-memory")}
    i = 0
    while i < len(argv):
        if argv[i] in ("-h", "--help"):
            raise UsageError(None)
        name, _, value = argv[i].partition("=")
        if name not in ("--case", "--limits", "--corvala", "--base", "--jobs", "--out"):
            raise UsageError(f"Unknown argument '{argv[i]}'.")
        if not _:
            i += 1
            if i == len(argv):
                raise UsageError(f"Option {name} needs a value.")
            value = argv[i]
        key = name[2:]
        if key == "case":
            options[key] = value.split(",")
            unknown = [c for c in options[key] if c not in CASES]
            if unknown:
                raise UsageError(f"Unknown case '{unknown[0]}' (cases: {', '.join(CASES)}).")
        elif key == "limits":
            try:
                options[key] = [int(s) for s in value.split(",")]
            except ValueError:
                raise UsageError(f"--limits takes whole seconds, not '{value}'.") from None
        elif key == "jobs":
            if not value.isdigit() or int(value) < 1:
                raise UsageError(f"--jobs takes a positive number, not '{value}'.")
            options[key] = int(value)
        else:
            options[key] = value
        i += 1
    return options


def write_documents(out):
    paths = {}
    os.makedirs(out, exist_ok=True)
    for name, make in DOCUMENTS.items():
        paths[name] = os.path.join(out, name + ".json")
        with open(paths[name], "w", encoding="utf-8") as f:
            json.dump(make(), f)
    return paths


def summary_memory(log):
    """The workers' memory the summary reports ("Memory: 4.33MB"), or None."""
    found = re.findall(r"^\s*Memory: (\S+)$", log, re.MULTILINE)
    return found[-1] if found else None


def run_one(binary, document, options, limit, log_path):
    """Runs the solver to `limit`; its peak resident set in kB, its summary memory, its status."""
    result = timed_run.run([binary, "--model", document, "--nbWorkers", "1", "--timeLimit",
                            str(limit)] + options, log_path, limit + GUARD, keep_lines=KEEP_LINES)
    with open(log_path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    status = result["status"]
    state = ("killed" if result["killed"] else "ok" if status == 0
             else "signal" if status is None else f"status {status}")
    return {"peakKB": result["peakKB"], "workerMemory": summary_memory(text), "state": state}


def megabytes(kb):
    return f"{kb / 1024:.1f} MB"


def table(rows, limits):
    first, last = limits[0], limits[-1]
    header = ["case", "solver"] + [f"peak at {s} s" for s in limits] + \
             [f"workers at {s} s" for s in limits] + [f"{last} s / {first} s", "levels off"]
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    for row in rows:
        runs = [row["runs"][str(s)] for s in limits]
        cells = [row["case"], row["solver"]]
        cells += [megabytes(r["peakKB"]) + ("" if r["state"] == "ok" else f" ({r['state']})")
                  for r in runs]
        cells += [r["workerMemory"] or "-" for r in runs]
        ratio = runs[-1]["peakKB"] / runs[0]["peakKB"] if runs[0]["peakKB"] else float("inf")
        cells += [f"{ratio:.2f}", "yes" if ratio < 2 else "no"]
        lines.append("| " + " | ".join(cells) + " |")
    return "\n".join(lines)


def main(argv):
    try:
        options = parse_arguments(argv)
    except UsageError as e:
        if e.args[0] is None:
            print(__doc__)
            return 0
        print(e, file=sys.stderr)
        print(__doc__, file=sys.stderr)
        return 2
    solvers = [("corvala", options["corvala"])]
    if options["base"]:
        solvers.append(("base", options["base"]))
    for _, path in solvers + [("time", timed_run.TIME)]:
        if not os.access(path, os.X_OK):
            print(f"No program at {path}.", file=sys.stderr)
            return 2
    out = options["out"]
    documents = write_documents(out)
    os.makedirs(os.path.join(out, "logs"), exist_ok=True)
    rows = [{"case": case, "solver": label, "path": path, "runs": {}}
            for case in options["case"] for label, path in solvers]
    with concurrent.futures.ThreadPoolExecutor(options["jobs"]) as pool:
        futures = {}
        for row in rows:
            document, engine = CASES[row["case"]]
            for limit in options["limits"]:
                log = os.path.join(out, "logs", f"{row['case']}-{row['solver']}-{limit}s.log")
                futures[pool.submit(run_one, row["path"], documents[document], engine, limit,
                                    log)] = (row, limit)
        for future in concurrent.futures.as_completed(futures):
            row, limit = futures[future]
            row["runs"][str(limit)] = future.result()
            r = row["runs"][str(limit)]
            print(f"{row['case']} {row['solver']} {limit} s: {megabytes(r['peakKB'])} "
                  f"({r['state']})", file=sys.stderr)
    with open(os.path.join(out, "results.json"), "w", encoding="utf-8") as f:
        json.dump(rows, f, indent=1)
    print(table(rows, options["limits"]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
