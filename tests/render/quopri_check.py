#!/usr/bin/env python3
"""Checks a quoted-printable rendering against the same rendering unencoded.

Usage: quopri_check.py ENCODED PLAIN [MAXLINE]
Prints "OK", or what differs. The wrapper may end a line right before a
blank without a soft break; Python's decoder then gives a line feed there,
which is taken out before comparing.
"""
import quopri
import sys


def main():
    encoded = open(sys.argv[1], "rb").read()
    plain = open(sys.argv[2], "rb").read()
    most = int(sys.argv[3]) if len(sys.argv) > 3 else 76
    problems = []
    for number, line in enumerate(encoded.split(b"\r\n"), 1):
        if len(line) > most:
            problems.append("line %d has %d characters" % (number, len(line)))
        if b"\0" in line:
            problems.append("line %d holds a NUL" % number)
    decoded = quopri.decodestring(encoded).replace(b"\r\n ", b" ").replace(b"\n ", b" ")
    for end in (b"\r\n", b"\n"):
        if decoded.endswith(end):
            decoded = decoded[: -len(end)]
            break
    if decoded != plain:
        at = next((i for i, (a, b) in enumerate(zip(decoded, plain)) if a != b), min(len(decoded), len(plain)))
        problems.append("decoded text differs at byte %d: %r / %r" % (at, decoded[at:at + 40], plain[at:at + 40]))
    print("\n".join(problems) if problems else "OK")


if __name__ == "__main__":
    main()
