#!/usr/bin/env python3
"""Writes the demo's Body value: canonical CD records (little-endian,
each padded to even length, no data type word) for two paragraphs."""
import struct
import sys


def pab_definition(pab_id):
    # Signature, length, id, justify, line and paragraph spacing, margins
    # (left 1", right 0, first line 1"), one tab at 0.5", flags, tab types,
    # flags2.
    body = struct.pack("<HHHHHHHHHHH", 0xFF82, 70, pab_id, 0, 0, 0, 0, 1440, 0, 1440, 1)
    body += struct.pack("<20H", 720, *([0] * 19))
    body += struct.pack("<HIH", 0x0100, 0, 0x0494)
    assert len(body) == 70
    return body


def paragraph():
    return struct.pack("<BB", 0x81, 2)


def pab_reference(pab_id):
    return struct.pack("<BBH", 0x83, 4, pab_id)


def text(value, font=0x0A000001):  # face 1, plain, colour 0, 10 points
    data = value.encode("ascii")
    return struct.pack("<HHI", 0xFF85, 8 + len(data), font) + data


def records(*items):
    out = b""
    for item in items:
        out += item + (b"\0" if len(item) % 2 else b"")
    return out


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_demo_body.py OUTFILE")
    value = records(
        pab_definition(1),
        paragraph(), pab_reference(1), text("Hello from Dovra"),
        paragraph(), pab_reference(1), text("This paragraph will be set in another face."),
    )
    with open(sys.argv[1], "wb") as out:
        out.write(value)


if __name__ == "__main__":
    main()
