#!/usr/bin/env python3
"""Splits the stored values of a rich text item into records.

Each argument is one value in hex (its data type word first). Every record
must have a header whose length covers the header and lies within the
value. Prints one line per record: its signature and length in hex.
"""
import struct
import sys


def walk(value):
    (kind,) = struct.unpack_from("<H", value, 0)
    if kind != 1:
        raise ValueError("not a composite value: %d" % kind)
    offset = 2
    while offset < len(value):
        if offset + 2 > len(value):
            raise ValueError("header past the value at %d" % offset)
        low, high = struct.unpack_from("<BB", value, offset)
        if high == 0xFF:
            if offset + 4 > len(value):
                raise ValueError("word header past the value at %d" % offset)
            signature, length = struct.unpack_from("<HH", value, offset)
            header = 4
        elif high == 0x00:
            if offset + 6 > len(value):
                raise ValueError("long header past the value at %d" % offset)
            signature, length = struct.unpack_from("<HI", value, offset)
            header = 6
        else:
            signature, length, header = low, high, 2
        if length == 0 and signature == 0:
            break
        if length < header:
            raise ValueError("length %d shorter than its header at %d" % (length, offset))
        if offset + length > len(value):
            raise ValueError("record %04x of %d bytes runs past the value at %d" % (signature, length, offset))
        yield signature, length
        offset += length + (length & 1)


def main():
    try:
        for text in sys.argv[1:]:
            for signature, length in walk(bytes.fromhex(text)):
                print("%04x %d" % (signature, length))
    except ValueError as error:
        print("bad: %s" % error)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
