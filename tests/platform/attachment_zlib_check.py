#!/usr/bin/env python3
"""Reads a note's first $FILE straight from the database file and checks that
its object inflates with zlib to the given file's bytes and that the file
object's file size is that file's size. Prints "ok" or what differs."""
import sqlite3
import struct
import sys
import zlib


def main():
    database, note_id, original = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with open(original, "rb") as f:
        expected = f.read()
    connection = sqlite3.connect(database)
    row = connection.execute(
        "SELECT value FROM items WHERE note_id = ? AND name = '$FILE' COLLATE NOCASE ORDER BY seq LIMIT 1",
        (note_id,)).fetchone()
    if row is None:
        print("no $FILE item")
        return 1
    value = row[0]
    # Type word 3, then the canonical file object: object type, object id,
    # name length, host type, compression type, attributes, flags, file size.
    data_type, = struct.unpack_from("<H", value, 0)
    _, object_id, _, _, compression, _, _, file_size = struct.unpack_from("<HIHHHHHI", value, 2)
    if data_type != 3:
        print("type word %d" % data_type)
        return 1
    stored = connection.execute("SELECT data FROM objects WHERE id = ?", (object_id,)).fetchone()
    if stored is None:
        print("no object %d" % object_id)
        return 1
    problems = []
    if compression == 0:
        problems.append("compression type 0")
    if file_size != len(expected):
        problems.append("file size %d, file %d bytes" % (file_size, len(expected)))
    try:
        inflated = zlib.decompress(bytes(stored[0]))
    except zlib.error as error:
        problems.append("zlib: %s" % error)
    else:
        if inflated != expected:
            problems.append("inflated %d bytes differ from the file" % len(inflated))
    print("; ".join(problems) if problems else "ok")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
