#!/usr/bin/env python3
"""Writes the demo's Body value: canonical CD records (little-endian,
each padded to even length, no data type word): paragraphs in several
fonts and colours, a centred one, a bulleted list and a rule."""
import struct
import sys


def pab_definition(pab_id, justify=0, flags=0x0100, left=1440):
    # Signature, length, id, justify, line and paragraph spacing, margins
    # (left 1", right 0, first line 1"), one tab at 0.5", flags, tab types,
    # flags2.
    body = struct.pack("<HHHHHHHHHHH", 0xFF82, 70, pab_id, justify, 0, 0, 0, left, 0, left, 1)
    body += struct.pack("<20H", 720, *([0] * 19))
    body += struct.pack("<HIH", flags, 0, 0x0494)
    assert len(body) == 70
    return body


def paragraph():
    return struct.pack("<BB", 0x81, 2)


def pab_reference(pab_id):
    return struct.pack("<BBH", 0x83, 4, pab_id)


def text(value, font=0x0A000001):  # face 1, plain, colour 0, 10 points
    data = value.encode("ascii")
    return struct.pack("<HHI", 0xFF85, 8 + len(data), font) + data


def rule():
    # Signature, length, flags, width, height, colour, pattern and reserved
    # words: all zero, the defaults.
    return struct.pack("<HHIHHHH", 0xFFC9, 16, 0, 0, 0, 0, 0)


def font(face=1, attributes=0, colour=0, size=10):
    return face | attributes << 8 | colour << 16 | size << 24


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
        pab_definition(2, justify=3),
        pab_definition(3, flags=0x0100 | 0x0400, left=2160),
        pab_definition(4, left=2880),
        paragraph(), pab_reference(2), text("Hello from Dovra", font(size=14, attributes=0x01)),
        paragraph(), pab_reference(1), text("Rich text in "), text("bold", font(attributes=0x01)),
        text(", "), text("italic", font(attributes=0x02)), text(" and "), text("red", font(colour=2)), text("."),
        paragraph(), pab_reference(3), text("a bulleted item"),
        paragraph(), pab_reference(3), text("another item in blue", font(colour=4)),
        paragraph(), pab_reference(4), text("An indented paragraph after the list."),
        paragraph(), pab_reference(1), rule(),
        paragraph(), pab_reference(1), text("This paragraph will be set in another face."),
    )
    with open(sys.argv[1], "wb") as out:
        out.write(value)


if __name__ == "__main__":
    main()
