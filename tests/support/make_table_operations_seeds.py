#!/usr/bin/env python3
"""Seeds of fuzz/table_operations: an operation byte, an argument byte, a
property text with its length byte, then a Body value of composite records
written from their layouts."""
import os
import struct
import sys


def byte_record(signature, length, body=b""):
    out = bytes([signature, length]) + body
    return out + b"\0" * (length - len(out))


def word_record(signature, body):
    out = struct.pack("<HH", signature, 4 + len(body)) + body
    return out + (b"\0" if len(out) & 1 else b"")


def paragraph():
    return byte_record(0x81, 2)


def text(value):
    return word_record(0xFF85, struct.pack("<I", 0x0A000001) + value)


def pre_table(rows, columns):
    return word_record(0xFFFB, struct.pack("<IBBHI", 0, rows, columns, 0, 0) + b"\0" * 32)


def cell(row, column, flags=0, row_span=1):
    record = bytearray(byte_record(0xA4, 18))
    record[2], record[3], record[11], record[14], record[15] = row, column, flags, row_span, 1
    return bytes(record)


def table(rows, extra=b""):
    out = paragraph() + pre_table(len(rows), len(rows[0])) + byte_record(0xA3, 14)
    for r, row in enumerate(rows):
        for c, value in enumerate(row):
            out += cell(r, c) + text(value)
    return out + extra + byte_record(0xA5, 8) + paragraph()


def timer(interval):
    return byte_record(0xE1, 16, struct.pack("<I", interval))


def seed(operation, argument, properties, body):
    return bytes([operation, argument, len(properties)]) + properties + body


def main(folder):
    plain = table([[b"pear", b"1"], [b"apple", b"2"], [b"fig", b"3"]])
    timed = table([[b"a"]], timer(500))
    sections = paragraph() + pre_table(2, 1) + byte_record(0xA3, 14)
    for r, title in enumerate([b"zeta", b"alpha"]):
        sections += cell(r, 0) + word_record(0xFFAC, b"\0" * 10 + title) + text(title)
    sections += byte_record(0xA5, 8)
    spanned = paragraph() + pre_table(2, 1) + byte_record(0xA3, 14) + cell(0, 0, row_span=2) + text(b"a")
    spanned += cell(1, 0, flags=0x08) + byte_record(0xA5, 8)
    seeds = {
        "sort": seed(0, 1, b"TitleRows=1 SecondaryCol1=2", plain),
        "append-row": seed(1, 1, b"", plain),
        "append-row-values": seed(0x81, 0, b"Text=x CellColor=red RowHeight=1", plain),
        "change": seed(2, 0, b"RowCycleMilliseconds=25 TableName=t", timed),
        "border": seed(3, 2, b"", plain),
        "properties": seed(4, 0, b"TabsIndent", timed),
        "append-table": seed(5, 3, b"Width=1in", plain),
        "section-keys": seed(6, 1, b"", sections),
        "row-keys": seed(7, 0x11, b"Reverse", sections),
        "row-copy": seed(8, 0, b"", plain),
        "spanned": seed(1, 1, b"", spanned),
    }
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
