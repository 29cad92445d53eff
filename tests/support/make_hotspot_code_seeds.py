#!/usr/bin/env python3
"""Seeds of the hotspot_code fuzz target, written with struct from the
record layouts: hotspot and image-area texts, and item values holding an
image group or an old bitmap."""
import hashlib
import os
import struct
import sys


def word_record(signature, payload):
    return struct.pack('<HH', signature, 4 + len(payload)) + payload


def long_record(signature, payload):
    return struct.pack('<HI', signature, 6 + len(payload)) + payload


def byte_record(signature, payload):
    return struct.pack('<BB', signature, 2 + len(payload)) + payload


def padded(record):
    return record + (b'\0' if len(record) % 2 else b'')


def text(value):
    return padded(word_record(0xFF85, struct.pack('<I', 0x0A000001) + value))


def bracket(begin, signature):
    return byte_record(0xDD if begin else 0xDE, struct.pack('<HH', 1, signature))


def image_group(data):
    graphic = long_record(0x99, bytes(24))
    header = long_record(0x7D, struct.pack('<HHHIII', 1, 2, 2, len(data), 1, 0) + bytes(4))
    segment = padded(long_record(0x7C, struct.pack('<HH', len(data), len(data) + len(data) % 2) + data))
    return bracket(True, 0x99) + graphic + header + segment + bracket(False, 0x99)


def bitmap():
    header = long_record(0x95, bytes(16) + struct.pack('<HH', 8, 1) + bytes(12))
    segment = long_record(0x96, bytes(8) + struct.pack('<HH', 1, 8) + bytes(8))
    return header + segment


SEEDS = [
    b'\x00BUTTON FORMULA\x00@Now\x00label',
    b'\x00BUTTON LOTUSSCRIPT\x00Print 1\x00',
    b'\x00POPUP JAVASCRIPT\x00alert(1)\x00x',
    b'\x00COMPUTEDTEXT\x00@If(\x00',
    b'\x01FORMULA\x00@Command([EditDocument])\x00rect left=5 width=10',
    b'\x01LOTUSSCRIPT\x00Sub Click(Source As Button)\nEnd Sub\x00poly NumPoints=2 x1=1 y1=2',
    b'\x01JAVASCRIPT\x00\x00',
    b'\x02' + text(b'a') + image_group(b'GIF89a\x02\x00\x02\x00') + text(b'b'),
    b'\x02' + text(b'a') + bitmap() + text(b'b'),
    b'\x03' + text(b'a') + bitmap() + text(b'b'),
]

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..', 'fuzz', 'corpus',
                                                          'hotspot_code')
os.makedirs(out, exist_ok=True)
for seed in SEEDS:
    with open(os.path.join(out, hashlib.sha1(seed).hexdigest()), 'wb') as f:
        f.write(seed)
