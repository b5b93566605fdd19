#!/usr/bin/env python3
"""Measures how the solver's phases grow with the size of the model and reports a table.

    bench/scale/run.py [--family F[,F...]] [--sizes N[,N...]] [--timeout S] [--jobs J] ...

Three families of generated model documents (seeded, written once to OUT/models/):
    chain    N intervals of lengths 1..10 in one chain of endBeforeStart precedences, no
             objective (N = 10000, 100000, 1000000)
    jobshop  a random job shop of n jobs x 20 machines, each job visiting the machines in a random
             order, durations 1..99, makespan minimized (n = 100, 300, 1000)
    rcpsp    n activities of durations 1..10 on 4 cumulative resources of capacity 10 (demands
             0..6), each activity preceding one to three of the next 20, makespan minimized
             (n = 1000, 3000, 10000)

For each document two programs run, one after the other or side by side (--jobs 2):
    build/bench/phase_times  read, presolve, conversion, root propagation, the simple lower bound
                             (as worker 0 computes it before its search) and the SetTimes search
                             to its first solution, timed inside one process (the log shows only
                             whole seconds and none of the worker's phases), and its peak memory;
    build/corvala            --searchType SetTimes --nbWorkers 1 --solutionLimit 1 and a time
                             limit: the time from its start to the log line of its first solution
                             and its peak memory (from /usr/bin/time -v when present, else from the
                             child's resource usage).
Each run has a timeout (--timeout, default 120 s); a phase_times run that reaches it is killed and
the phases it did not finish say "timeout"; corvala stops at its own time limit ("time limit"). After each family's table, the slope between consecutive sizes on
a log-log scale (log(t2/t1) / log(n2/n1)): 1 is linear, 2 quadratic.

Options:
    --family F,...    chain, jobshop, rcpsp (default: all three)
    --sizes N,...     the sizes to run for every family chosen (default: each family's own)
    --timeout S       seconds per run before it is killed (default 120)
    --timeLimit S     corvala's own time limit (default: the timeout); corvala is killed 15 s
                      after it
    --jobs J          runs at once, 1 or 2 (default 1; at most 2: memory is shared)
    --only PROGRAM    phases (phase_times alone) or corvala (corvala alone)
    --out DIR         models and logs (default build/bench-scale)
    --build DIR       where corvala and bench/phase_times are (default build)
    --seed S          generator seed (default 1)
Markdown tables go to standard output, progress to standard error, the raw results to
OUT/results.json.
"""

import concurrent.futures
import json
import math
import os
import random
import resource
import signal
import subprocess
import sys
import threading
import time

REPOSITORY = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPOSITORY, "bench", "solve"))

import convert  # noqa: E402

DEFAULT_SIZES = {"chain": [10000, 100000, 1000000], "jobshop": [100, 300, 1000],
                 "rcpsp": [1000, 3000, 10000]}
FAMILIES = tuple(DEFAULT_SIZES)
MACHINES = 20
RESOURCES = 4
CAPACITY = 10
GRACE = 15.0  # seconds past its time limit before a corvala run is killed


class UsageError(Exception):
    pass


# ---------------------------------------------------------------------------------------------
# Documents

def chain_document(n, rng):
    doc = convert._Document(f"chain{n}")  # noqa: SLF001 - the runners share the document builder
    previous = None
    for i in range(n):
        interval = doc.interval(f"C{i}", rng.randint(1, 10))
        if previous is not None:
            doc.add("endBeforeStart", previous, interval)
        previous = interval
    document = doc.json()
    del document["objective"]  # none: the chain is pure propagation
    return document


def jobshop_document(n, rng):
    jobs = []
    for _ in range(n):
        order = list(range(MACHINES))
        rng.shuffle(order)
        jobs.append([(machine, rng.randint(1, 99)) for machine in order])
    return convert.jobshop_document(f"jobshop{n}x{MACHINES}", MACHINES, jobs)


def rcpsp_document(n, rng):
    activities = []
    for a in range(n):
        later = range(a + 1, min(n, a + 21))
        successors = rng.sample(later, min(len(later), rng.randint(1, 3)))
        demands = [rng.randint(0, 6) for _ in range(RESOURCES)]
        activities.append((rng.randint(1, 10), demands, successors))
    return convert.patterson_document(f"rcpsp{n}", [CAPACITY] * RESOURCES, activities)


GENERATORS = {"chain": chain_document, "jobshop": jobshop_document, "rcpsp": rcpsp_document}


def document_file(family, size, seed, out):
    """The model document of one family and size, written once and reused."""
    path = os.path.join(out, "models", f"{family}-{size}-s{seed}.json")
    if not os.path.exists(path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        document = GENERATORS[family](size, random.Random(f"{family}/{size}/{seed}"))
        partial = path + ".part"
        with open(partial, "w", encoding="utf-8") as f:
            json.dump(document, f, separators=(",", ":"))
            f.write("\n")
        os.replace(partial, path)
    return path


def intervals_of(family, size):
    return size * MACHINES if family == "jobshop" else size


# ---------------------------------------------------------------------------------------------
# Runs

def _time_command():
    return ["/usr/bin/time", "-v"] if os.access("/usr/bin/time", os.X_OK) else []


def _peak_from_time(stderr_text):
    for line in stderr_text.splitlines():
        if "Maximum resident set size" in line:
            return int(line.rsplit(":", 1)[1]) / 1024.0
    return None


def run_program(command, timeout, log_path, on_line=None):
    """Runs `command` (in its own process group) for at most `timeout` seconds. Returns
    (timed_out, stdout lines with their arrival times, peak MB, exit status)."""
    timer_prefix = _time_command()
    wrapped = timer_prefix + command if timer_prefix else command
    usage_before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    start = time.monotonic()
    with open(log_path + ".err", "w+", encoding="utf-8") as err:
        process = subprocess.Popen(wrapped, stdout=subprocess.PIPE, stderr=err, text=True,
                                   start_new_session=True)
        lines = []
        timed_out = False
        deadline = start + timeout

        def kill():
            # Under /usr/bin/time only the measured program is killed, so that time still
            # reports its peak memory; the whole group goes if that is not enough.
            children = []
            if wrapped is not command:
                try:
                    with open(f"/proc/{process.pid}/task/{process.pid}/children") as f:
                        children = [int(c) for c in f.read().split()]
                except OSError:
                    pass
            for child in children:
                try:
                    os.kill(child, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            try:
                process.wait(timeout=10)
                return
            except subprocess.TimeoutExpired:
                pass
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

        timer = threading.Timer(timeout, kill)
        timer.start()
        try:
            for line in process.stdout:
                lines.append((time.monotonic() - start, line.rstrip("\n")))
            status = process.wait()
        finally:
            timer.cancel()
        timed_out = time.monotonic() >= deadline and status != 0
        if timed_out:
            lines.append((time.monotonic() - start, f"(killed after {timeout:g} s)"))
        err.seek(0)
        stderr_text = err.read()
    with open(log_path, "w", encoding="utf-8") as f:
        for t, line in lines:
            f.write(f"{t:10.3f} {line}\n")
    peak = _peak_from_time(stderr_text)
    if peak is None:
        # Without /usr/bin/time: the largest child so far, right only when it grows the maximum.
        usage = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        peak = usage / 1024.0 if usage > usage_before else None
    return timed_out, lines, peak, status


def run_phases(program, model, timeout, log_path):
    timed_out, lines, peak, status = run_program([program, model, "--searchType", "SetTimes"],
                                                 timeout, log_path)
    result = {"status": "timeout" if timed_out else None, "peakMB": peak}
    for _, line in lines:
        try:
            record = json.loads(line)
        except ValueError:
            continue
        if "phase" in record:
            result[record["phase"]] = record["seconds"]
        elif "status" in record:
            result["status"] = record["status"]
            if peak is None:
                result["peakMB"] = record.get("peakMB")
    if result["status"] is None:
        result["status"] = f"exit {status}"
    return result


def run_corvala(program, model, timeout, time_limit, log_path):
    command = [program, "--model", model, "--searchType", "SetTimes", "--nbWorkers", "1",
               "--solutionLimit", "1", "--timeLimit", str(time_limit)]
    # The solver stops itself at its time limit; the runner's timeout comes later, for a solver
    # that does not.
    timed_out, lines, peak, status = run_program(command, max(timeout, time_limit) + GRACE,
                                                 log_path)
    first = start = None
    limited = False
    for t, line in lines:
        # "   00:00 Starting search using 1 worker ...", "   00:03 Solution 60 [Verified] ..."
        words = line.split()
        if len(words) >= 2 and start is None and words[1] == "Starting":
            start = t
        if len(words) >= 2 and words[1] == "Solution":
            first = t
        limited = limited or "Time limit reached" in line
    if timed_out:
        state = "timeout"
    elif first is not None:
        state = "solution"
    else:
        state = "time limit" if limited else "no solution" if status == 0 else f"exit {status}"
    return {"status": state, "searchStart": start, "firstSolution": first, "peakMB": peak}


# ---------------------------------------------------------------------------------------------
# Report

def _seconds(value, status):
    if value is None:
        return status if status in ("timeout", "time limit") else "-"
    return f"{value:.3f}"


def _megabytes(value):
    return "-" if value is None else f"{value:.0f}"


def _slope(a, b, na, nb):
    if a is None or b is None or a <= 0 or b <= 0 or na == nb:
        return "-"
    return f"{math.log(b / a) / math.log(nb / na):.2f}"


COLUMNS = [("read", "read s"), ("presolve", "presolve s"), ("conversion", "conversion s"),
           ("rootPropagation", "root s"), ("lowerBound", "lower bound s"),
           ("firstSolution", "SetTimes s")]


def family_table(family, rows):
    head = (["size", "intervals", "MB"] + [title for _, title in COLUMNS] +
            ["peak MB", "corvala start s", "corvala first s", "corvala peak MB", "status"])
    out = [f"### {family}", "", "| " + " | ".join(head) + " |",
           "|" + "|".join("---:" for _ in head) + "|"]
    for row in rows:
        phases, whole = row.get("phases", {}), row.get("corvala", {})
        cells = [str(row["size"]), str(row["intervals"]), f"{row['documentMB']:.1f}"]
        cells += [_seconds(phases.get(key), phases.get("status")) for key, _ in COLUMNS]
        cells += [_megabytes(phases.get("peakMB")),
                  _seconds(whole.get("searchStart"), whole.get("status")),
                  _seconds(whole.get("firstSolution"), whole.get("status")),
                  _megabytes(whole.get("peakMB")),
                  " / ".join(s for s in (phases.get("status"), whole.get("status")) if s)]
        out.append("| " + " | ".join(cells) + " |")
    if len(rows) > 1:
        out += ["", "Slopes (log-log, by size):", ""]
        head = ["sizes"] + [title for _, title in COLUMNS] + ["peak MB", "corvala first s"]
        out += ["| " + " | ".join(head) + " |", "|" + "|".join("---:" for _ in head) + "|"]
        for a, b in zip(rows, rows[1:]):
            pa, pb = a.get("phases", {}), b.get("phases", {})
            cells = [f"{a['size']} -> {b['size']}"]
            cells += [_slope(pa.get(key), pb.get(key), a["size"], b["size"]) for key, _ in COLUMNS]
            cells.append(_slope(pa.get("peakMB"), pb.get("peakMB"), a["size"], b["size"]))
            cells.append(_slope(a.get("corvala", {}).get("firstSolution"),
                                b.get("corvala", {}).get("firstSolution"), a["size"], b["size"]))
            out.append("| " + " | ".join(cells) + " |")
    return "\n".join(out) + "\n"


# ---------------------------------------------------------------------------------------------

def parse_arguments(argv):
    options = {"family": list(FAMILIES), "sizes": None, "timeout": 120.0, "timeLimit": None,
               "jobs": 1, "only": None, "out": os.path.join(REPOSITORY, "build", "bench-scale"),
               "build": os.path.join(REPOSITORY, "build"), "seed": 1}
    i = 0
    while i < len(argv):
        arg = argv[i]
        if arg in ("-h", "--help"):
            raise UsageError(None)
        name, has_value, value = arg.partition("=")
        key = name[2:]
        if not name.startswith("--") or key not in options:
            raise UsageError(f"Unknown argument '{arg}'.")
        if not has_value:
            if i + 1 >= len(argv):
                raise UsageError(f"Missing value for {arg}.")
            i += 1
            value = argv[i]
        try:
            if key == "family":
                value = [v for v in value.split(",") if v]
                unknown = [v for v in value if v not in FAMILIES]
                if unknown or not value:
                    raise UsageError(f"Unknown family '{','.join(unknown)}'; "
                                     f"choose from {', '.join(FAMILIES)}.")
            elif key == "sizes":
                value = [int(float(v)) for v in value.split(",") if v]
                if not value or min(value) < 2:
                    raise ValueError
            elif key in ("timeout", "timeLimit"):
                value = float(value)
                if value <= 0:
                    raise ValueError
            elif key in ("jobs", "seed"):
                value = int(value)
                if key == "jobs" and value not in (1, 2):
                    raise UsageError("--jobs is 1 or 2: the big sizes need the machine's memory.")
            elif key == "only" and value not in ("phases", "corvala"):
                raise UsageError("--only is phases or corvala.")
        except ValueError:
            raise UsageError(f"Invalid value for --{key}: '{value}'.") from None
        options[key] = value
        i += 1
    return options


def main(argv=None):
    try:
        options = parse_arguments(sys.argv[1:] if argv is None else argv)
    except UsageError as error:
        if error.args[0]:
            print(error.args[0], file=sys.stderr)
            return 2
        print(__doc__)
        return 0
    corvala = os.path.join(options["build"], "corvala")
    phase_times = os.path.join(options["build"], "bench", "phase_times")
    programs = {"phases": phase_times, "corvala": corvala}
    wanted = [options["only"]] if options["only"] else ["phases", "corvala"]
    for key in wanted:
        if not os.access(programs[key], os.X_OK):
            print(f"{programs[key]} is missing: build it (ninja -C build corvala phase_times).",
                  file=sys.stderr)
            return 2
    out = options["out"]
    os.makedirs(os.path.join(out, "logs"), exist_ok=True)
    timeout = options["timeout"]
    time_limit = options["timeLimit"] or timeout

    results = {}
    for family in options["family"]:
        rows = []
        for size in options["sizes"] or DEFAULT_SIZES[family]:
            print(f"[scale] {family} {size}: writing the document", file=sys.stderr, flush=True)
            model = document_file(family, size, options["seed"], out)
            row = {"size": size, "intervals": intervals_of(family, size),
                   "documentMB": os.path.getsize(model) / 1e6}
            logs = os.path.join(out, "logs", f"{family}-{size}")
            jobs = {}
            with concurrent.futures.ThreadPoolExecutor(max_workers=options["jobs"]) as pool:
                if "phases" in wanted:
                    jobs["phases"] = pool.submit(run_phases, phase_times, model, timeout,
                                                 logs + ".phases.log")
                if "corvala" in wanted:
                    jobs["corvala"] = pool.submit(run_corvala, corvala, model, timeout,
                                                  time_limit, logs + ".corvala.log")
                for key, job in jobs.items():
                    row[key] = job.result()
            print(f"[scale] {family} {size}: {json.dumps({k: row.get(k) for k in jobs})}",
                  file=sys.stderr, flush=True)
            rows.append(row)
        results[family] = rows
        print(family_table(family, rows), flush=True)
    with open(os.path.join(out, "results.json"), "w", encoding="utf-8") as f:
        json.dump(results, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
