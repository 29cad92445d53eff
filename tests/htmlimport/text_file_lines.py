#!/usr/bin/env python3
"""The records a text-file import should write, from Python's own line
reading: for each file a line "file <path>", then one line per record,
"T <hex text>", "P" (PARAGRAPH) or "R" (PABREFERENCE).

usage: text_file_lines.py FILE LINE_LENGTH [FILE LINE_LENGTH ...]
"""
import sys


def records(path, line_length):
    room = max(min(line_length, 32000) - 1, 1)
    # newline='' splits at LF, CR LF and a lone CR and keeps the line ends.
    with open(path, encoding="latin-1", newline="") as source:
        lines = source.readlines()
    out = []
    for line in lines:
        ended = False
        for end in ("\r\n", "\n", "\r"):
            if line.endswith(end):
                line = line[: -len(end)]
                ended = True
                break
        pieces = [line[i : i + room] for i in range(0, len(line), room)] or [""]
        for number, piece in enumerate(pieces):
            out.append("T " + piece.encode("latin-1").hex())
            if number < len(pieces) - 1 or ended:
                out += ["P", "R"]
    return out


def main():
    arguments = sys.argv[1:]
    for index in range(0, len(arguments) - 1, 2):
        path = arguments[index]
        sys.stdout.write("file " + path + "\n")
        sys.stdout.write("".join(r + "\n" for r in records(path, int(arguments[index + 1]))))


if __name__ == "__main__":
    main()
