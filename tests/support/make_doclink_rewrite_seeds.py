#!/usr/bin/env python3
"""Writes the seeds of fuzz/doclink_rewrite_fuzz.cpp into
fuzz/corpus/doclink_rewrite: Body values with doc links of the three record
forms, packed with struct from the canonical record layouts. Text bytes come
from ICU's uconv (LMBCS-1). Run from this directory:
    python3 make_doclink_rewrite_seeds.py ../../fuzz/corpus/doclink_rewrite
Seed layout: a flags byte (1 prepend, 2 limit, 4 rendering follows), the
$Links value's length and bytes, then each Body value's length and bytes
(without the type word).
"""
import os
import struct
import subprocess
import sys

FONT = 0x0A000001
REPLICA = (0x11223344, 0x85256E1D)
VIEW = (0xA1A2A3A4, 0xB1B2B3B4, 0xC1C2C3C4, 0xD1D2D3D4)
NOTE = (0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10)


def lmbcs(text):
    return subprocess.run(['uconv', '-f', 'utf-8', '-t', 'LMBCS-1'], input=text.encode('utf-8'),
                          stdout=subprocess.PIPE, check=True).stdout


def notelink():
    return struct.pack('<2I4I4I', *REPLICA, *VIEW, *NOTE)


def text(t):
    b = lmbcs(t)
    return struct.pack('<HHI', 0xFF85, 8 + len(b), FONT) + b


def paragraph():
    return struct.pack('<BB', 0x81, 2)


def begin(sig):
    return struct.pack('<BBHH', 0xDD, 6, 1, sig)


def end(sig):
    return struct.pack('<BBHH', 0xDE, 6, 1, sig)


def hotspot(type_, flags, data=b''):
    return struct.pack('<HHHIH', 0xFFAD, 12 + len(data), type_, flags, len(data)) + data


def hotspot_end():
    return struct.pack('<BB', 0xAE, 2)


def link_export(comment, server, anchor=''):
    texts = lmbcs(comment) + b'\0' + lmbcs(server) + b'\0'
    if anchor:
        texts += lmbcs(anchor) + b'\0'
    return struct.pack('<HH', 0xFF92, 44 + len(texts)) + notelink() + texts


def link_by_index(index):
    return struct.pack('<HHH', 0xFF91, 6, index)


def link_data(hint, file_hint, index=None, anchor=''):
    h, f, a = lmbcs(hint), lmbcs(file_hint), lmbcs(anchor)
    link = notelink() if index is None else struct.pack('<H', index)
    tail = h + f + link + a
    fixed = struct.pack('<HHIHHHHH', 0xFFF6, 28 + len(tail), 2 if index is None else 0, 2, 1, len(a), len(h),
                        len(f)) + bytes(10)
    return fixed + tail


def value(records):
    out = b''
    for r in records:
        out += r + (b'\0' if len(r) % 2 else b'')
    return out


def seed(flags, links, values):
    out = struct.pack('<BH', flags, len(links)) + links
    for v in values:
        out += struct.pack('<H', len(v)) + v
    return out


def main():
    target = sys.argv[1]
    os.makedirs(target, exist_ok=True)
    links = struct.pack('<H', 1) + notelink()
    in_hotspot = [begin(0xFFAD), hotspot(11, 0), link_data('CN=Hub/O=Acme', 'figures.nsf'), text('Report'),
                  hotspot_end(), end(0xFFAD)]
    seeds = {
        'plain': seed(0, b'', [value([paragraph(), text('Quarterly figures'), text('odd')])]),
        'bare_link_prepend': seed(1, links, [value([paragraph(), text('See'),
                                                    link_export('Figures', 'CN=Hub/O=Acme', 'top'), text('end')])]),
        'link_in_hotspot': seed(0, links, [value([paragraph()] + in_hotspot + [text('tail')])]),
        'indexed_links': seed(2, links, [value([begin(0xFF91), link_by_index(0), end(0xFF91), text('x'),
                                                link_by_index(4), link_data('Hub', '', 0)])]),
        'url_hotspot_kept': seed(4, b'', [value([paragraph(), hotspot(11, 0x1008, b'http://x\0'), text('site'),
                                                 hotspot_end()])]),
        'two_values': seed(1, links, [value([paragraph(), text('first')]),
                                      value([link_export('Second', 'Hub'), text('second')])]),
        'record_runs_past': seed(0, links, [value([paragraph()]) + struct.pack('<HHI', 0xFF85, 200, FONT)]),
    }
    for name, data in seeds.items():
        with open(os.path.join(target, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
