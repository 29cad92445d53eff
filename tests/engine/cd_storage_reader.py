#!/usr/bin/env python3
"""Reads a graphic storage object: a u16 segment count (1 to 1,000), a u16
length per segment, then the segments, each a u16 1 and native records
(each at its header's length, rounded up to even). Prints one record a
line in hex, or "bad: ..." when the object does not follow the layout."""
import struct
import sys


def records(data):
    if len(data) < 2:
        raise ValueError("no count")
    (count,) = struct.unpack_from("<H", data, 0)
    if not 1 <= count <= 1000:
        raise ValueError("count %d" % count)
    lengths = struct.unpack_from("<%dH" % count, data, 2)
    at = 2 + 2 * count
    for length in lengths:
        if length < 2 or at + length > len(data):
            raise ValueError("segment length %d" % length)
        (one,) = struct.unpack_from("<H", data, at)
        if one != 1:
            raise ValueError("segment word %d" % one)
        inside = 2
        while inside < length:
            record = data[at + inside:at + length]
            if len(record) < 2:
                raise ValueError("short header")
            if record[1] == 0xFF:
                (size,) = struct.unpack_from("<H", record, 2)
            elif record[1] == 0:
                (size,) = struct.unpack_from("<I", record, 4)
            else:
                size = record[1]
            padded = size + (size & 1)
            if size < 2 or padded > len(record):
                raise ValueError("record length %d" % size)
            yield record[:padded]
            inside += padded
        at += length
    if at != len(data):
        raise ValueError("%d bytes after the segments" % (len(data) - at))


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    try:
        out = [r.hex() for r in records(data)]
    except (ValueError, struct.error) as e:
        print("bad: %s" % e)
        return
    for line in out:
        print(line)


if __name__ == "__main__":
    main()
