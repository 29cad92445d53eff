#!/usr/bin/env python3
"""Runs ICU's uconv (LMBCS-1) for the LMBCS codec test.

encode: prints "alone <code point> <hex>" for each sample character fed to
        uconv by itself, and "run <code points> <hex>" for mixed runs.
forms: prints "form <code point> <hex>" for every form uconv writes a BMP
        character in: in one run of the whole BMP, and after a character of
        each group.
decode FILE: FILE holds one hex LMBCS string a line; prints the code points
        uconv decodes from each line, comma-separated, one line per input.
"""
import re
import subprocess
import sys
import unicodedata
from concurrent.futures import ProcessPoolExecutor, ThreadPoolExecutor

WORKERS = 8


def usable(c):
    """Assigned (private use included) and not a surrogate."""
    return unicodedata.category(chr(c)) not in ('Cn', 'Cs')


def latin1():
    return list(range(0x00, 0x100))


def greek():
    return [c for c in range(0x370, 0x400) if usable(c)]


def other():
    picked = [0x0192, 0x02C6, 0x02DC, 0x2013, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D,
              0x2020, 0x2021, 0x2022, 0x2026, 0x2030, 0x2039, 0x203A, 0x20AC, 0x2122,
              0x2190, 0x2191, 0x2207, 0x2211, 0x221E, 0x2248, 0x2264, 0x25A0, 0x263A,
              0x0200, 0x2C00, 0x3041, 0x30A2, 0x4E00, 0x4E2D, 0x65E5, 0xAC00, 0xD55C,
              0xFF21, 0xFF71, 0xFF9F, 0xE000, 0xE758, 0xF8FF, 0xFFFD, 0x1F600]
    picked += list(range(0x100, 0x180, 3))                                # Latin Extended-A
    picked += list(range(0x401, 0x460, 2))                                # Cyrillic
    picked += list(range(0x5D0, 0x5EB, 2)) + list(range(0x621, 0x64B, 3))  # Hebrew, Arabic
    picked += list(range(0xE01, 0xE3A, 4))                                # Thai
    # A spread over the rest of the BMP, the same every run.
    picked += [c for c in range(0x400, 0xFFFE, 251) if usable(c)]
    return sorted(set(picked))


# uconv writes a character in the group of the one before it where it can:
# one of these before each character (one of each group, and the few others
# that change its choice) gives every form it writes. The one-byte groups
# hold nothing between U+3000 and U+DFFF.
CONTEXTS = [0x126, 0x2022, 0x386, 0x5B0, 0x621, 0x402, 0x150, 0x11E, 0xE01, 0x25EF, 0x2D0, 0xAC00, 0x2027,
            0x2016]
EAST_ASIAN_CONTEXTS = [0x25EF, 0x2D0, 0xAC00, 0x2027, 0x2016]


def bmp():
    return [c for c in range(0x10000) if not 0xD800 <= c < 0xE000]


# One LMBCS character: groups 0x10-0x14 take two more bytes, the other
# groups one.
CHARACTER = re.compile(rb'[\x10-\x14]..|[\x01-\x06\x08\x0b\x0f].|.', re.S)


def split(data):
    return CHARACTER.findall(data)


def forms(context):
    """(character, bytes) for every BMP character after the context
    character, or alone in one run when context is None."""
    codes = bmp()
    if context is not None and context not in EAST_ASIAN_CONTEXTS:
        codes = [c for c in codes if not 0x3000 <= c < 0xE000]
    text = codes if context is None else [x for c in codes for x in (context, c)]
    pieces = split(bytes.fromhex(encode(text)))
    if len(pieces) != len(text):
        raise SystemExit('uconv output does not cut into %d characters' % len(text))
    return list(zip(codes, pieces if context is None else pieces[1::2]))


def uconv(args, data):
    result = subprocess.run(['uconv'] + args, input=data, capture_output=True)
    if result.returncode != 0:
        raise SystemExit('uconv failed: ' + result.stderr.decode(errors='replace'))
    return result.stdout


def encode(codes):
    text = ''.join(chr(c) for c in codes)
    return uconv(['-f', 'utf-8', '-t', 'LMBCS-1'], text.encode('utf-8', 'surrogatepass')).hex()


def decode(hexed):
    text = uconv(['-f', 'LMBCS-1', '-t', 'utf-32-le'], bytes.fromhex(hexed))
    return [int.from_bytes(text[i:i + 4], 'little') for i in range(0, len(text), 4)]


def main():
    if sys.argv[1] == 'encode':
        codes = latin1() + greek() + other()
        # Each character in a process of its own: uconv picks a group from
        # the characters before.
        with ThreadPoolExecutor(max_workers=WORKERS) as pool:
            for c, hexed in zip(codes, pool.map(lambda c: encode([c]), codes)):
                print('alone %x %s' % (c, hexed))
        runs = [list(range(0x20, 0x7F)) + list(range(0xA0, 0x100)), greek(),
                [0x416, 0x20AC], [0x20AC, 0x416], [0x5D0, 0x20AC, 0x3B1, 0x2122],
                [0x3A9, 0x20AC, 0x416, 0x20AC, 0x627, 0x20AC, 0x5D0, 0x20AC, 0xE9, 0x20AC],
                [0x41, 0xE9, 0x3A9, 0x4E00, 0x627, 0x20AC], codes]
        for run in runs:
            print('run %s %s' % (','.join('%x' % c for c in run), encode(run)))
    elif sys.argv[1] == 'forms':
        seen = set()
        # Processes: cutting the output up is Python's own work.
        with ProcessPoolExecutor(max_workers=WORKERS) as pool:
            for pairs in pool.map(forms, [None] + CONTEXTS):
                seen.update(pairs)
        for c, piece in sorted(seen):
            print('form %x %s' % (c, piece.hex()))
    elif sys.argv[1] == 'decode':
        # Each line in a process of its own, so that any byte may stand in it.
        with open(sys.argv[2]) as lines:
            strings = [line.strip() for line in lines]
        with ThreadPoolExecutor(max_workers=WORKERS) as pool:
            for units in pool.map(decode, strings):
                print(','.join('%x' % c for c in units))


if __name__ == '__main__':
    main()
