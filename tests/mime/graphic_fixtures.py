#!/usr/bin/env python3
"""Makes the picture fixtures with ImageMagick into the directory given and
prints one line per file: name, kind, the width and height identify reads,
and the size in bytes."""
import os
import subprocess
import sys


def convert(*args):
    subprocess.run(["convert", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def noise(size, *args):
    return ["-seed", "7", "-size", size, "xc:gray", "+noise", "Random", "-quality", "80", *args]


def exact_jpeg(path, want):
    """A noise JPEG padded with a comment to exactly want bytes."""
    convert(*noise("150x130"), path)
    pad = want - os.path.getsize(path) - 4
    for _ in range(4):
        if pad < 1:
            break
        convert(*noise("150x130", "-set", "comment", "x" * pad), path)
        got = os.path.getsize(path)
        if got == want:
            return
        pad -= got - want
    sys.exit("could not make a JPEG of %d bytes" % want)


def main():
    out = sys.argv[1]
    files = {
        "gif_16x32.gif": lambda p: convert("-size", "16x32", "gradient:red-blue", p),
        "baseline.jpg": lambda p: convert(*noise("64x48"), p),
        "progressive.jpg": lambda p: convert(*noise("33x17", "-interlace", "JPEG"), p),
        "exact_25000.jpg": lambda p: exact_jpeg(p, 25000),
    }
    for name, make in files.items():
        path = os.path.join(out, name)
        make(path)
        size = subprocess.run(["identify", "-format", "%w %h", path], check=True, capture_output=True,
                              text=True).stdout.split()
        kind = "gif" if name.endswith(".gif") else "jpeg"
        print(name, kind, size[0], size[1], os.path.getsize(path))


if __name__ == "__main__":
    main()
