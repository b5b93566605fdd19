#!/usr/bin/env python3
"""Solves public benchmark instances with corvala and reports a table.

    bench/solve/run.py [runner options] INSTANCE... [engine options]

For each instance (a name such as ft06 or J30_1, a family such as la or J30, a glob over names
such as "la0*", an instance file, or a file listing any of these; see instances.py) the runner
converts the instance into a model document, runs `corvala --model DOCUMENT` with the engine
options, reads the log as it comes and reports per instance: best known, objective found, gap
in % to the best known, lower bound, proved or not, time of the last improving solution, total
time. Then a summary: proved count, mean gap, geometric mean of the time to best. The table goes
to standard output as Markdown and to a CSV file; progress goes to standard error.

Runner options:
    --jobs N          run N instances at once (capped so that N times the workers per run stays
                      within the machine's cores)
    --csv FILE        where the CSV goes (default: OUT/results.csv)
    --plot FILE.svg   one instance: its objective and bound over time; several: the gap per
                      instance as bars
    --out DIR         where models, logs and the CSV go (default: build/bench-solve)
    --corvala PATH    the solver (default: build/corvala)
    --data DIR        the benchmark data folder (default: see instances.py)
Every other option ("--name value" or "--name=value") is an engine option passed to corvala, for
example --timeLimit 60 --nbWorkers 1 --searchType SetTimes; so is everything after "--".

Times are measured by the runner from the start of each corvala process, when each log line
arrives (the solver flushes every message), which is finer than the log's whole seconds. A run
gets a guard of its time limit plus max(30 s, half the limit) before it is killed; without
--timeLimit it runs as long as it takes.
"""

import concurrent.futures
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import convert  # noqa: E402
import instances  # noqa: E402
import log_parse  # noqa: E402
import report  # noqa: E402
import svg_plot  # noqa: E402

RUNNER_OPTIONS = ("--jobs", "--csv", "--plot", "--out", "--corvala", "--data")
GUARD_MIN = 30.0  # the least time a run gets beyond its time limit before it is killed


class UsageError(Exception):
    pass


def parse_arguments(argv):
    """Splits the command line into runner options, instance entries and engine options."""
    options = {"jobs": 1, "csv": None, "plot": None,
               "out": os.path.join(instances.REPOSITORY, "build", "bench-solve"),
               "corvala": os.path.join(instances.REPOSITORY, "build", "corvala"), "data": None}
    entries, engine = [], []
    i = 0
    while i < len(argv):
        arg = argv[i]
        name, has_value, value = arg.partition("=")
        if arg in ("-h", "--help"):
            raise UsageError(None)
        if arg == "--":
            engine.extend(argv[i + 1:])
            break
        if name in RUNNER_OPTIONS:
            if not has_value:
                if i + 1 >= len(argv):
                    raise UsageError(f"Missing value for {arg}.")
                i += 1
                value = argv[i]
            options[name[2:]] = value
        elif arg.startswith("--") and len(arg) > 2:
            engine.append(arg)
            if not has_value:
                if i + 1 >= len(argv):
                    raise UsageError(f"Missing value for engine option {arg}.")
                i += 1
                engine.append(argv[i])
        else:
            entries.append(arg)
        i += 1
    try:
        options["jobs"] = int(options["jobs"])
    except ValueError:
        raise UsageError(f"--jobs takes a number, not '{options['jobs']}'.") from None
    if options["jobs"] < 1:
        raise UsageError("--jobs must be at least 1.")
    if not entries:
        raise UsageError("No instances given.")
    return options, entries, engine


def engine_option(engine, name):
    """The last value given to an engine option (names in any letter case), or None."""
    found = None
    i = 0
    while i < len(engine):
        arg = engine[i]
        key, has_value, value = arg.partition("=")
        if not has_value and i + 1 < len(engine):
            value = engine[i + 1]
            i += 1
        if key.lower() == "--" + name.lower():
            found = value
        i += 1
    return found


def usable_cores():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def workers_per_run(engine, cores):
    """How many workers each run uses: --nbWorkers, else CORVALA_NB_WORKERS, else every core."""
    for text in (engine_option(engine, "nbWorkers"), os.environ.get("CORVALA_NB_WORKERS")):
        if text:
            try:
                value = int(text)
            except ValueError:
                continue
            if value > 0:
                return value
    return cores


def effective_jobs(requested, engine, cores):
    """Runs at once: at most as many as fit the cores with every run's workers."""
    return max(1, min(requested, cores // workers_per_run(engine, cores)))


def guard_seconds(engine):
    text = engine_option(engine, "timeLimit")
    try:
        limit = float(text) if text is not None else None
    except ValueError:
        return None
    if limit is None or not limit < float("inf") or limit < 0:
        return None
    return limit + max(GUARD_MIN, limit / 2)


def run_instance(instance, options, engine):
    """Converts and solves one instance; returns its report row (never raises for a failed
    run: the row says what went wrong)."""
    model_path = os.path.join(options["out"], "models", instance.name + ".json")
    log_path = os.path.join(options["out"], "logs", instance.name + ".log")
    parser = log_parse.LogParser()
    try:
        convert.convert_file(instance.path, model_path, instance.format)
    except (convert.ConversionError, OSError) as error:
        return report.Row(instance, parser.result, note=f"conversion failed: {error}")
    command = [options["corvala"], "--model", model_path] + engine
    os.makedirs(os.path.dirname(log_path), exist_ok=True)
    start = time.monotonic()
    try:
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, text=True, bufsize=1,
                                   errors="replace")
    except OSError as error:
        return report.Row(instance, parser.result, note=f"cannot run corvala: {error}")
    killed = threading.Event()
    guard = guard_seconds(engine)
    timer = None
    if guard is not None:
        def kill():
            killed.set()
            process.kill()
        timer = threading.Timer(guard, kill)
        timer.daemon = True
        timer.start()
    with open(log_path, "w", encoding="utf-8") as log:
        for line in process.stdout:
            log.write(line)
            parser.feed(line, time.monotonic() - start)
    status = process.wait()
    total = time.monotonic() - start
    if timer:
        timer.cancel()
    note = ""
    if killed.is_set():
        note = f"killed after {guard:g} s"
    elif status != 0 and not parser.result.errors:
        note = f"exit status {status}"
    return report.Row(instance, parser.result, total_time=total, note=note)


def progress_line(done, count, row):
    r = row.result
    text = f"[{done}/{count}] {row.instance.name}: {r.status()}"
    if r.objective is not None:
        text += f" {report.format_cell('objective', r.objective)}"
    if row.total_time is not None:
        text += f" in {row.total_time:.2f} s"
    if row.note:
        text += f" ({row.note})"
    return text


def run_all(selected, options, engine, jobs):
    """Runs every instance, `jobs` at once; returns the rows in the order of `selected`. On
    Ctrl-C, instances not started are dropped and the runs under way end as corvala ends them."""
    rows = [None] * len(selected)
    done = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as executor:
        futures = {executor.submit(run_instance, instance, options, engine): i
                   for i, instance in enumerate(selected)}
        try:
            for future in concurrent.futures.as_completed(futures):
                rows[futures[future]] = future.result()
                done += 1
                print(progress_line(done, len(selected), rows[futures[future]]), file=sys.stderr,
                      flush=True)
        except KeyboardInterrupt:
            print("Interrupted: finishing the runs under way.", file=sys.stderr)
            executor.shutdown(wait=True, cancel_futures=True)
            for future, i in futures.items():
                if future.done() and not future.cancelled() and rows[i] is None:
                    rows[i] = future.result()
    return [row for row in rows if row is not None]


def write_plot(rows, path):
    if len(rows) == 1:
        row = rows[0]
        r = row.result
        svg = svg_plot.step_plot(row.instance.name, r.solutions, r.bounds, row.total_time,
                                 row.instance.best_known)
    else:
        svg = svg_plot.gap_bars([(row.instance.name, row.gap, row.result.proved) for row in rows])
    directory = os.path.dirname(path)
    if directory:
        os.makedirs(directory, exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(svg)


def main(argv=None):
    try:
        options, entries, engine = parse_arguments(sys.argv[1:] if argv is None else argv)
    except UsageError as error:
        if error.args[0]:
            print(f"Error: {error.args[0]}", file=sys.stderr)
        print(__doc__, file=sys.stderr if error.args[0] else sys.stdout)
        return 2 if error.args[0] else 0
    catalogue = instances.Catalogue(instances.find_data_dir(options["data"]))
    try:
        selected = instances.resolve(entries, catalogue)
    except (instances.InstanceError, OSError) as error:
        print(f"Error: {error}", file=sys.stderr)
        return 2
    if not os.access(options["corvala"], os.X_OK):
        print(f"Error: no solver at {options['corvala']} (build it, or give --corvala).",
              file=sys.stderr)
        return 2
    cores = usable_cores()
    jobs = effective_jobs(options["jobs"], engine, cores)
    if jobs < options["jobs"]:
        print(f"Running {jobs} at once: each run uses {workers_per_run(engine, cores)} workers "
              f"and there are {cores} cores.", file=sys.stderr)
    os.makedirs(options["out"], exist_ok=True)
    rows = run_all(selected, options, engine, jobs)
    sys.stdout.write(report.markdown(rows))
    csv_path = options["csv"] or os.path.join(options["out"], "results.csv")
    report.write_csv(rows, csv_path)
    print(f"CSV: {csv_path}; logs: {os.path.join(options['out'], 'logs')}", file=sys.stderr)
    if options["plot"]:
        write_plot(rows, options["plot"])
        print(f"Plot: {options['plot']}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
