#!/usr/bin/env python3
"""Writes field_fixtures.cpp: the five field records that SetupFieldData
must leave in the field buffers, the stored records that the GenerateField
tests put there, and the record sequences GenerateField must leave in the
output, each packed with struct from the native (i386) record layouts. Run
from this directory:
    python3 make_field_fixtures.py > field_fixtures.cpp
The sequences assume the setting of tests/generation/field_generation_test.cpp
and field_data_test.cpp: the item's text template and default font face 1 at
10 points, no formulas.
"""
import struct
import sys

sys.dont_write_bytecode = True  # no cache beside the scripts
from fixture_writer import bsig, pad, write_sequences, wsig

FONT = 0x0A000001
STORED_FONT = 0x0C000102


def field(name, flags=0x008A, dtype=0x0500, delim=0, nfmt=(0, 0, 0, 0), tfmt=(0, 0, 0, 0), font=0,
          desc=b'', values=b'', dv=b'', it=b'', iv=b'', tab=0, even=False):
    """The field record; with even set, an odd record gets its pad byte and
    the even length in its length word, as GenerateField writes it."""
    body = (struct.pack('<HHH', flags, dtype, delim) + bytes(nfmt) + bytes(tfmt) + bytes(2) +
            struct.pack('<I7H', font, len(dv), len(it), tab, len(iv), len(name), len(desc), len(values)) +
            bytes(2))
    assert len(body) == 36
    tail = dv + it + iv + name + desc + values
    length = 40 + len(tail)
    rec = wsig(0xFF8A, length) + body + tail
    if even and length % 2:
        rec = wsig(0xFF8A, length + 1) + body + tail + b'\0'
    return rec


def ext(flags1=0, flags2=0, entry1=b'', entry2=b'', sig=0xFFB0):
    entries = entry1 + entry2
    return wsig(sig, 20 + len(entries)) + struct.pack('<IIHHHH', flags1, flags2, 0, len(entry1), len(entry2),
                                                     0) + entries


def ext2(sig=0xFFFE, length=88, values=None):
    rec = bytearray(88)
    struct.pack_into('<HH', rec, 0, sig, length)
    struct.pack_into('<I', rec, 40, 840)
    for offset, (form, value) in (values or {}).items():
        struct.pack_into(form, rec, offset, value)
    return bytes(rec)


def control(flags, style=0, width=1440, height=288, max_chars=0, max_lines=0, percent=100):
    return wsig(0xFFF7, 36) + struct.pack('<IHHHHHHHH', flags, style, width, height, 0, 0, max_chars, max_lines,
                                           percent) + bytes(12)


def no_record(size):
    return bytes(size)


def idname(fields, even=False):
    head = struct.pack('<6H', *[len(f) for f in fields]) + bytes(10)
    rec = head + b''.join(fields)
    length = 4 + len(rec)
    if even:
        return wsig(0xFF7A, length + length % 2) + pad(rec)
    return wsig(0xFF7A, length) + rec


def begin(sig):
    return bsig(0xDD, 6) + struct.pack('<HH', 0, sig)


def end(sig):
    return bsig(0xDE, 6) + struct.pack('<HH', 0, sig)


def text(font=FONT):
    return wsig(0xFF85, 8) + struct.pack('<I', font)


def event(action_length, kind):
    return wsig(0xFFF9, 32) + struct.pack('<IHHI', 0, kind, 4, action_length) + bytes(16)


def blobpart(code):
    even = len(code) + len(code) % 2
    return wsig(0xFFDC, 18 + even) + struct.pack('<HHH', 0xFFF9, even, 16000) + bytes(8) + pad(code)


sequences = []


def add(name, records):
    sequences.append((name, records))


# SetupFieldData, new fields: the five buffers (a missing record as zeros).
add('setup_new_text', [field(b'Total'), ext(), ext2(), no_record(36), no_record(26)])
# Number, Multiple absent, CurrencySymFollows=Yes.
add('setup_new_number_currency',
    [field(b'Price', dtype=0x0300), ext(), ext2(values={30: ('<B', 1), 32: ('<B', 1)}), no_record(36),
     no_record(26)])
# OSStyle=Native Width=2in MultiLine=YES FieldHTMLID=f1 FieldHTMLClass=c, description "Say".
add('setup_new_native_text',
    [field(b'Note', desc=b'Say'), ext(flags2=0x80), ext2(), control(0x80000001, width=2880),
     idname([b'f1', b'c', b'', b'', b'', b''])])
# Listbox, ChoiceStyle=LIST, choices "a,,b ,": the empty entries left out.
add('setup_new_listbox',
    [field(b'Pick', flags=0x028A, values=struct.pack('<HHH', 2, 1, 2) + b'ab '), ext(flags1=0x80040000), ext2(),
     no_record(36), no_record(26)])
# Multiple=Yes DisplayDelimiter=NEWLINE on a new Text field.
add('setup_new_text_list', [field(b'Many', dtype=0x0501, delim=0x400E), ext(), ext2(), no_record(36),
                            no_record(26)])

# Editing stored_total (below) under the name Subtotal: description and
# text values follow the longer name.
STORED_IDNAME = idname([b'id1', b'', b'', b'', b'', b''])
add('setup_edit_rename',
    [field(b'Subtotal', font=STORED_FONT, desc=b'Desc', values=b'\0\0'), ext(), ext2(), no_record(36), STORED_IDNAME])

# GenerateField: the stored records of a field named Total (odd record),
# with a description and an empty text list after the name.
STORED = [field(b'Total', font=STORED_FONT, desc=b'Desc', values=b'\0\0'), ext(), ext2(), no_record(36),
          idname([b'id1', b'', b'', b'', b'', b''])]
add('stored_total', STORED)
# The same with an embedded control and an odd extended record.
STORED_CONTROL = [STORED[0], ext(entry1=b'a'), ext2(), control(0x80000000), STORED[4]]
add('stored_total_control', STORED_CONTROL)


def written(name, font=STORED_FONT):
    return field(name, font=font, desc=b'Desc', values=b'\0\0', even=True)


IDNAME_WRITTEN = idname([b'id1', b'', b'', b'', b'', b''], even=True)

add('add_total', [begin(0xFF8A), ext2(), ext(), written(b'Total'), IDNAME_WRITTEN, end(0xFF8A), text()])
add('add_total3', [begin(0xFF8A), ext2(), ext(), written(b'Total3'), IDNAME_WRITTEN, end(0xFF8A), text()])
add('add_item1_1', [begin(0xFF8A), ext2(), ext(), written(b'Item1_1'), IDNAME_WRITTEN, end(0xFF8A), text()])
add('add_default_font',
    [begin(0xFF8A), ext2(), ext(), written(b'Total', FONT), IDNAME_WRITTEN, end(0xFF8A), text()])
add('copy_total', [ext2(), ext(), written(b'Total'), IDNAME_WRITTEN])
# The extended record's length word stays odd; the sink gets the pad byte.
add('add_control',
    [begin(0xFFF7), control(0x80000000), ext2(), ext(entry1=b'a') + b'\0', written(b'Total'), IDNAME_WRITTEN,
     end(0xFFF7), text()])
# Slots: Javascript:OnClick:x, javascript:onkeydown:alert(1), Javascript:OnFoo:y.
add('add_events',
    [begin(0xFF8A), ext2(), ext(), written(b'Total'), event(2, 1), blobpart(b'x\0'), event(9, 9),
     blobpart(b'alert(1)\0'), IDNAME_WRITTEN, end(0xFF8A), text()])
add('add_events_click',
    [begin(0xFF8A), ext2(), ext(), written(b'Total'), event(2, 1), blobpart(b'x\0'), IDNAME_WRITTEN, end(0xFF8A),
     text()])
# A new Text field Total made by SetupFieldData, then added with an empty
# font string: the item's default font.
add('setup_then_add', [begin(0xFF8A), ext2(), ext(), field(b'Total', font=FONT, even=True), end(0xFF8A), text()])
# Slot Javascript:OnClick: the script is empty.
add('add_empty_script',
    [begin(0xFF8A), ext2(), ext(), written(b'Total'), event(1, 1), blobpart(b'\0'), IDNAME_WRITTEN, end(0xFF8A),
     text()])


write_sequences('make_field_fixtures.py', 'tests/support/field_fixtures.h', 'FindFieldSequence', sequences)
