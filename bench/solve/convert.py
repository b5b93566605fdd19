#!/usr/bin/env python3
"""Converts public scheduling instances into corvala model documents.

Two text formats are read:

- Job-shop (the OR-Library layout of the JSPLIB collection): lines starting with "#" are
  comments; the first other line gives the number of jobs and of machines; then one line per job
  of (machine, duration) pairs in processing order, machines numbered from 0. The model has one
  interval of fixed length per operation, named "J<job>O<operation>M<machine>" (all numbered from
  0, as in the file), an endBeforeStart between consecutive operations of a job, one noOverlap
  over a sequenceVar of each machine's operations, and minimises the maximum of the operations'
  ends.
- Patterson's format (PSPLIB single-mode project scheduling): the number of activities and of
  renewable resources, the resource capacities, then per activity its duration, its demand on
  each resource, its number of successors and the successors, numbered from 1. The model has
  one interval per activity, zero-length dummies included, named "A<activity>" (numbered from 1,
  as in the file), an endBeforeStart towards every successor, per resource a cumulLe of the sum
  of the pulses of the activities' demands (demand 0 left out; a resource nobody uses gets no
  constraint) against its capacity, and minimises the maximum end.

The documents carry no "parameters": a document's parameters would override the engine options
that the runner passes on the command line.

Usage: convert.py INSTANCE [-o OUT.json] [--format jobshop|patterson] [--data DIR]

INSTANCE is an instance file, or an instance name as the runner takes it ("ft06", "J30_1"; case
is ignored), looked up in the benchmark data folder (--data DIR, else as instances.py finds it).
"""

import argparse
import json
import os
import sys

JOBSHOP = "jobshop"
PATTERSON = "patterson"
FORMATS = (JOBSHOP, PATTERSON)

# Interval bounds in a model document are 32-bit integers; the default domain of a start reaches
# 715827882, so a duration beyond it could never fit and is refused here with a clear message.
MAX_DURATION = 715827882
MAX_INT32 = 2147483647


class ConversionError(Exception):
    """An instance file that cannot be read; the message is a whole sentence."""


def _data_lines(text):
    """The lines that carry data: no blank lines and no "#" comments."""
    lines = []
    for number, line in enumerate(text.splitlines(), start=1):
        stripped = line.strip()
        if stripped and not stripped.startswith("#"):
            lines.append((number, stripped.split()))
    return lines


def _integer(token, what, line):
    try:
        return int(token)
    except ValueError:
        raise ConversionError(f"Line {line}: {what} '{token}' is not an integer.") from None


def _bounded(value, low, high, what, line):
    if not low <= value <= high:
        raise ConversionError(f"Line {line}: {what} {value} is outside {low}..{high}.")
    return value


def parse_jobshop(text):
    """Returns (number of machines, jobs); each job is a list of (machine, duration) pairs."""
    lines = _data_lines(text)
    if not lines:
        raise ConversionError("The file holds no data.")
    header_line, header = lines[0]
    if len(header) < 2:
        raise ConversionError(f"Line {header_line}: expected the numbers of jobs and machines.")
    nb_jobs = _bounded(_integer(header[0], "job count", header_line), 1, 1 << 20, "job count",
                       header_line)
    nb_machines = _bounded(_integer(header[1], "machine count", header_line), 1, 1 << 20,
                           "machine count", header_line)
    if len(lines) - 1 < nb_jobs:
        raise ConversionError(f"Expected {nb_jobs} job lines, found {len(lines) - 1}.")
    if len(lines) - 1 > nb_jobs:
        raise ConversionError(f"Line {lines[nb_jobs + 1][0]}: data after the last job.")
    jobs = []
    for line, tokens in lines[1:]:
        if not tokens or len(tokens) % 2:
            raise ConversionError(f"Line {line}: expected pairs of machine and duration.")
        operations = []
        for i in range(0, len(tokens), 2):
            machine = _bounded(_integer(tokens[i], "machine", line), 0, nb_machines - 1,
                               "machine", line)
            duration = _bounded(_integer(tokens[i + 1], "duration", line), 0, MAX_DURATION,
                                "duration", line)
            operations.append((machine, duration))
        jobs.append(operations)
    return nb_machines, jobs


def parse_patterson(text):
    """Returns (capacities, activities); an activity is (duration, demands, successors), the
    successors as 0-based indices."""
    tokens = []
    for line, words in _data_lines(text):
        tokens.extend((word, line) for word in words)
    position = 0

    def take(what, low, high):
        nonlocal position
        if position >= len(tokens):
            raise ConversionError(f"The file ends early: {what} is missing.")
        word, line = tokens[position]
        position += 1
        return _bounded(_integer(word, what, line), low, high, what, line)

    nb_activities = take("activity count", 1, 1 << 20)
    nb_resources = take("resource count", 0, 1 << 10)
    capacities = [take(f"capacity of resource {r + 1}", 0, MAX_INT32) for r in range(nb_resources)]
    activities = []
    for a in range(nb_activities):
        duration = take(f"duration of activity {a + 1}", 0, MAX_DURATION)
        demands = [take(f"demand of activity {a + 1} on resource {r + 1}", 0, MAX_INT32)
                   for r in range(nb_resources)]
        nb_successors = take(f"successor count of activity {a + 1}", 0, nb_activities)
        successors = [take(f"successor of activity {a + 1}", 1, nb_activities) - 1
                      for _ in range(nb_successors)]
        if a in successors:
            raise ConversionError(f"Activity {a + 1} is its own successor.")
        activities.append((duration, demands, successors))
    if position < len(tokens):
        word, line = tokens[position]
        raise ConversionError(f"Line {line}: data after the last activity ('{word}').")
    return capacities, activities


def guess_format(text):
    """Tells the two formats apart by the second data line: a job-shop job line holds two numbers
    per machine, Patterson's capacity line one per resource."""
    lines = _data_lines(text)
    if len(lines) >= 2 and len(lines[0][1]) >= 2:
        second = lines[0][1][1]
        width = len(lines[1][1])
        if second.isdigit():
            if width == 2 * int(second):
                return JOBSHOP
            if width == int(second):
                return PATTERSON
    raise ConversionError("Cannot tell the format of the file; give it with --format.")


class _Document:
    """Collects refs and top-level expressions of a model document."""

    def __init__(self, name):
        self.name = name
        self.refs = []
        self.model = []
        self.objective = None

    def interval(self, name, length):
        self.refs.append({"func": "intervalVar", "args": [], "lengthMin": length,
                          "lengthMax": length, "name": name})
        return {"ref": len(self.refs) - 1}

    def add(self, func, *args):
        self.model.append(call(func, *args))

    def minimize_max_end(self, intervals):
        self.objective = call("minimize", call("intMax", [call("endOf", i) for i in intervals]))

    def json(self):
        return {"name": self.name, "model": self.model, "refs": self.refs,
                "objective": self.objective}


def call(func, *args):
    return {"func": func, "args": list(args)}


def jobshop_document(name, nb_machines, jobs):
    doc = _Document(name)
    per_machine = [[] for _ in range(nb_machines)]
    all_operations = []
    for j, operations in enumerate(jobs):
        previous = None
        for o, (machine, duration) in enumerate(operations):
            interval = doc.interval(f"J{j}O{o}M{machine}", duration)
            per_machine[machine].append(interval)
            all_operations.append(interval)
            if previous is not None:
                doc.add("endBeforeStart", previous, interval)
            previous = interval
    for intervals in per_machine:
        if intervals:
            doc.add("noOverlap", call("sequenceVar", intervals))
    doc.minimize_max_end(all_operations)
    return doc.json()


def patterson_document(name, capacities, activities):
    doc = _Document(name)
    intervals = [doc.interval(f"A{a + 1}", duration)
                 for a, (duration, _, _) in enumerate(activities)]
    for a, (_, _, successors) in enumerate(activities):
        for s in successors:
            doc.add("endBeforeStart", intervals[a], intervals[s])
    for r, capacity in enumerate(capacities):
        pulses = [call("pulse", intervals[a], demands[r])
                  for a, (_, demands, _) in enumerate(activities) if demands[r] > 0]
        if pulses:
            doc.add("cumulLe", call("cumulSum", pulses), capacity)
    doc.minimize_max_end(intervals)
    return doc.json()


def convert_text(text, name, fmt=None):
    """The model document (a dict) of one instance given as text."""
    fmt = fmt or guess_format(text)
    if fmt == JOBSHOP:
        return jobshop_document(name, *parse_jobshop(text))
    if fmt == PATTERSON:
        return patterson_document(name, *parse_patterson(text))
    raise ConversionError(f"Unknown format '{fmt}'.")


def instance_name(path):
    return os.path.splitext(os.path.basename(path))[0]


def convert_file(path, out_path, fmt=None):
    """Converts one instance file into a model document file; returns the document."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    try:
        document = convert_text(text, instance_name(path), fmt)
    except ConversionError as error:
        raise ConversionError(f"{path}: {error}") from None
    write_document(document, out_path)
    return document


def write_document(document, out_path):
    directory = os.path.dirname(out_path)
    if directory:
        os.makedirs(directory, exist_ok=True)
    with open(out_path, "w", encoding="utf-8") as f:
        json.dump(document, f, separators=(",", ":"))
        f.write("\n")


def instance_file(entry, data_dir=None):
    """The file of an instance given as a file or by its name in the benchmark data folder."""
    if os.path.isfile(entry):
        return entry
    # instances.py reads the format helpers of this module: imported here, not at the top.
    import instances
    catalogue = instances.Catalogue(instances.find_data_dir(data_dir))
    known = catalogue.get(entry)
    if known:
        return known.path
    if catalogue.data_dir is None:
        raise ConversionError(f"No instance or file '{entry}', and no benchmark data folder was "
                              "found (give it with --data or CORVALA_BENCH_DATA).")
    raise ConversionError(f"No instance or file '{entry}'.")


def main(argv=None):
    parser = argparse.ArgumentParser(description="Convert a job-shop or Patterson instance into "
                                     "a corvala model document.")
    parser.add_argument("instance", help="the instance file, or an instance name (ft06, J30_1)")
    parser.add_argument("-o", "--output", help="the model document to write (default: the "
                        "instance's name with .json, in the current folder)")
    parser.add_argument("--format", choices=FORMATS, help="the instance's format (default: "
                        "told from the file)")
    parser.add_argument("--data", help="the benchmark data folder, for an instance name")
    args = parser.parse_args(argv)
    try:
        path = instance_file(args.instance, args.data)
        out_path = args.output or instance_name(path) + ".json"
        convert_file(path, out_path, args.format)
    except (ConversionError, OSError) as error:
        print(f"Error: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
