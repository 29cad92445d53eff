#!/usr/bin/env python3
"""Writes the hotspot seeds of the rendering fuzz target (canonical records,
each padded to even length) into fuzz/corpus/render."""
import os
import struct
import sys

from fixture_writer import bsig, pad, wsig


def rec(signature, payload):
    return pad(wsig(signature, 4 + len(payload)) + payload)


def byte_rec(signature, payload):
    return pad(bsig(signature, 2 + len(payload)) + payload)


def begin(signature, kind, flags, data=b""):
    return rec(signature, struct.pack("<HIH", kind, flags, len(data)) + data)


def text(t):
    return rec(0xFF85, struct.pack("<I", 0x0A000000) + t)


def end(signature):
    return byte_rec(signature, b"")


def target(name):
    return rec(0xFFF2, struct.pack("<HH4x", len(name), 0) + name)


def event(kind, total):
    return rec(0xFFF9, struct.pack("<HHHHI16x", 0, 0, kind, 4, total))


def script(t):
    return rec(0xFFDC, struct.pack("<8xI2x", len(t)) + t)


def idclass(ident, cls, title):
    return rec(0xFF7A, struct.pack("<6H10x", len(ident), len(cls), 0, len(title), 0, 0) + ident + cls + title)


def link(url):
    return rec(0xFFF6, struct.pack("<IHHHHH10x", 0, 1, 0, len(url), 0, 0) + url)


def notelink(note):
    return struct.pack("<2I4I4I", 0x11111111, 0x22222222, 1, 2, 3, 4, *note)


def doclink_inline(anchor):
    return rec(0xFF92, notelink((5, 6, 7, 8)) + b"comment\0hint\0" + anchor + b"\0")


def doclink_data(anchor):
    return rec(0xFFF6, struct.pack("<IHHHHH10x", 0x2, 2, 0, len(anchor), 0, 0) + notelink((5, 6, 7, 8)) + anchor)


SEEDS = {
    "hotspot_url": begin(0xFFAD, 11, 0x1000, b"http://x/a b") + target(b"_blank") + idclass(b"i", b"c", b"t") +
                   text(b"link") + end(0xAE),
    "hotspot_events": begin(0xFFAD, 2, 0x200000) + event(1, 8) + script(b"alert(1)") + text(b"ev") + end(0xAE),
    "hotspot_popup": begin(0xFFA9, 1, 0, b"tip") + text(b"pop") + end(0xAA),
    "hotspot_attachment": begin(0xFFA9, 4, 0, b"a.txt\0../a.txt") + text(b"file") + end(0xAA),
    "hotspot_wiki": begin(0xFFAD, 2, 0x10) + idclass(b"", b"WikiLink", b"Page") + text(b"w") + end(0xAE),
    "hotspot_nested": begin(0xFFAD, 11, 0) + link(b"http://y/") + begin(0xFFA9, 1, 0, b"t") + text(b"a") +
                      end(0xAA) + end(0xAE),
    "hotspot_doclink_inside": begin(0xFFAD, 11, 0x01) + doclink_inline(b"top part") + target(b"fr") +
                              idclass(b"i", b"c", b"") + text(b"d") + end(0xAE),
    "hotspot_doclink_record": begin(0xFFAD, 11, 0) + doclink_data(b"a b") + text(b"d") + end(0xAE) +
                              begin(0xFFAD, 11, 0) + doclink_inline(b"") + text(b"e") + end(0xAE),
    "hotspot_popup_formula": begin(0xFFA9, 1, 0x40010, b'"a" + "b"') + text(b"p") + end(0xAA) +
                             begin(0xFFA9, 22, 0x10, b'"tip"') + text(b"q") + end(0xAA),
}


def main():
    directory = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "fuzz",
                                                                     "corpus", "render")
    for name, data in SEEDS.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
