#!/usr/bin/env python3
"""Measures how a solve keeps its time limit when solutions come faster than the master can
verify and report them, in both modes, and reports a table.

    bench/flood/run.py [--document climb|enumerate|wide] [--timeLimit S] [--runs N]
                       [--mode model,server,slow] [--away S] [--interrupt S]
                       [--build DIR] [--out DIR] [corvala options...]

Three documents flood the master:
    climb      one interval with default bounds whose end is maximised, run with
               relativeGapTolerance 0: each solution beats the one before by one, so a worker
               finds hundreds of thousands of solutions a second (with the default relative
               tolerance the improving cut soon asks for more than one, and the run ends in
               tolerance); the master handles only the best of those waiting
    enumerate  two integers in 0..10^6 that differ, without objective: each solution is an answer
               of its own, every one reported, and a worker waits until the master has handled
               its last before it sends the next (under LNS, the default, a worker ends at its
               first step with a solution: run it under FDS or SetTimes to flood)
    wide       one integer in -1073741823..0 that no constraint watches, without objective, under
               SetTimes (the document's own parameter): the completion takes one value per
               solution; a stop that does not reach this search shows as a run that goes on past
               its limit, for minutes, until it is killed
Each run is one process, its standard output written to a file of OUT:
    model    corvala --model flood.json --timeLimit S --nbWorkers N (and the options given)
    server   corvala fed a handshake and a "solve" of the same document, its parameters holding
             the time limit and the worker count (and the options given, as "parameters")
    slow     the same server run, read by a slow client: 4 KiB every 20 ms
With --away S the model and server runs write into a pipe that nobody reads for S seconds from
the start (then everything is read), and --interrupt S sends a Ctrl-C S seconds after the start:
the search must stop at its limit or at the Ctrl-C although its output waits.
Per run: the wall time from the start to the end of the process, how far past the time limit that
is, the peak resident memory of the process (under GNU time, /usr/bin/time: a child's own resource
usage would also count what the runner read of the runs before), the memory the summary reports (the workers' allocators and the master's estimate), the
solutions reported and how many of them came after the time limit's line, and whether the
summary counts every solution reported and (climb) gives as its result the last one. A run is
"ok" when it ends within --margin seconds (default 0.5; --slowMargin, default 10, for a slow
client) of its limit, under --peak MB (default 50), with at most one solution per worker after
the time limit's line and its summary as above; the script exits 1 when a run is not. A run still
going 30 s past its limit (60 s for a slow client) is killed.

With --away, the stop is the time limit or the Ctrl-C, whichever comes first, and each run also
reports the CPU time the process used from 2 s after the stop until the reader came back (from
/proc/PID/stat) and the summary's duration. Such a run is "ok" when that CPU time is under 0.5 s
and the duration within 1.5 s of the stop (instead of the margin past the limit, which the reader
decides), with the other conditions above; a search that ends by itself before the stop (neither
the time limit's line nor "Abort requested" in its output, its duration short of the stop: LNS
on enumerate ends at its first step with a solution) is ok without a duration near the stop: on
its CPU time when one was measured, and with none when the run ended before the window opened.

With --against BINARY the runner measures the cost of the output path instead: how many solution
lines a second a solve delivers, for this build's corvala and for BINARY (an earlier build, given
by its path), in --pairs alternating pairs (one run of each, their order swapped from one pair to
the next, so that a change of the machine's load falls on both), into each of three targets:
    pipe     a pipe read by cat, which writes them to a file
    null     /dev/null
    file     a file
Each run is `corvala --model flood.json --timeLimit S --nbWorkers N` with the document enumerate
and --searchType FDS (unless the options given say otherwise): every solution is one log line.
Its rate is the solution lines delivered over the process's wall time (from its start to its
exit). Into a pipe or a file the lines are counted; into /dev/null nothing is left to count, so
the bytes it wrote (wchar of /proc/PID/io, read before the process is reaped) are turned into
lines by the bytes per line of the same binary's runs into a file. Per target the runner prints
each pair's ratio (this build's rate over BINARY's), their median, and each binary's median rate,
and the load average before and after (a busy machine scatters single pairs widely: compare
medians). It writes the runs to rates.json in OUT, and exits 1 when a run did not exit 0.

Options:
    --document D    climb, enumerate or wide (default climb; enumerate with --against)
    --timeLimit S   the solve's time limit (default 3)
    --nbWorkers N   workers (default 1)
    --runs N        runs per mode (default 3)
    --mode M,...    model, server, slow (default model,server)
    --margin S      seconds past the limit that are ok (default 0.5)
    --slowMargin S  the same for a slow client (default 10)
    --away S        the reader reads nothing for S seconds from the start (default 0: reads at once)
    --interrupt S   a Ctrl-C S seconds after the start (default none)
    --peak MB       peak resident memory that is ok (default 50)
    --build DIR     where corvala is (default build)
    --out DIR       the document, logs and results.json (default build/bench-flood)
    --against B     measure lines per second against the corvala binary B (see above)
    --pairs N       pairs per target with --against (default 8)
    --targets T,... pipe, null, file (default all three)
Unknown options go to corvala (--searchType FDS, ...).
"""

import json
import os
import re
import statistics
import subprocess
import sys
import time

REPOSITORY = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPOSITORY, "bench", "memory"))

import timed_run  # noqa: E402

DOCUMENTS = {
    "climb": {"model": [], "refs": [{"func": "intervalVar", "args": []}],
              "objective": {"func": "maximize",
                            "args": [{"func": "endOf", "args": [{"ref": 0}]}]}},
    "enumerate": {"model": [{"func": "intNe", "args": [{"ref": 0}, {"ref": 1}]}],
                  "refs": [{"func": "intVar", "args": [], "min": 0, "max": 1000000},
                           {"func": "intVar", "args": [], "min": 0, "max": 1000000}]},
    "wide": {"model": [{"func": "intLe", "args": [{"ref": 0}, 0]}],
             "refs": [{"func": "intVar", "args": [], "min": -1073741823, "max": 0}],
             "parameters": {"searchType": "SetTimes"}},
}
KILL_AFTER = 30.0  # seconds past the limit before a run is killed
SLOW_KILL_AFTER = 60.0
SLOW_READ = (4096, 0.02)  # a slow client: 4 KiB every 20 ms
AWAY_CPU_FROM = 2.0  # the CPU time of an absent reader's run counts from this long after the stop
AWAY_CPU = 0.5  # CPU seconds that are ok from then until the reader comes back
AWAY_DURATION = 1.5  # how far the summary's duration may be from the stop
TIME_LIMIT_LINE = "Time limit reached"
ABORT_WARNING = "Abort requested"
RATE_TARGETS = ("pipe", "null", "file")
SOLUTION_LINE = re.compile(rb" Solution (?:\S+ )?\[")


def parse_args(argv):
    options = {"document": "climb", "timeLimit": 3.0, "nbWorkers": 1, "runs": 3,
               "mode": "model,server", "margin": 0.5, "slowMargin": 10.0, "peak": 50.0,
               "away": 0.0, "interrupt": -1.0, "against": "", "pairs": 8,
               "targets": "pipe,null,file",
               "build": os.path.join(REPOSITORY, "build"),
               "out": os.path.join(REPOSITORY, "build", "bench-flood")}
    extra = []
    i = 0
    while i < len(argv):
        if argv[i] in ("-h", "--help"):
            print(__doc__)
            sys.exit(0)
        name = argv[i][2:] if argv[i].startswith("--") else None
        value = None
        if name and "=" in name:
            name, value = name.split("=", 1)
        if name in options:
            if value is None:
                i += 1
                if i >= len(argv):
                    sys.exit(f"--{name} needs a value")
                value = argv[i]
            default = options[name]
            options[name] = type(default)(value) if not isinstance(default, str) else value
        else:
            extra.append(argv[i])
        i += 1
    options["mode"] = [m for m in options["mode"].split(",") if m]
    for m in options["mode"]:
        if m not in ("model", "server", "slow"):
            sys.exit(f"unknown mode {m!r}: model, server or slow")
    options["targets"] = [t for t in options["targets"].split(",") if t]
    for t in options["targets"]:
        if t not in RATE_TARGETS:
            sys.exit(f"unknown target {t!r}: {', '.join(RATE_TARGETS)}")
    if options["document"] not in DOCUMENTS:
        sys.exit(f"unknown document {options['document']!r}: {', '.join(DOCUMENTS)}")
    return options, extra


def engine_options(extra):
    """Unknown options as (name, text value) pairs, for the server's "parameters"."""
    pairs = []
    i = 0
    while i < len(extra):
        name = extra[i].lstrip("-")
        if "=" in name:
            name, value = name.split("=", 1)
        else:
            i += 1
            value = extra[i] if i < len(extra) else ""
        pairs.append((name, value))
        i += 1
    return pairs


def json_value(text):
    for convert in (int, float):
        try:
            return convert(text)
        except ValueError:
            pass
    return text


def run_once(command, stdin_text, out_path, limit, slow=False, away=None, interrupt=None,
             stop=None):
    """Runs the command to its end; returns (status, wall seconds, peak MB, CPU seconds from
    AWAY_CPU_FROM after the stop until the reader came back: None unless `away`)."""
    window = (stop + AWAY_CPU_FROM, away) if away else None
    result = timed_run.run(command, out_path,
                           max(limit, away or 0) + (SLOW_KILL_AFTER if slow else KILL_AFTER),
                           stdin_text, err_path=out_path + ".err",
                           slow_read=SLOW_READ if slow else None, away=away, interrupt=interrupt,
                           cpu_window=window)
    status = "killed" if result["killed"] else result["status"]
    return status, result["wall"], result["peakKB"] / 1024.0, result["cpuWindow"]


def log_seconds(text):
    """Seconds of a log duration: [[days:]hours:]minutes:seconds."""
    seconds = 0.0
    for part in text.split(":"):
        seconds = seconds * 60 + float(part)
    return seconds


def model_result(text):
    """(solutions reported, those after the time limit's line, the last one's objective, the
    summary's objective, the summary's solution count, memory text, the summary's duration,
    whether the time limit or a Ctrl-C stopped the search)."""
    solutions = re.findall(r" Solution (?:(\S+) )?\[", text)
    limit = text.find(TIME_LIMIT_LINE)
    after = len(re.findall(r" Solution (?:\S+ )?\[", text[limit:])) if limit >= 0 else 0
    objective = re.search(r"Objective value: (\S+)", text)
    count = re.search(r"Solutions: (\d+)", text)
    memory = re.search(r"Memory: (\S+)", text)
    duration = re.search(r"Total duration: (\S+)", text)
    return (len(solutions), after, solutions[-1] or None if solutions else None,
            objective.group(1) if objective else None, int(count.group(1)) if count else None,
            memory.group(1) if memory else "?",
            log_seconds(duration.group(1)) if duration else None,
            limit >= 0 or ABORT_WARNING in text)


def server_result(text):
    solutions, after, last, summary, limit_seen, aborted = 0, 0, None, None, False, False
    for line in text.splitlines():
        try:
            message = json.loads(line)
        except ValueError:
            continue
        msg = message.get("msg")
        if msg == "solution":
            solutions += 1
            after += limit_seen
            last = message["data"].get("objective")
        elif msg == "log" and TIME_LIMIT_LINE in message.get("data", ""):
            limit_seen = True
        elif msg == "warning" and ABORT_WARNING in message.get("data", ""):
            aborted = True
        elif msg == "summary":
            summary = message["data"]
    if summary is None:
        return solutions, after, last, None, None, "?", None, limit_seen or aborted
    return (solutions, after, last, summary.get("objective"), summary.get("nbSolutions"),
            f"{summary.get('memoryUsed', 0) / 1048576:.1f}MB", summary.get("duration"),
            limit_seen or aborted)


def written_bytes(pid):
    """wchar of /proc/PID/io: the bytes the process has written (all its threads)."""
    with open(f"/proc/{pid}/io", encoding="ascii") as f:
        for line in f:
            if line.startswith("wchar:"):
                return int(line.split()[1])
    return 0


def rate_run(command, target, out_path):
    """One run into `target`; returns (solution lines or None for null, bytes written, wall s,
    exit status)."""
    started = time.monotonic()
    with open(out_path, "wb") as out:
        if target == "pipe":
            solver = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
            reader = subprocess.Popen(["cat"], stdin=solver.stdout, stdout=out)
            solver.stdout.close()
        else:
            sink = subprocess.DEVNULL if target == "null" else out
            solver = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=sink)
            reader = None
        # Waits for the end without reaping, so that /proc still has the process's totals.
        os.waitid(os.P_PID, solver.pid, os.WEXITED | os.WNOWAIT)
        wall = time.monotonic() - started
        written = written_bytes(solver.pid)
        status = solver.wait()
        if reader is not None:
            reader.wait()
    lines = None
    if target != "null":
        with open(out_path, "rb") as f:
            lines = len(SOLUTION_LINE.findall(f.read()))
    return lines, written, wall, status


def load_average():
    with open("/proc/loadavg", encoding="ascii") as f:
        return " ".join(f.read().split()[:3])


def rate_benchmark(options, extra):
    """This build against an earlier binary, in alternating pairs: lines a second per target."""
    binaries = {"current": os.path.join(options["build"], "corvala"),
                "earlier": options["against"]}
    for name, path in binaries.items():
        if not os.access(path, os.X_OK):
            sys.exit(f"no {name} corvala at {path}")
    document = os.path.join(options["out"], "rate.json")
    with open(document, "w", encoding="utf-8") as f:
        json.dump(DOCUMENTS["enumerate" if options["document"] == "climb" else
                            options["document"]], f)
    if not any(e.lstrip("-").split("=")[0] == "searchType" for e in extra):
        extra = ["--searchType", "FDS"] + extra

    def command(binary):
        return [binary, "--model", document, "--timeLimit", f"{options['timeLimit']:g}",
                "--nbWorkers", str(options["nbWorkers"])] + extra

    load_before = load_average()
    runs = []
    for target in options["targets"]:
        for pair in range(options["pairs"]):
            order = ("current", "earlier") if pair % 2 == 0 else ("earlier", "current")
            for name in order:
                print(f"{target} pair {pair + 1}: {name}...", file=sys.stderr)
                out_path = os.path.join(options["out"], f"rate-{target}-{name}.out")
                lines, written, wall, status = rate_run(command(binaries[name]), target, out_path)
                runs.append({"target": target, "pair": pair + 1, "binary": name, "lines": lines,
                             "bytes": written, "wall": wall, "status": status})
    load_after = load_average()

    # Bytes per line of each binary, from its runs into a file (or a pipe): turns what a run into
    # /dev/null wrote into lines.
    per_line = {}
    for name in binaries:
        counted = [r for r in runs if r["binary"] == name and r["lines"]]
        if counted:
            per_line[name] = sum(r["bytes"] for r in counted) / sum(r["lines"] for r in counted)
    for r in runs:
        if r["lines"] is None:
            r["lines"] = r["bytes"] / per_line[r["binary"]] if r["binary"] in per_line else 0
        r["rate"] = r["lines"] / r["wall"]

    print(f"lines per second, {' '.join(command('corvala')[1:])}")
    print(f"current: {binaries['current']}; earlier: {binaries['earlier']}")
    print(f"load average before: {load_before}; after: {load_after}\n")
    print("| target | pairs | ratio per pair (current / earlier) | median ratio "
          "| median lines/s current | median lines/s earlier |")
    print("|---|---|---|---|---|---|")
    for target in options["targets"]:
        rates = {(r["pair"], r["binary"]): r["rate"] for r in runs if r["target"] == target}
        ratios = [rates[(p, "current")] / rates[(p, "earlier")]
                  for p in range(1, options["pairs"] + 1) if rates[(p, "earlier")] > 0]
        median = statistics.median(ratios) if ratios else float("nan")
        current = statistics.median(v for (p, n), v in rates.items() if n == "current")
        earlier = statistics.median(v for (p, n), v in rates.items() if n == "earlier")
        print(f"| {target} | {len(ratios)} | {' '.join(f'{x:.2f}' for x in ratios)} "
              f"| {median:.2f} | {current:.0f} | {earlier:.0f} |")
    failed = [r for r in runs if r["status"] != 0]
    if failed:
        print(f"\n{len(failed)} run(s) did not exit 0: {failed[0]}")
    with open(os.path.join(options["out"], "rates.json"), "w", encoding="utf-8") as f:
        json.dump({"loadBefore": load_before, "loadAfter": load_after, "runs": runs}, f, indent=1)
    return 0 if not failed else 1


def main(argv):
    options, extra = parse_args(argv)
    os.makedirs(options["out"], exist_ok=True)
    if options["against"]:
        return rate_benchmark(options, extra)
    binary = os.path.join(options["build"], "corvala")
    if not os.access(binary, os.X_OK):
        sys.exit(f"no corvala at {binary}")
    members = DOCUMENTS[options["document"]]
    climb = "objective" in members
    document = os.path.join(options["out"], "flood.json")
    with open(document, "w", encoding="utf-8") as f:
        json.dump(members, f)
    limit = options["timeLimit"]
    workers = options["nbWorkers"]
    away = options["away"] if options["away"] > 0 else None
    interrupt = options["interrupt"] if options["interrupt"] >= 0 else None
    stop = min(limit, interrupt) if interrupt is not None else limit
    # Without a relative tolerance each solution of the climb beats the one before by one.
    parameters = {**members.get("parameters", {}), "timeLimit": limit, "nbWorkers": workers,
                  "relativeGapTolerance": 0}
    parameters.update((name, json_value(value)) for name, value in engine_options(extra))
    solve = dict(members, msg="solve", parameters=parameters)
    server_input = (json.dumps({"msg": "handshake", "version": "2024.1.0"}) + "\n" +
                    json.dumps(solve) + "\n")
    model_command = [binary, "--model", document, "--timeLimit", f"{limit:g}", "--nbWorkers",
                     str(workers), "--relativeGapTolerance", "0"] + extra

    rows = []
    for mode in options["mode"]:
        for run in range(options["runs"]):
            out_path = os.path.join(options["out"], f"{mode}{run + 1}.out")
            print(f"{mode} run {run + 1}...", file=sys.stderr)
            slow = mode == "slow"
            run_away = away if not slow else None
            status, wall, peak, cpu_away = run_once(
                model_command if mode == "model" else [binary],
                "" if mode == "model" else server_input, out_path, limit, slow=slow,
                away=run_away, interrupt=interrupt, stop=stop)
            parse = model_result if mode == "model" else server_result
            with open(out_path, encoding="utf-8", errors="replace") as f:
                solutions, after, last, best, count, memory, duration, stopped = parse(f.read())
            reported = count == solutions and (not climb or (best is not None and best == last))
            margin = options["slowMargin"] if slow else options["margin"]
            if run_away and not stopped and duration is not None and duration < stop:
                # The search ended by itself before the stop (LNS without objective ends at its
                # first step with a solution): nothing was left to stop, and such a run may even
                # have ended before the CPU time was measured.
                timely = cpu_away is None or cpu_away < AWAY_CPU
            elif run_away:
                # The reader, not the solver, decides when such a run ends.
                timely = (cpu_away is not None and cpu_away < AWAY_CPU and duration is not None
                          and abs(duration - stop) <= AWAY_DURATION)
            else:
                timely = wall - limit <= margin
            ok = (status == 0 and timely and peak < options["peak"] and after <= workers
                  and reported)
            rows.append({"mode": mode, "run": run + 1, "status": status, "wall": wall,
                         "past": wall - limit, "peakMB": peak, "memory": memory,
                         "solutions": solutions, "afterLimit": after, "best": best,
                         "summaryCount": count, "reported": reported, "cpuAway": cpu_away,
                         "duration": duration, "ok": ok})

    print(f"{options['document']}, time limit {limit:g} s, {workers} worker(s)"
          + (f", Ctrl-C at {interrupt:g} s" if interrupt is not None else "")
          + (f", reader away for {away:g} s" if away else "")
          + (f", {' '.join(extra)}" if extra else "") + "\n")
    print("| mode | run | status | wall s | past limit s | peak RSS MB | summary memory "
          "| solutions | after limit | best | summary right | CPU s while away | duration s | ok |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    for r in rows:
        cpu = "-" if r["cpuAway"] is None else f"{r['cpuAway']:.2f}"
        duration = "-" if r["duration"] is None else f"{r['duration']:.2f}"
        print(f"| {r['mode']} | {r['run']} | {r['status']} | {r['wall']:.2f} | {r['past']:.2f} "
              f"| {r['peakMB']:.1f} | {r['memory']} | {r['solutions']} | {r['afterLimit']} "
              f"| {r['best']} | {'yes' if r['reported'] else 'no'} | {cpu} | {duration} "
              f"| {'yes' if r['ok'] else 'no'} |")
    with open(os.path.join(options["out"], "results.json"), "w", encoding="utf-8") as f:
        json.dump(rows, f, indent=1)
    return 0 if all(r["ok"] for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
