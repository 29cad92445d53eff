#!/usr/bin/env python3
"""Writes cd_file_fixtures.cpp: CD files packed with struct from the layouts
(the native word 1, then canonical records each padded to even), the item
values they come from, and the native records an import appends. Run from
this directory:
    python3 make_cd_file_fixtures.py > cd_file_fixtures.cpp
With --corpus DIR it also writes each CD file as a seed of the CD file fuzz
target:
    python3 make_cd_file_fixtures.py --corpus ../../fuzz/corpus/cd_file > cd_file_fixtures.cpp
"""
import os
import struct
import sys

SHIFT = 125  # added to an append base of 0


def wsig(sig, length):
    return struct.pack('<HH', sig, length)


def pad(record):
    return record + b'\0' * (len(record) & 1)


def text(s, font=0x0A000001):
    body = s.encode('latin-1')
    return wsig(0xFF85, 8 + len(body)) + struct.pack('<I', font) + body


def paragraph():
    return struct.pack('<BB', 0x81, 2)


def pabref(pab_id):
    return struct.pack('<BBH', 0x83, 4, pab_id)


def font_table(face, name):
    entry = struct.pack('<BB', face, 0) + name.encode('latin-1').ljust(32, b'\0')
    return wsig(0xFF8B, 6 + len(entry)) + struct.pack('<H', 1) + entry


def value(records):
    """An item value without its type word."""
    return b''.join(pad(r) for r in records)


def cd_file(values):
    return struct.pack('<H', 1) + b''.join(values)


# The item: $Fonts with one face, then Body in two values.
FONTS = [font_table(5, 'Arial')]
BODY1 = [paragraph(), pabref(2), text('Hello')]
BODY2 = [paragraph(), text('odd length'), pabref(7)]

FIXTURES = [
    # name, bytes, comment
    ('kItemFontsValue', value(FONTS), '$Fonts value'),
    ('kItemBodyValue1', value(BODY1), 'first Body value'),
    ('kItemBodyValue2', value(BODY2), 'second Body value'),
    ('kItemCdFile', cd_file([value(FONTS), value(BODY1), value(BODY2)]),
     'what CopyRTItemToFile writes of that item'),
    ('kItemCdFileNoFonts', cd_file([value(BODY1), value(BODY2)]),
     'the same item without $Fonts'),
]

# What an import appends (native forms; these records are alike in both).
APPENDED = [paragraph(), pabref(2 + SHIFT), text('Hello'), paragraph(), text('odd length'), pabref(7 + SHIFT)]

CORPUS = {
    'item.cd': cd_file([value(FONTS), value(BODY1), value(BODY2)]),
    'plain.cd': cd_file([value(BODY1)]),
    'shift.cd': cd_file([value([struct.pack('<BBHHH', 0xBC, 8, 1, 2, 9), wsig(0xFFBB, 8) + struct.pack('<HH', 5, 9),
                               struct.pack('<BBHHHHH', 0xA6, 12, 0, 0, 0, 4, 9), struct.pack('<BBH', 0xA6, 4, 7)])]),
    'truncated.cd': cd_file([value(BODY1)])[:-3],
    'empty.cd': struct.pack('<H', 1),
}


def array(name, data, comment):
    lines = ['// %s' % comment, 'extern const unsigned char %s[] = {' % name]
    for i in range(0, len(data), 16):
        lines.append('    ' + ', '.join('0x%02X' % b for b in data[i:i + 16]) + ',')
    lines.append('};')
    lines.append('extern const unsigned %s_size = %d;' % (name, len(data)))
    return '\n'.join(lines)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == '--corpus':
        os.makedirs(sys.argv[2], exist_ok=True)
        for name, data in CORPUS.items():
            with open(os.path.join(sys.argv[2], name), 'wb') as out:
                out.write(data)
    out = ['// Written by make_cd_file_fixtures.py; do not edit.', '#include "tests/support/cd_file_fixtures.h"', '',
           'namespace cdfile {', '']
    for name, data, comment in FIXTURES:
        out.append(array(name, data, comment))
        out.append('')
    out.append('const std::vector<std::vector<unsigned char>> kAppendedRecords = {')
    for record in APPENDED:
        out.append('    {' + ', '.join('0x%02X' % b for b in record) + '},')
    out.append('};')
    out.append('')
    out.append('}  // namespace cdfile')
    print('\n'.join(out))


if __name__ == '__main__':
    main()
