#!/usr/bin/env python3
"""Checks the library's base64 against Python's base64 module.

Each line of the file holds, in hexadecimal: the input bytes, the text in
LF mode, in CR LF mode and without line breaks, a CR LF text with junk put
before it, and what the library's decoder made of that text.
"""
import base64
import binascii
import sys


def main():
    checked = 0
    failures = []
    with open(sys.argv[1]) as table:
        for number, line in enumerate(table, 1):
            fields = line.split()
            if not fields:
                continue
            data, lf, crlf, plain, junk, decoded = (binascii.unhexlify(f) if f != "-" else b"" for f in fields)
            expected = base64.encodebytes(data)
            if lf != expected:
                failures.append("line %d (%d bytes): LF text differs" % (number, len(data)))
            if crlf != expected.replace(b"\n", b"\r\n"):
                failures.append("line %d (%d bytes): CR LF text differs" % (number, len(data)))
            if plain != base64.b64encode(data):
                failures.append("line %d (%d bytes): text without breaks differs" % (number, len(data)))
            if decoded != base64.b64decode(junk) or decoded != data:
                failures.append("line %d (%d bytes): decoded bytes differ" % (number, len(data)))
            checked += 1
    for failure in failures[:20]:
        print(failure)
    print("checked %d" % checked)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
