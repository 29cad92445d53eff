#!/usr/bin/env python3
"""Outside checks of the entity table.

names: prints "name code" for every entity of Python's html.entities.
decode FILE: FILE holds one hex LMBCS string a line; prints the code points
        that ICU's uconv (LMBCS-1) decodes from each line, comma-separated,
        one line per input line.
"""
import html.entities
import subprocess
import sys


def decode(path):
    with open(path) as lines:
        strings = [bytes.fromhex(line.strip()) for line in lines if line.strip()]
    # One run: LMBCS decoding has no state, and a line feed is one byte.
    data = b'\n'.join(strings) + b'\n'
    result = subprocess.run(['uconv', '-f', 'LMBCS-1', '-t', 'utf-32-le'], input=data, capture_output=True)
    if result.returncode != 0:
        raise SystemExit('uconv failed: ' + result.stderr.decode(errors='replace'))
    text = result.stdout
    codes = [int.from_bytes(text[i:i + 4], 'little') for i in range(0, len(text), 4)]
    line = []
    for code in codes:
        if code == 0x0A:
            print(','.join('%x' % c for c in line))
            line = []
        else:
            line.append(code)


def main():
    if sys.argv[1] == 'names':
        for name, code in html.entities.name2codepoint.items():
            print('%s %d' % (name, code))
    elif sys.argv[1] == 'decode':
        decode(sys.argv[2])


if __name__ == '__main__':
    main()
