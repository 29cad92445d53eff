#!/usr/bin/env python3
"""Seeds of fuzz/mime_writer: an option byte (bits 0-1 the number of Body
values - 1; bit 2 MultiPart=Yes; bit 3 SkipHTML=Yes; bit 4
QuotedPrintable=Yes; bit 5 the Body itself as target), then the values'
records in canonical form (no type word), split evenly between the values.
Records are written from their layouts with struct.

usage: make_mime_writer_seeds.py DIR"""
import os
import struct
import sys


def word_record(sig, body):
    return struct.pack("<HH", sig, 4 + len(body)) + body


def pad(record):
    return record + (b"\0" if len(record) % 2 else b"")


def pab_definition(pab_id=1, flags=0x0100, flags2=0x0494):
    body = struct.pack("<10H", pab_id, 0, 0, 0, 0, 1440, 0, 1440, 0, 720) + b"\0" * 38
    body += struct.pack("<HIH", flags, 0, flags2)
    return word_record(0xFF82, body)


def paragraph():
    return bytes([0x81, 2])


def pab_reference(pab_id=1):
    return bytes([0x83, 4]) + struct.pack("<H", pab_id)


def text(data, font=0x0A000001):
    return word_record(0xFF85, struct.pack("<I", font) + data)


def hotspot_begin(kind, flags, data):
    return word_record(0xFFA9, struct.pack("<HIH", kind, flags, len(data)) + data)


def hotspot_end():
    return bytes([0xAA, 2])


def doc_link(index):
    return word_record(0xFF91, struct.pack("<H", index))


def records(*items):
    return b"".join(pad(r) for r in items)


def main():
    directory = sys.argv[1]
    os.makedirs(directory, exist_ok=True)
    para = [pab_definition(), paragraph(), pab_reference()]
    seeds = {
        "text_only": bytes([0]) + records(*para, text(b"Hello world")),
        "text_multipart_qp": bytes([0x14]) + records(*para, text(b"x=1F width=100")),
        "skip_html_own_body": bytes([0x28]) + records(*para, text(b"Skipped")),
        "two_values": bytes([1]) + records(*para, text(b"first value")) + records(*para, text(b"second")),
        "doc_link": bytes([0]) + records(*para, text(b"see "), doc_link(0), text(b" here")),
        "attachment_hotspot": bytes([0]) + records(*para, hotspot_begin(4, 0, b"ATT1\0file.txt\0"),
                                                   text(b"file"), hotspot_end()),
        "checkbox_paragraph": bytes([0]) + records(pab_definition(2, 0x0400, 0x2000), paragraph(),
                                                   pab_reference(2), text(b"item")),
        "record_past_value": bytes([0]) + records(*para, text(b"cut")) + struct.pack("<HH", 0xFF85, 200) + b"ab",
        "zero_header_then_bytes": bytes([0]) + records(*para, text(b"x")) + b"\0\0\0\0xxxxxxxx",
        "short_pabdef": bytes([0]) + records(word_record(0xFF82, b"\1\0"), paragraph(), text(b"y")),
    }
    for name, data in seeds.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
