#!/usr/bin/env python3
"""Fails when a source file includes a header of a subsystem above its own.

The floors, lowest first, are in FLOORS; tools, bench, fuzz and tests stand
above them all and no subsystem includes them. The back edges that stay are
listed, each under its reason, in include_floors_allowed.txt; an entry that
no longer matches an include fails too, so the list stays true.
Usage: include_floors.py <source root>
"""
import os
import re
import sys

FLOORS = ["platform", "core", "generation", "engine", "render", "mime", "htmlimport", "gateway"]
ABOVE_ALL = ["tools", "bench", "fuzz", "tests"]
SOURCE = re.compile(r"\.(c|cc|cpp|h|hpp)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/([^"]+)"')


def floor_of(folder):
    if folder in FLOORS:
        return FLOORS.index(folder)
    if folder in ABOVE_ALL:
        return len(FLOORS)
    return None


def read_allowed(path):
    allowed = {}
    reason = None
    with open(path, encoding="utf-8") as listing:
        for number, line in enumerate(listing, 1):
            line = line.rstrip("\n")
            if not line.strip():
                continue
            if line.startswith("#"):
                reason = line.lstrip("# ").strip() or reason
                continue
            fields = line.split()
            if len(fields) != 2 or not reason:
                sys.exit(f"{path}:{number}: expected '<file> <included header>' under a '# reason' line")
            allowed[(fields[0], fields[1])] = reason
    return allowed


def back_edges(root):
    edges = []
    for folder in FLOORS:
        base = os.path.join(root, folder)
        for directory, _, names in os.walk(base):
            for name in sorted(names):
                if not SOURCE.search(name):
                    continue
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, root)
                with open(path, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        target = floor_of(match.group(1))
                        if target is not None and target > FLOORS.index(folder):
                            edges.append((relative, f"{match.group(1)}/{match.group(2)}", number))
    return edges


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    allowed = read_allowed(os.path.join(os.path.dirname(os.path.abspath(__file__)), "include_floors_allowed.txt"))
    failures = []
    seen = set()
    for relative, header, number in back_edges(root):
        if (relative, header) in allowed:
            seen.add((relative, header))
        else:
            failures.append(f"{relative}:{number}: includes {header}, a floor above its own")
    for entry in sorted(set(allowed) - seen):
        failures.append(f"include_floors_allowed.txt: {entry[0]} no longer includes {entry[1]}: take the entry out")
    for failure in failures:
        print(failure)
    print(f"{len(seen)} allowed back edges, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
