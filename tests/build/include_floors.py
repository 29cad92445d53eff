#!/usr/bin/env python3
"""Fails when a source file uses a subsystem above its own.

The floors, lowest first, are in FLOORS; the folders of ABOVE_ALL stand
above them all and no subsystem uses them. Two kinds of use are read:

- includes, in every form the compiler takes: "floor/file", "../floor/file",
  "./file", a bare "file.h" beside the including file, <floor/file>; each is
  resolved to the file it names, and so to that file's folder;
- calls, from the built objects (--objects: a file naming one object file a
  line, as the build writes it): an undefined symbol of an object that only
  an object of a higher floor defines is an edge between the two sources,
  whether or not an include declared it.

The edges that stay are listed, each under its reason, in
include_floors_allowed.txt ("<file> includes <header>" or "<file> calls
<file>"); an entry that matches no edge fails too, so the list stays true.
A folder of the tree that holds sources and is on neither list fails, so
that no folder is left unread.
Usage: include_floors.py <source root> [--objects <list file>] [--allowed <list>]
"""
import argparse
import collections
import concurrent.futures
import os
import re
import subprocess
import sys

FLOORS = ["platform", "core", "generation", "engine", "render", "htmlimport", "mime", "gateway"]
ABOVE_ALL = ["tools", "bench", "fuzz", "tests", "cmake"]
SOURCE = re.compile(r"\.(c|cc|cpp|h|hpp)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
# Symbol kinds of a strong definition: text, data, bss, read-only data.
DEFINED = set("TDBR")
OBJECT_SOURCE = re.compile(r"\.dir/(.+)\.o(bj)?$")


def floor_of(folder):
    if folder in FLOORS:
        return FLOORS.index(folder)
    if folder in ABOVE_ALL:
        return len(FLOORS)
    return None


def folder_of(relative):
    return relative.split("/", 1)[0] if "/" in relative else ""


def read_allowed(path):
    """{(file, verb, target): (reason, line number)}; exits on a malformed line."""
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
            if len(fields) != 3 or fields[1] not in ("includes", "calls") or not reason:
                sys.exit(f"{path}:{number}: expected '<file> includes <header>' or '<file> calls <file>'"
                         " under a '# reason' line")
            allowed[(fields[0], fields[1], fields[2])] = (reason, number)
    return allowed


def is_build_tree(path):
    if os.path.exists(os.path.join(path, "CMakeCache.txt")):
        return True
    try:
        return any(os.path.exists(os.path.join(path, name, "CMakeCache.txt")) for name in os.listdir(path))
    except OSError:
        return False


def source_folders(root):
    """The top folders of the tree that hold sources, and the failures of those on no list."""
    folders, failures = [], []
    for name in sorted(os.listdir(root)):
        path = os.path.join(root, name)
        if name.startswith(".") or not os.path.isdir(path) or is_build_tree(path):
            continue
        holds_sources = any(SOURCE.search(n) for _, _, names in os.walk(path) for n in names)
        if not holds_sources:
            continue
        if floor_of(name) is None:
            failures.append(f"{name}/: a folder of sources on no floor: add it to FLOORS or ABOVE_ALL")
        else:
            folders.append(name)
    for name in sorted(os.listdir(root)):
        if SOURCE.search(name) and os.path.isfile(os.path.join(root, name)):
            failures.append(f"{name}: a source outside every folder")
    return folders, failures


def resolve(root, relative, quoted, name):
    """The file (relative to root) that an include names, or None for one outside the tree."""
    candidates = []
    if quoted:
        candidates.append(os.path.join(root, os.path.dirname(relative), name))
    candidates.append(os.path.join(root, name))
    for candidate in candidates:
        if os.path.isfile(candidate):
            resolved = os.path.relpath(os.path.normpath(candidate), root)
            if not resolved.startswith(".."):
                return resolved.replace(os.sep, "/")
    return None


def include_edges(root, folders):
    """(file, header, line) of every include of a floor file that names a file of a higher floor."""
    edges = []
    for folder in folders:
        if folder not in FLOORS:
            continue
        for directory, subfolders, names in os.walk(os.path.join(root, folder)):
            subfolders.sort()
            for name in sorted(names):
                if not SOURCE.search(name):
                    continue
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, root).replace(os.sep, "/")
                with open(path, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        quoted = match.group(1) is not None
                        header = resolve(root, relative, quoted, match.group(1) if quoted else match.group(2))
                        if header is None:
                            continue
                        target = floor_of(folder_of(header))
                        if target is not None and target > FLOORS.index(folder):
                            edges.append((relative, header, number))
    return edges


def source_of(object_path):
    match = OBJECT_SOURCE.search(object_path.replace(os.sep, "/"))
    source = match.group(1) if match else re.sub(r"\.o$", "", object_path)
    return os.path.normpath(source).replace(os.sep, "/")


def run_nm(objects, nm="nm", jobs=4, batch=64):
    """nm -A over the objects, in batches run side by side; the lines of all."""
    batches = [objects[i:i + batch] for i in range(0, len(objects), batch)]

    def one(files):
        done = subprocess.run([nm, "-A", *files], capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit(f"{nm} failed: {done.stderr.strip()}")
        return done.stdout

    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        return "".join(pool.map(one, batches)).splitlines()


def symbol_edges(nm_lines):
    """{(file, defining file): [symbols]} for each object's undefined symbol that
    an object of a higher floor alone defines."""
    defined = collections.defaultdict(set)
    undefined = collections.defaultdict(set)
    for line in nm_lines:
        path, _, rest = line.partition(":")
        fields = rest.split()
        if len(fields) == 2 and fields[0] == "U":
            undefined[source_of(path)].add(fields[1])
        elif len(fields) == 3 and fields[1] in DEFINED:
            defined[fields[2]].add(source_of(path))
    edges = collections.defaultdict(list)
    for relative, symbols in undefined.items():
        own = floor_of(folder_of(relative))
        if own is None:
            continue
        for symbol in sorted(symbols):
            owners = defined.get(symbol, ())
            if len(owners) != 1:
                continue
            (owner,) = owners
            target = floor_of(folder_of(owner))
            if target is not None and target > own:
                edges[(relative, owner)].append(symbol)
    return edges


def demangle(symbols):
    try:
        done = subprocess.run(["c++filt"], input="\n".join(symbols), capture_output=True, text=True)
        names = done.stdout.splitlines()
        return names if len(names) == len(symbols) else symbols
    except OSError:
        return symbols


def check(root, allowed, nm_lines=None):
    """The failure lines and the counts of allowed include and call edges."""
    folders, failures = source_folders(root)
    seen = set()
    for relative, header, number in include_edges(root, folders):
        key = (relative, "includes", header)
        if key in allowed:
            seen.add(key)
        else:
            failures.append(f"{relative}:{number}: includes {header}, a floor above its own")
    if nm_lines is not None:
        for (relative, owner), symbols in sorted(symbol_edges(nm_lines).items()):
            key = (relative, "calls", owner)
            if key in allowed:
                seen.add(key)
                continue
            shown = "; ".join(demangle(symbols[:3])) + (f" and {len(symbols) - 3} more" if len(symbols) > 3 else "")
            failures.append(f"{relative}: calls {owner}, a floor above its own: {shown}")
    for key in sorted(allowed, key=lambda entry: allowed[entry][1]):
        if key in seen or (key[1] == "calls" and nm_lines is None):
            continue
        relative, verb, target = key
        number = allowed[key][1]
        what = "includes" if verb == "includes" else "calls anything of"
        failures.append(f"include_floors_allowed.txt:{number}: {relative} no longer {what} {target}: take the entry out")
    includes = sum(1 for key in seen if key[1] == "includes")
    return failures, includes, len(seen) - includes


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("root", nargs="?", default=os.path.join(here, "..", ".."))
    parser.add_argument("--objects", help="file naming the library's object files, one a line")
    parser.add_argument("--allowed", default=os.path.join(here, "include_floors_allowed.txt"))
    parser.add_argument("--nm", default="nm")
    arguments = parser.parse_args(argv)
    allowed = read_allowed(arguments.allowed)
    nm_lines = None
    if arguments.objects:
        with open(arguments.objects, encoding="utf-8") as listing:
            objects = [line.strip() for line in listing if line.strip()]
        missing = [path for path in objects if not os.path.isfile(path)]
        if missing:
            sys.exit(f"{len(missing)} objects not built, {missing[0]} among them: build first")
        nm_lines = run_nm(objects, arguments.nm)
    failures, includes, calls = check(arguments.root, allowed, nm_lines)
    for failure in failures:
        print(failure)
    calls_text = f"{calls} allowed call edges" if nm_lines is not None else "calls not read (no --objects)"
    print(f"{includes} allowed include edges, {calls_text}, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
