#!/usr/bin/env python3
"""Writes cd_fixtures.cpp: canonical CD records and their native forms,
packed with struct from the record layouts (canonical: '<' packed; native:
i386 natural alignment, f64 on 4, padding zero). Run from this directory:
    python3 make_cd_fixtures.py > cd_fixtures.cpp
With --corpus DIR it also writes each canonical record, after its signature
word, as a seed of the record codec fuzz target:
    python3 make_cd_fixtures.py --corpus ../../fuzz/corpus/record_codec > cd_fixtures.cpp
"""
import os
import struct
import sys


def bsig(sig, length):
    return struct.pack('<BB', sig, length)


def wsig(sig, length):
    return struct.pack('<HH', sig, length)


def lsig_c(sig, length):
    return struct.pack('<HI', sig, length)


def lsig_n(sig, length):
    return struct.pack('<HHI', sig, 0, length)


def lv_c(flags, value, unit):
    return struct.pack('<HdB', flags, value, unit)


def lv_n(flags, value, unit):
    return struct.pack('<HxxdBxxx', flags, value, unit)


def words(*values):
    return struct.pack('<%dH' % len(values), *values)


fixtures = []  # (name, signature, canonical, native, header form)


def add(name, sig, canonical, native, form):
    fixtures.append((name, sig, canonical, native, form))


# Text run: fixed part 8 in both forms, characters as the tail (odd length).
add('text', 0xFF85, wsig(0xFF85, 13) + struct.pack('<I', 0x0A000001) + b'Hello',
    wsig(0xFF85, 13) + struct.pack('<I', 0x0A000001) + b'Hello', 'word')

# Paragraph definition: 70 canonical, 72 native (Flags2 then 2 bytes of
# padding); six words, then up to two doublewords.
def pab_body():
    tabs = [720] + [0] * 19
    return (words(1, 0, 0, 0, 0, 1440, 0, 1440, 0) + struct.pack('<20h', *tabs) +
            struct.pack('<HIH', 0x0100, 0x00000024, 0x0494))


ext_words = words(1440, 0, 1440, 0, 0, 100)
for name, extra in (('pabdef_fixed', b''), ('pabdef_words', ext_words),
                    ('pabdef_one_dword', ext_words + struct.pack('<I', 1)),
                    ('pabdef_two_dwords', ext_words + struct.pack('<II', 1, 0x6)),
                    ('pabdef_partial_words', b'\x01\x02\x03\x04\x05')):
    c = wsig(0xFF82, 70 + len(extra)) + pab_body() + extra
    n = wsig(0xFF82, 72 + len(extra)) + pab_body() + b'\0\0' + extra
    add(name, 0xFF82, c, n, 'word')

# Timer info: byte header, then a u32 interval (native: after 2 pad bytes).
add('timerinfo', 0xE1, bsig(0xE1, 14) + struct.pack('<I', 0x11223344) + words(1, 2, 3, 4),
    bsig(0xE1, 16) + b'\0\0' + struct.pack('<I', 0x11223344) + words(1, 2, 3, 4), 'byte')

# Positioning: scheme, z-index, four length values, two doubles.
lvs = [(0, 1440.0, 1), (2, 50.5, 3), (1, 0.0, 0), (0, -7.25, 2)]
add('positioning', 0x6B,
    bsig(0x6B, 67) + struct.pack('<Bi', 1, 7) + b''.join(lv_c(*v) for v in lvs) +
    struct.pack('<dd', 1.5, -2.25),
    bsig(0x6B, 88) + struct.pack('<Bxi', 1, 7) + b''.join(lv_n(*v) for v in lvs) +
    struct.pack('<dd', 1.5, -2.25), 'byte')

# Box size: two length values after the byte header, then 40 words.
box_words = words(*range(1, 41))
add('boxsize', 0x6A,
    bsig(0x6A, 104) + lv_c(0, 96.0, 2) + lv_c(0, 100.0, 3) + box_words,
    bsig(0x6A, 116) + b'\0\0' + lv_n(0, 96.0, 2) + lv_n(0, 100.0, 3) + box_words, 'byte')

# Graphic: long header (6 canonical, 8 native), words, and a 4-byte tail.
gwords = words(100, 50, 0, 0, 0, 0, 0, 0, 0, 0x0102, 0, 0)
add('graphic_long', 0x99, lsig_c(0x99, 34) + gwords + b'TAIL',
    lsig_n(0x99, 36) + gwords + b'TAIL', 'long')

# A signature whose header form is read from the record: long form converts,
# byte form keeps its size.
owords = words(*range(100, 116))
add('open_long', 0x95, lsig_c(0x95, 41) + owords + b'abc', lsig_n(0x95, 43) + owords + b'abc', 'long')
add('open_byte', 0x95, bsig(0x95, 40) + words(*range(19)), bsig(0x95, 40) + words(*range(19)), 'byte')

# Hotspot begin: type, pad, flags, data length, pad; then the data.
data = b'file.txt\0'
add('hotspot_begin', 0xFFA9, wsig(0xFFA9, 21) + struct.pack('<HIH', 4, 0x10, 9) + data,
    wsig(0xFFA9, 25) + struct.pack('<HxxIHxx', 4, 0x10, 9) + data, 'word')

add('anchor', 0xFFCB, wsig(0xFFCB, 14) + struct.pack('<HI', 4, 0) + b'top\0',
    wsig(0xFFCB, 16) + struct.pack('<HxxI', 4, 0) + b'top\0', 'word')

# Link data: same size in both forms; tails by kind.
def link(flags, kind, data_len, run1, run2, middle, data_bytes, total=None, sig=0xFFF6):
    body = (struct.pack('<IHHHHH', flags, kind, 19, data_len, len(run1), len(run2)) + b'\0' * 10 +
            run1 + run2 + middle + data_bytes)
    length = total if total is not None else 4 + len(body)
    return wsig(sig, length) + body


notelink = struct.pack('<10I', *range(1, 11))
for name, rec in (
        ('link_url', link(0, 1, 4, b'ab', b'xyz', b'', b'http')),
        ('link_notelink', link(2, 2, 4, b'ab', b'', notelink, b'hint')),
        ('link_index', link(0, 2, 2, b'', b'q', words(7), b'hi')),
        ('link_timedate', link(0, 3, 3, b'r', b'', struct.pack('<II', 5, 6), b'img')),
        ('link_other_kind', link(0, 9, 0, b'', b'', b'', b'zz'))):
    add(name, 0xFFF6, rec, rec, 'word')

# Border image of a table (0xFF5B, the same structure): server, path, replica
# id, image name.
rec = link(0, 3, 8, b'srv', b'a/b', struct.pack('<II', 0x11, 0x22), b'logo.gif', sig=0xFF5B)
add('border_image_link', 0xFF5B, rec, rec, 'word')

# Run lengths that run past the record: the record comes back whole, and the
# conversion reads nothing beyond it.
bad = bytearray(link(0, 1, 4, b'ab', b'', b'', b'data'))
struct.pack_into('<H', bad, 14, 0x7FFF)
add('link_run_past_end', 0xFFF6, bytes(bad), bytes(bad), 'word')
bad = bytearray(link(2, 2, 0, b'', b'', b'', b'short'))
add('link_notelink_past_end', 0xFFF6, bytes(bad), bytes(bad), 'word')

# One trailing word after the fixed part of 0xA6 (long form here).
a6 = words(*range(20))
add('a6_word', 0xA6, lsig_c(0xA6, 48) + a6 + words(9), lsig_n(0xA6, 50) + a6 + words(9), 'long')

# Header or footer: flags byte, 32-byte face name, FONTID (native: on 4),
# text length; then the text and its NUL.
text = b'Page 1\0'
add('header_footer', 0xFF8E,
    wsig(0xFF8E, 43 + len(text)) + struct.pack('<B32sIH', 0x20, b'Arial', 0x0A000001, len(text)) + text,
    wsig(0xFF8E, 48 + len(text)) + struct.pack('<B32sxxxIHxx', 0x20, b'Arial', 0x0A000001, len(text)) + text,
    'word')

# Field: three words, number and time formats, FONTID (native: on 4), seven
# lengths (native: padded to 40); then the name.
field_lengths = (0, 0, 3, 0, 7, 0, 0)
add('field', 0xFF8A,
    wsig(0xFF8A, 36 + 7) + struct.pack('<HHH4B4BI7H', 0x0004, 0x0500, 0x3006, 2, 1, 0, 0, 1, 2, 0, 0,
                                      0x0B000001, *field_lengths) + b'Subject',
    wsig(0xFF8A, 40 + 7) + struct.pack('<HHH4B4BxxI7Hxx', 0x0004, 0x0500, 0x3006, 2, 1, 0, 0, 1, 2, 0, 0,
                                        0x0B000001, *field_lengths) + b'Subject', 'word')

# Image header: long header, three words, then four doublewords (native:
# after two bytes of padding).
add('image_header', 0x7D,
    lsig_c(0x7D, 28) + struct.pack('<HHHIIII', 2, 640, 480, 20481, 3, 0, 0),
    lsig_n(0x7D, 32) + struct.pack('<HHHxxIIII', 2, 640, 480, 20481, 3, 0, 0), 'long')

# Records that are words after the header: the same in both forms.
idname = wsig(0xFF7A, 26 + 9) + words(2, 3, 0, 0, 4, 0) + b'\0' * 10 + b'idcls' + b'more'
add('idname', 0xFF7A, idname, idname, 'word')
document = bsig(0x86, 24) + words(1, 0x80, 0, 0, 0, 1, 0, 0, 0, 0, 0)
add('document', 0x86, document, document, 'byte')

# Passed through unchanged: unknown signature, a record shorter than its
# fixed part, a header form the signature does not take.
add('unknown', 0x1234, bytes([0x34, 0x12, 7, 0, 1, 2, 3]), bytes([0x34, 0x12, 7, 0, 1, 2, 3]), 'word')
add('short_pabdef', 0xFF82, wsig(0xFF82, 10) + words(1, 2, 3), wsig(0xFF82, 10) + words(1, 2, 3), 'word')
add('short_timer', 0xE1, bsig(0xE1, 4) + words(5), bsig(0xE1, 4) + words(5), 'byte')
add('short_link', 0xFFF6, wsig(0xFFF6, 12) + words(0, 0, 1, 0), wsig(0xFFF6, 12) + words(0, 0, 1, 0), 'word')
add('image_header_byte_form', 0x7D, bsig(0x7D, 8) + words(1, 2, 3), bsig(0x7D, 8) + words(1, 2, 3), 'byte')
add('timer_long_form', 0xE1, lsig_c(0xE1, 10) + words(1, 2), lsig_c(0xE1, 10) + words(1, 2), 'long')
add('doclink_byte', 0x8C, bsig(0x8C, 6) + words(1, 2), bsig(0x8C, 6) + words(1, 2), 'byte')
add('doclink_word', 0xFF91, wsig(0xFF91, 6) + words(3), wsig(0xFF91, 6) + words(3), 'word')
add('paragraph', 0x81, bsig(0x81, 2), bsig(0x81, 2), 'byte')
# A known signature without a native size: copied unchanged both ways.
add('no_native_size', 0xFF87, wsig(0xFF87, 10) + words(1, 2, 3), wsig(0xFF87, 10) + words(1, 2, 3), 'word')


if len(sys.argv) == 3 and sys.argv[1] == '--corpus':
    for name, sig, c, n, form in fixtures:
        with open(os.path.join(sys.argv[2], name), 'wb') as f:
            f.write(struct.pack('<H', sig) + c)


def carray(b):
    return ', '.join('0x%02x' % x for x in b)


print('// Generated by make_cd_fixtures.py; do not edit.')
print('#include "tests/support/cd_fixtures.h"')
print()
print('namespace {')
for i, (name, sig, c, n, form) in enumerate(fixtures):
    print('const unsigned char k%dCanonical[] = {%s};' % (i, carray(c)))
    print('const unsigned char k%dNative[] = {%s};' % (i, carray(n)))
print('}  // namespace')
print()
print('const CdFixture kCdFixtures[] = {')
for i, (name, sig, c, n, form) in enumerate(fixtures):
    print('    {"%s", 0x%04X, CdFixtureForm::%s, k%dCanonical, %d, k%dNative, %d},' %
          (name, sig, form.capitalize(), i, len(c), i, len(n)))
print('};')
print('const size_t kCdFixtureCount = sizeof(kCdFixtures) / sizeof(kCdFixtures[0]);')
