"""Runs one solver process under GNU time (/usr/bin/time, Debian package "time") for its own peak
resident set, shared by the memory and the flood runners.

A child's own resource usage (wait4, RUSAGE_CHILDREN) would also count the runner's memory: the
child shares the runner's pages until it runs the solver, and Linux carries that peak across the
exec, so a runner that has read large logs reports them again as every later solver's peak. GNU
time forks from a process of a few hundred kB, so the peak it reports is the solver's.
"""

import codecs
import collections
import os
import signal
import subprocess
import threading
import time

TIME = "/usr/bin/time"


def kill_solver(timer_process, sig=signal.SIGKILL):
    """Kills the solver under GNU time, so that time still reports its peak (or sends it `sig`)."""
    for child in solver_pids(timer_process):
        try:
            os.kill(child, sig)
        except ProcessLookupError:
            pass


def solver_pids(timer_process):
    """The solver's process id under GNU time (a list: empty before it has started)."""
    try:
        with open(f"/proc/{timer_process.pid}/task/{timer_process.pid}/children") as f:
            return [int(c) for c in f.read().split()]
    except OSError:
        return []


def cpu_seconds(pid):
    """The CPU time a running process has used (user and system, all its threads), or None."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def run(command, log_path, kill_after, stdin_text="", keep_lines=None, err_path=None,
        slow_read=None, away=None, interrupt=None, cpu_window=None):
    """Runs `command` under GNU time, killing it after `kill_after` seconds, its standard output
    to `log_path` and its standard error there too, or to `err_path` when given. With `keep_lines` (head, tail), the output is read through a pipe
    and the log keeps only that many first and last lines, with a line counting those left out
    between them: a flood of solution lines then costs neither disk nor the runner's memory. With
    `slow_read` (bytes, seconds) the output is read through a pipe as a slow client reads it: that
    many bytes at a time, pausing that long after each read. With `away` (seconds) the output is
    read through a pipe by a reader that reads nothing for that long from the start, then
    everything. `interrupt` (seconds) sends the solver a SIGINT (Ctrl-C) that long after the start;
    `cpu_window` (from, to: seconds after the start) measures the CPU time the solver uses between
    the two.

    Returns a dict: "status" (the solver's exit status, None when a signal ended it), "killed"
    (whether the guard killed it), "wall" (seconds from the start to the end), "peakKB" (its
    peak resident set), "cpuWindow" (the CPU seconds of `cpu_window`, None without one or when
    the solver had ended)."""
    peak_path = log_path + ".peak"
    timed = [TIME, "-f", "%M %x", "-o", peak_path] + command
    killed = threading.Event()

    def guard(process):
        killed.set()
        kill_solver(process)

    with open(log_path, "w", encoding="utf-8", errors="replace") as log, \
            open(err_path or os.devnull, "w") as err:
        start = time.monotonic()
        piped = keep_lines or slow_read or away
        window = {}
        process = subprocess.Popen(timed, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE if piped else log,
                                   stderr=err if err_path else subprocess.STDOUT)
        timer = threading.Timer(kill_after, guard, (process,))
        timer.start()
        try:
            # A reader thread keeps the output flowing while the input is written.
            reader = None
            if keep_lines:
                reader = threading.Thread(target=_keep_ends, args=(process.stdout, log, keep_lines))
                reader.start()
            elif slow_read:
                reader = threading.Thread(target=_read_slowly, args=(process.stdout, log, slow_read))
                reader.start()
            elif away:
                reader = threading.Thread(target=_read_after, args=(process.stdout, log, start + away))
                reader.start()
            watcher = None
            if interrupt is not None or cpu_window:
                watcher = threading.Thread(target=_watch,
                                           args=(process, start, interrupt, cpu_window, window))
                watcher.start()
            if stdin_text:
                process.stdin.write(stdin_text.encode())
            process.stdin.close()
            if reader:
                reader.join()
            process.wait()
            if watcher:
                watcher.join()
        finally:
            timer.cancel()
        wall = time.monotonic() - start
    with open(peak_path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    # The last line is "PEAK STATUS"; "Command terminated by signal N" comes before it when a
    # signal ended the solver, and the status is then not the solver's.
    peak, status = lines[-1].split()
    signalled = any(line.startswith("Command terminated by signal") for line in lines)
    return {"status": None if signalled else int(status), "killed": killed.is_set(),
            "wall": wall, "peakKB": int(peak), "cpuWindow": window.get("cpu")}


def _sleep_until(moment):
    time.sleep(max(0.0, moment - time.monotonic()))


def _watch(process, start, interrupt, cpu_window, window):
    """Sends the solver its SIGINT and measures its CPU time over the window, in time order."""
    events = []
    if interrupt is not None:
        events.append((interrupt, "interrupt"))
    if cpu_window:
        events += [(cpu_window[0], "from"), (cpu_window[1], "to")]
    before = None
    for moment, event in sorted(events):
        _sleep_until(start + moment)
        if process.poll() is not None:
            return
        if event == "interrupt":
            kill_solver(process, signal.SIGINT)
            continue
        pids = solver_pids(process)
        cpu = cpu_seconds(pids[0]) if pids else None
        if event == "from":
            before = cpu
        elif cpu is not None and before is not None:
            window["cpu"] = cpu - before


def _read_after(stream, log, moment):
    _sleep_until(moment)
    decoder = codecs.getincrementaldecoder("utf-8")(errors="replace")
    while True:
        data = os.read(stream.fileno(), 65536)
        log.write(decoder.decode(data, final=not data))
        if not data:
            return


def _keep_ends(stream, log, keep_lines):
    head, tail = keep_lines
    last = collections.deque(maxlen=tail)
    count = 0
    for raw in stream:
        line = raw.decode("utf-8", errors="replace")
        if count < head:
            log.write(line)
        else:
            last.append(line)
        count += 1
    left_out = count - head - len(last)
    if left_out > 0:
        log.write(f"({left_out} lines left out)\n")
    log.writelines(last)


def _read_slowly(stream, log, slow_read):
    chunk, pause = slow_read
    fd = stream.fileno()
    decoder = codecs.getincrementaldecoder("utf-8")(errors="replace")
    while True:
        data = os.read(fd, chunk)
        log.write(decoder.decode(data, final=not data))
        if not data:
            return
        time.sleep(pause)
