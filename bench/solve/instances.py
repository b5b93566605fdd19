"""The public benchmark instances: where they are, their best-known values, and how a list of
instances is written on the command line.

The data folder holds jsplib/ (job-shop files under instances/, their optima or bounds in
instances.json) and psplib/ (J30_<n>.txt and J60_<n>.txt, best-known values in J30-bks.csv and
J60-bks.csv, where row ID n belongs to file <set>_<n>.txt). It is found through --data, the
environment variable CORVALA_BENCH_DATA, or as shared/bench-data beside the repository or beside
any folder above it.

An instance list entry is one of:
- an instance name ("ft06", "J30_1"; case is ignored),
- a family ("ft", "la", "abz", "orb", "swv", "yn", "ta", "J30", "J60"), in natural order,
- a glob over instance names ("la0*", "J30_1?"), or over files when no name matches,
- an instance file (its first data token is a number),
- a list file: one entry of any of these kinds per line, "#" starting a comment.
"""

import csv
import fnmatch
import glob
import json
import os
import re

from convert import JOBSHOP, PATTERSON, ConversionError, guess_format, instance_name

REPOSITORY = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
JOBSHOP_FAMILIES = ("abz", "ft", "la", "orb", "swv", "ta", "yn")
PROJECT_FAMILIES = ("J30", "J60")


class InstanceError(Exception):
    """An instance list entry that names nothing; the message is a whole sentence."""


class Instance:
    """One instance: its name, file, format and best-known values (None when unknown).
    best_known is the optimum when known, else the best upper bound; optimal says which."""

    def __init__(self, name, path, fmt, best_known=None, optimal=False, known_lower=None):
        self.name = name
        self.path = path
        self.format = fmt
        self.best_known = best_known
        self.optimal = optimal
        self.known_lower = known_lower

    def __repr__(self):
        return f"Instance({self.name!r})"


def find_data_dir(explicit=None):
    """The benchmark data folder, or None when there is none."""
    if explicit:
        return explicit
    if os.environ.get("CORVALA_BENCH_DATA"):
        return os.environ["CORVALA_BENCH_DATA"]
    folder = REPOSITORY
    while True:
        candidate = os.path.join(folder, "shared", "bench-data")
        if os.path.isdir(candidate):
            return candidate
        parent = os.path.dirname(folder)
        if parent == folder:
            return None
        folder = parent


def natural_key(name):
    """Orders la2 before la10 and J30_9 before J30_10."""
    return [int(part) if part.isdigit() else part.lower() for part in re.split(r"(\d+)", name)]


def family_of(name):
    """The family an instance name belongs to: its leading letters ("la" of "la01"), or the set
    of a project instance ("J30" of "J30_1")."""
    match = re.match(r"(J\d+)_\d+$", name, re.IGNORECASE) or re.match(r"([A-Za-z]+)", name)
    return match.group(1) if match else name


class Catalogue:
    """Every instance of the data folder, by name."""

    def __init__(self, data_dir):
        self.data_dir = data_dir
        self.instances = {}
        if data_dir and os.path.isdir(data_dir):
            self._load_jobshop(os.path.join(data_dir, "jsplib"))
            for family in PROJECT_FAMILIES:
                self._load_project(os.path.join(data_dir, "psplib"), family)

    def _load_jobshop(self, folder):
        index = os.path.join(folder, "instances.json")
        if not os.path.isfile(index):
            return
        with open(index, encoding="utf-8") as f:
            entries = json.load(f)
        for entry in entries:
            optimum = entry.get("optimum")
            bounds = entry.get("bounds") or {}
            self._add(Instance(entry["name"], os.path.join(folder, entry["path"]), JOBSHOP,
                               optimum if optimum is not None else bounds.get("upper"),
                               optimum is not None,
                               optimum if optimum is not None else bounds.get("lower")))

    def _load_project(self, folder, family):
        values = read_psplib_bks(os.path.join(folder, f"{family}-bks.csv"))
        for path in glob.glob(os.path.join(folder, f"{family}_*.txt")):
            name = instance_name(path)
            number = int(name.split("_")[1]) if name.split("_")[1].isdigit() else None
            best, optimal, lower = values.get(number, (None, False, None))
            self._add(Instance(name, path, PATTERSON, best, optimal, lower))

    def _add(self, instance):
        self.instances[instance.name.lower()] = instance

    def get(self, name):
        return self.instances.get(name.lower())

    def family(self, family):
        members = [i for i in self.instances.values() if family_of(i.name).lower() == family.lower()]
        return sorted(members, key=lambda i: natural_key(i.name))

    def matching(self, pattern):
        members = [i for i in self.instances.values()
                   if fnmatch.fnmatch(i.name.lower(), pattern.lower())]
        return sorted(members, key=lambda i: natural_key(i.name))

    def from_file(self, path):
        """An instance given by its file: the catalogue's entry when the file is one of the data
        folder's, else a new entry named after the file, with best-known values when the
        catalogue knows that name."""
        known = self.get(instance_name(path))
        if known and os.path.realpath(known.path) == os.path.realpath(path):
            return known
        with open(path, encoding="utf-8") as f:
            text = f.read()
        try:
            fmt = guess_format(text)
        except ConversionError as error:
            raise InstanceError(f"{path}: {error}") from None
        if known:
            return Instance(known.name, path, fmt, known.best_known, known.optimal,
                            known.known_lower)
        return Instance(instance_name(path), path, fmt)


def read_psplib_bks(path):
    """Best-known values by instance number: (best known, optimal, known lower bound). Rows are
    "ID;file;...;LB value;..;..;UB value;..;..;OPT value;..." with OPT 0 when not proved; the
    file also holds free-text sections, which are skipped."""
    values = {}
    if not os.path.isfile(path):
        return values
    with open(path, encoding="utf-8", errors="replace") as f:
        for row in csv.reader(f, delimiter=";"):
            if len(row) < 11 or not row[0].isdigit() or not row[1].endswith(".sm"):
                continue
            try:
                lower, upper, optimum = int(row[4]), int(row[7]), int(row[10])
            except ValueError:
                continue
            if optimum > 0:
                values[int(row[0])] = (optimum, True, optimum)
            else:
                values[int(row[0])] = (upper, lower == upper, lower)
    return values


def _is_instance_file(path):
    """An instance file begins with a number; a list file with a name."""
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            stripped = line.strip()
            if stripped and not stripped.startswith("#"):
                return stripped.split()[0].lstrip("-").isdigit()
    return False


def resolve(entries, catalogue, _seen_files=None):
    """The instances named by the entries, in order, each once."""
    seen_files = _seen_files if _seen_files is not None else set()
    result = []
    for entry in entries:
        result.extend(_resolve_one(entry, catalogue, seen_files))
    unique = []
    names = set()
    for instance in result:
        key = (instance.name.lower(), os.path.realpath(instance.path))
        if key not in names:
            names.add(key)
            unique.append(instance)
    return unique


def _resolve_one(entry, catalogue, seen_files):
    known = catalogue.get(entry)
    if known:
        return [known]
    family = catalogue.family(entry)
    if family:
        return family
    if any(c in entry for c in "*?["):
        matches = catalogue.matching(entry)
        if matches:
            return matches
        paths = sorted(p for p in glob.glob(entry) if os.path.isfile(p))
        if paths:
            return [catalogue.from_file(p) for p in paths]
        raise InstanceError(f"No instance matches '{entry}'.")
    if os.path.isfile(entry):
        if _is_instance_file(entry):
            return [catalogue.from_file(entry)]
        real = os.path.realpath(entry)
        if real in seen_files:
            raise InstanceError(f"The list file {entry} includes itself.")
        seen_files.add(real)
        with open(entry, encoding="utf-8") as f:
            lines = [line.split("#", 1)[0].strip() for line in f]
        base = os.path.dirname(entry)

        def located(item):
            # A path in a list file is read from the list's folder.
            nearby = os.path.join(base, item)
            return nearby if not os.path.isabs(item) and os.path.exists(nearby) else item
        return resolve([located(line) for line in lines if line], catalogue, seen_files)
    if catalogue.data_dir is None:
        raise InstanceError(f"No instance or file '{entry}', and no benchmark data folder was "
                            "found (give it with --data or CORVALA_BENCH_DATA).")
    raise InstanceError(f"No instance, family or file '{entry}'.")
