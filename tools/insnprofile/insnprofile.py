#!/usr/bin/env python3
"""Self instructions per function of an i386 program run under qemu-i386.

    insnprofile.py run [--plugin SO] [--dir DIR] [--top N] -- PROGRAM ARGS...
    insnprofile.py report [--top N] [--blocks N] DIR
    insnprofile.py callers [--top N] DIR REGEX

`run` runs PROGRAM under qemu-i386 with the libinsnprofile.so plugin (built
by build.sh next to this file), which counts the guest instructions that
start at each translation block address, and qemu's own log (-d page
-strace) which tells where the program and each shared object it opened were
loaded; then it prints the report. `report` prints it again from DIR.

Addresses are named with `nm -C --defined-only` of the program (all its
symbols) and `nm -D` of the shared objects (their exported symbols only:
an address past an exported function's end is counted as "<object> (other)").
A block is charged whole to the function its first instruction is in;
counts are self counts (nothing is added to callers). `callers` lists the
program's call sites of the functions matching REGEX by how many calls
returned there.
"""
import argparse
import bisect
import collections
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def load_segments(path):
    """(lowest PT_LOAD vaddr, lowest executable PT_LOAD vaddr) of an ELF file."""
    out = subprocess.run(["readelf", "-lW", path], capture_output=True, text=True, check=True).stdout
    low, low_exec = None, None
    for line in out.splitlines():
        fields = line.split()
        if not fields or fields[0] != "LOAD":
            continue
        vaddr = int(fields[2], 16)
        low = vaddr if low is None else min(low, vaddr)
        if "E" in fields[6:-1]:
            low_exec = vaddr if low_exec is None else min(low_exec, vaddr)
    return low, low_exec


def is_elf(path):
    try:
        with open(path, "rb") as f:
            return f.read(4) == b"\x7fELF"
    except OSError:
        return False


def interpreter(path):
    """The dynamic loader a program asks for, or None."""
    out = subprocess.run(["readelf", "-lW", path], capture_output=True, text=True).stdout
    m = re.search(r"Requesting program interpreter: ([^\]]+)\]", out)
    return m.group(1) if m else None


def elf_entry(path):
    out = subprocess.run(["readelf", "-hW", path], capture_output=True, text=True, check=True).stdout
    return int(re.search(r"Entry point address:\s+0x([0-9a-f]+)", out).group(1), 16)


def symbols(path, dynamic):
    """Sorted [(start, end or None, name)] of the functions of an ELF file."""
    command = ["nm", "-C", "--defined-only", "-n", "-S"] + (["-D"] if dynamic else []) + [path]
    out = subprocess.run(command, capture_output=True, text=True).stdout
    found = []
    for line in out.splitlines():
        m = re.match(r"^([0-9a-f]+) (?:([0-9a-f]+) )?([tTwWiI]) (.*)$", line)
        if not m:
            continue
        start = int(m.group(1), 16)
        size = int(m.group(2), 16) if m.group(2) else None
        if m.group(4).startswith(".L"):
            continue  # a local label inside a function, not a function
        name = re.sub(r"@@?[A-Z_]+[0-9.]*$", "", m.group(4))
        found.append((start, start + size if size else None, name))
    found.sort()
    return found


class Image:
    """One loaded ELF object: its load bias and its functions."""

    def __init__(self, path, bias, dynamic):
        self.path = path
        self.name = os.path.basename(path)
        self.bias = bias
        self.syms = symbols(path, dynamic)
        self.starts = [s[0] for s in self.syms]
        self.dynamic = dynamic

    def name_of(self, address):
        offset = address - self.bias
        i = bisect.bisect_right(self.starts, offset) - 1
        if i >= 0:
            start, end, name = self.syms[i]
            if end is None and not self.dynamic:
                end = self.starts[i + 1] if i + 1 < len(self.starts) else None
            if end is None or offset < end:
                return name if not self.dynamic else "%s [%s]" % (name, self.name)
        return "%s (other)" % self.name


def read_log(log):
    """The main program's start_code, the first entry point (the dynamic
    loader's, when there is one) and [(path, base)] of the objects opened."""
    start_code = entry = None
    opened = []
    pending = None
    pending_fd = None
    mapping = False
    with open(log, errors="replace") as f:
        for line in f:
            m = re.match(r"^start_code\s+0x([0-9a-f]+)", line)
            if m:
                start_code = int(m.group(1), 16)
                continue
            m = re.match(r"^entry\s+0x([0-9a-f]+)", line)
            if m:
                entry = int(m.group(1), 16)
                continue
            m = re.search(r'open(?:at)?\((?:AT_FDCWD,)?"([^"]+\.so[^"]*)",.*\) = (\d+)$', line)
            if m:
                pending = m.group(1)
                pending_fd = m.group(2)
                mapping = False
                continue
            # ld.so maps an object whole from its file first; the address
            # answered to the first map of the opened file is its base (a map
            # of anonymous memory may come between).
            m = re.match(r"^\d+ mmap2?\((.*)\)", line)
            if m and pending:
                arguments = m.group(1).split(',')
                mapping = 'MAP_ANONYMOUS' not in m.group(1) and len(arguments) >= 2 and arguments[-2] == pending_fd
            m = re.match(r"^(?:\d+ mmap2?\(.*\))?\s*= 0x([0-9a-f]+)$", line.rstrip())
            if m and pending and mapping:
                opened.append((pending, int(m.group(1), 16)))
                pending = None
                mapping = False
    return start_code, entry, opened


def report(directory, top, blocks=0, out=sys.stdout):
    with open(os.path.join(directory, "program")) as f:
        program = f.read().strip()
    start_code, entry, opened = read_log(os.path.join(directory, "qemu.log"))
    images = []
    if start_code is not None:
        _, low_exec = load_segments(program)
        images.append((start_code - low_exec, Image(program, start_code - low_exec, False)))
    loader = interpreter(program)
    if loader and entry is not None:
        bias = entry - elf_entry(loader)
        images.append((bias + load_segments(loader)[0], Image(loader, bias, True)))
    for path, base in opened:
        if is_elf(path):
            low, _ = load_segments(path)
            images.append((base, Image(path, base - low, True)))
    images.sort(key=lambda pair: pair[0])
    bases = [pair[0] for pair in images]
    counts = collections.Counter()
    hot = []
    total = 0
    with open(os.path.join(directory, "blocks.txt")) as f:
        for line in f:
            fields = line.split()
            if fields[0] == "TOTAL":
                total = int(fields[1])
                continue
            if fields[0] == "MARKS":
                out.write("%s marks made\n" % fields[1])
                continue
            address, n = int(fields[0], 16), int(fields[1])
            i = bisect.bisect_right(bases, address) - 1
            name = images[i][1].name_of(address) if i >= 0 else "(unknown)"
            counts[name] += n
            if blocks:
                hot.append((n, address, name))
    out.write("%d guest instructions; self instructions per function:\n" % total)
    for name, n in counts.most_common(top):
        out.write("%14d %5.1f%%  %s\n" % (n, 100.0 * n / total if total else 0, name))
    if blocks:
        out.write("blocks that ran most instructions (address, instructions, function):\n")
        for n, address, name in sorted(hot, reverse=True)[:blocks]:
            out.write("  %08x %12d  %s\n" % (address, n, name))


def callers(directory, pattern, top, out=sys.stdout):
    """Call sites in the program of the functions whose names match pattern,
    by how often they returned: the runs of the block at the return address
    (a block that is also jumped to counts those too)."""
    with open(os.path.join(directory, "program")) as f:
        program = f.read().strip()
    start_code, _, _ = read_log(os.path.join(directory, "qemu.log"))
    bias = start_code - load_segments(program)[1]
    runs = {}
    with open(os.path.join(directory, "blocks.txt")) as f:
        for line in f:
            fields = line.split()
            if fields[0] not in ("TOTAL", "MARKS") and len(fields) > 2 and int(fields[2]):
                runs[int(fields[0], 16) - bias] = int(fields[1]) // int(fields[2])
    listing = subprocess.run(["objdump", "-d", "--no-show-raw-insn", "-C", program], capture_output=True,
                             text=True, check=True).stdout.splitlines()
    wanted = re.compile(pattern)
    found = []
    function = "?"
    for i, line in enumerate(listing):
        m = re.match(r"^[0-9a-f]+ <(.*)>:$", line)
        if m:
            if not m.group(1).startswith(".L"):
                function = m.group(1)
            continue
        m = re.search(r"\scall\s+[0-9a-f]+ <(.*)>$", line)
        if not m or not wanted.search(m.group(1)):
            continue
        for after in listing[i + 1:i + 3]:
            n = re.match(r"^\s+([0-9a-f]+):", after)
            if n:
                found.append((runs.get(int(n.group(1), 16), 0), m.group(1), function))
                break
    found.sort(reverse=True)
    for n, callee, caller in found[:top]:
        if n:
            out.write("%10d  %s  <-  %s\n" % (n, callee[:60], caller[:100]))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    run = sub.add_parser("run")
    run.add_argument("--plugin", default="build/insnprofile/libinsnprofile.so")
    run.add_argument("--dir", default="build/insnprofile/last")
    run.add_argument("--top", type=int, default=30)
    run.add_argument("--blocks", type=int, default=0, help="also the N blocks that ran most instructions")
    run.add_argument("--also-plugin", action="append", default=[],
                     help="another qemu plugin (PATH,ARGS) loaded beside this one, e.g. the insncount plugin")
    run.add_argument("--between", nargs=2, type=int, metavar=("I", "J"),
                     help="count only between the program's I-th and J-th marks (needs --also-plugin insncount)")
    run.add_argument("program", nargs=argparse.REMAINDER)
    again = sub.add_parser("report")
    again.add_argument("--top", type=int, default=30)
    again.add_argument("--blocks", type=int, default=0)
    again.add_argument("dir")
    calls = sub.add_parser("callers")
    calls.add_argument("--top", type=int, default=30)
    calls.add_argument("dir")
    calls.add_argument("pattern", help="a regular expression of the called functions' names")
    args = parser.parse_args()
    if args.command == "callers":
        callers(args.dir, args.pattern, args.top)
        return 0
    if args.command == "report":
        report(args.dir, args.top, args.blocks)
        return 0
    program = [a for a in args.program if a != "--"] if args.program[:1] == ["--"] else args.program
    if not program:
        parser.error("no program given")
    if not os.path.exists(args.plugin):
        subprocess.run([os.path.join(HERE, "build.sh"), os.path.dirname(args.plugin) or "."], check=True)
    os.makedirs(args.dir, exist_ok=True)
    blocks = os.path.abspath(os.path.join(args.dir, "blocks.txt"))
    log = os.path.abspath(os.path.join(args.dir, "qemu.log"))
    # A copy of the program is named from, so that a later build does not
    # rename the run's addresses.
    copy = os.path.abspath(os.path.join(args.dir, "program.bin"))
    shutil.copy2(program[0], copy)
    with open(os.path.join(args.dir, "program"), "w") as f:
        f.write(copy + "\n")
    if os.path.exists(log):
        os.remove(log)
    between = ",from=%d,to=%d" % tuple(args.between) if args.between else ""
    command = ["qemu-i386", "-plugin", "%s,out=%s%s" % (os.path.abspath(args.plugin), blocks, between),
               "-d", "page", "-strace", "-D", log] + program
    for also in args.also_plugin:
        command[1:1] = ["-plugin", also]
    rc = subprocess.run(command).returncode
    report(args.dir, args.top, args.blocks)
    return rc


if __name__ == "__main__":
    sys.exit(main())
