#!/usr/bin/env python3
"""Runs ICU's uconv (LMBCS-1) for the LMBCS codec test.

encode: prints "alone <code points> <hex>" for each sample character fed to
        uconv by itself, and "run <code points> <hex>" for mixed runs.
decode FILE: FILE holds one hex LMBCS string a line; prints the code points
        uconv decodes from each line, comma-separated, one line per input.
"""
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor


def sample():
    codes = list(range(0x20, 0x7F)) + list(range(0xA0, 0x100))         # Latin-1
    codes += [c for c in range(0x384, 0x3CF) if c not in (0x38B, 0x38D, 0x3A2)]  # Greek
    codes += list(range(0x100, 0x180, 3))                                # Latin Extended-A
    codes += list(range(0x401, 0x460, 2))                                # Cyrillic
    codes += list(range(0x5D0, 0x5EB, 2)) + list(range(0x621, 0x64B, 3))  # Hebrew, Arabic
    codes += list(range(0xE01, 0xE3A, 4))                                # Thai
    codes += [0x0192, 0x02C6, 0x02DC, 0x2013, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D,
              0x2020, 0x2021, 0x2022, 0x2026, 0x2030, 0x2039, 0x203A, 0x20AC, 0x2122,
              0x2190, 0x2191, 0x2207, 0x2211, 0x221E, 0x2248, 0x2264, 0x25A0, 0x263A,
              0x0200, 0x2C00, 0x3041, 0x30A2, 0x4E00, 0x4E2D, 0x65E5, 0xAC00, 0xD55C,
              0xFF21, 0x1F600]
    return codes


def uconv(args, data):
    result = subprocess.run(['uconv'] + args, input=data, capture_output=True)
    if result.returncode != 0:
        raise SystemExit('uconv failed: ' + result.stderr.decode(errors='replace'))
    return result.stdout


def encode(codes):
    text = ''.join(chr(c) for c in codes)
    return uconv(['-f', 'utf-8', '-t', 'LMBCS-1'], text.encode('utf-8')).hex()


def main():
    if sys.argv[1] == 'encode':
        codes = sample()
        # Latin-1 needs no group, so its characters are fed as one run.
        alone = [c for c in codes if c > 0xFF]
        with ThreadPoolExecutor(max_workers=8) as pool:
            for c, hexed in zip(alone, pool.map(lambda c: encode([c]), alone)):
                print('alone %x %s' % (c, hexed))
        runs = [list(range(0x20, 0x7F)) + list(range(0xA0, 0x100)), [0x416, 0x20AC], [0x20AC, 0x416], [0x5D0, 0x20AC, 0x3B1, 0x2122],
                [0x41, 0xE9, 0x3A9, 0x4E00, 0x627, 0x20AC], codes]
        for run in runs:
            print('run %s %s' % (','.join('%x' % c for c in run), encode(run)))
    elif sys.argv[1] == 'decode':
        # LMBCS reads without state, so one run with line feeds between the
        # strings decodes each of them as if alone.
        with open(sys.argv[2]) as lines:
            data = b'\n'.join(bytes.fromhex(line.strip()) for line in lines)
        text = uconv(['-f', 'LMBCS-1', '-t', 'utf-32-le'], data)
        units = [int.from_bytes(text[i:i + 4], 'little') for i in range(0, len(text), 4)]
        line = []
        for u in units + [0x0A]:
            if u == 0x0A:
                print(','.join('%x' % c for c in line))
                line = []
            else:
                line.append(u)


main()
