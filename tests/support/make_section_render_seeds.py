#!/usr/bin/env python3
"""Writes the section bar and tabbed-table seeds of the rendering fuzz target
(canonical records, each padded to even length) into fuzz/corpus/render."""
import os
import struct
import sys


def rec(signature, payload):
    body = struct.pack("<HH", signature, 4 + len(payload)) + payload
    return body + (b"\0" if len(body) % 2 else b"")


def byte_rec(signature, payload):
    body = struct.pack("<BB", signature, 2 + len(payload)) + payload
    return body + (b"\0" if len(body) % 2 else b"")


def text(t):
    return rec(0xFF85, struct.pack("<I", 0x0A000001) + t)


def bracket(kind, construct):
    return byte_rec(kind, struct.pack("<HH", 1, construct))


def hotspot():
    return rec(0xFFAD, struct.pack("<HIH", 12, 8, 0))


def bar(flags, title, claimed=None):
    body = struct.pack("<IIH", flags, 0x0A000001, 0) + title + b"\0"
    length = 4 + len(body) if claimed is None else claimed
    out = struct.pack("<HH", 0xFFAC, length) + body
    return out + (b"\0" if len(out) % 2 else b"")


def bar_header():
    return byte_rec(0x62, struct.pack("<HHHII", 1, 0x80, 0, 0, 1))


def colour(r, g, b):
    return byte_rec(0xD2, struct.pack("<HBBBB", 1, r, g, b, 0))


def section(flags, title, body, header=False):
    return (bracket(0xDD, 0xFFAD) + hotspot() + bracket(0xDD, 0xFFAC) + bar(flags, title) +
            (bar_header() if header else b"") + colour(0, 0x64, 0) + bracket(0xDE, 0xFFAC) + text(body) +
            byte_rec(0xAE, b"") + bracket(0xDE, 0xFFAD))


def pretable(viewer):
    return rec(0xFFFB, struct.pack("<IBB2xII", 0, 3, 1, 0, 0) + bytes([viewer]) + bytes(27))


def table_begin():
    return byte_rec(0xA3, bytes(12))


def cell(row, column):
    return byte_rec(0xA4, struct.pack("<BBHH2xBBHBBH", row, column, 0, 1440, 0x55, 0, 0, 1, 1, 0))


def table_end():
    return byte_rec(0xA5, bytes(6))


def label(t, terminate=True):
    raw = t + (b"\0" * (128 - len(t)) if terminate else b"x" * (128 - len(t)))
    return rec(0xFFE3, raw + struct.pack("<HHHH", 0, 0, 0, 2))


def tabbed(viewer):
    return (pretable(viewer) + table_begin() + cell(0, 0) + label(b"One") + text(b"a") + cell(1, 0) + text(b"b") +
            cell(2, 0) + label(b"L", False) + text(b"c") + table_end() + text(b"after"))


SEEDS = {
    "sections_styles": b"".join(section(style << 28 | (0x10 if style % 2 else 0), b"A---B---C", b"body",
                                        style in (0, 7)) for style in range(8)),
    "sections_short_bars": bar(0, b"", 14) + bar(0x70000000, b"t", 15)[:15] + text(b"z"),
    "tabbed_table": tabbed(4) + tabbed(4),
    "accordion_table": tabbed(8),
}


def main():
    directory = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "fuzz",
                                                                     "corpus", "render")
    for name, data in SEEDS.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
