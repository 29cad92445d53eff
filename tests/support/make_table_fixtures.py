#!/usr/bin/env python3
"""Writes table_fixtures.cpp: table records before and after a property
string is applied, and link-data records, packed with struct from the record
layouts (native i386 forms). Run from this directory:
    python3 make_table_fixtures.py > table_fixtures.cpp
"""
import struct

BAD = 1028


def pretable(flags=0, rows=0, cols=0, fixed=0, kind=0, minrow=0, body=0, table=0,
             cflags=0, rgb=(0, 0, 0), name=b'', length=None, name_length=None):
    padded = name + (b'\0' if len(name) % 2 else b'')
    total = 48 + len(padded)
    record = (struct.pack('<HHIBBHIHHBBHHHII', 0xFFFB, total, flags, rows, cols, 0, fixed, 0, 0,
                          kind, 0, minrow, 0, 0, body, table) +
              struct.pack('<HBBBBHHH', cflags, rgb[0], rgb[1], rgb[2], 0,
                          len(name) if name_length is None else name_length, 0, 0) + padded)
    assert len(record) == total
    return record if length is None else short(record, length)


def short(record, length):
    """A stored record cut to length bytes, its length word saying so."""
    record = record[:length]
    if length >= 4:
        record = record[:2] + struct.pack('<H', length) + record[4:]
    return record


def fontid(face, attributes, colour, size):
    return face | attributes << 8 | colour << 16 | size << 24


def extension(tabs_equal=0, indent=0, size=14, font=fontid(1, 0, 0, 10), cflags=0, rgb=(0, 0, 0), length=None):
    record = (struct.pack('<HH4HHH12HH3H', 0xFF5C, 62, 0, 0, 0, 0, tabs_equal, indent, *([0] * 12), size, 0, 0, 0) +
              struct.pack('<I4xHBBBB', font, cflags, rgb[0], rgb[1], rgb[2], 0))
    assert len(record) == 62
    return record if length is None else short(record, length)


def begin(flags=0x0002, left=1440, length=None, sig=0xA3):
    record = struct.pack('<BBHHHHHH', sig, 14, left, 40, 60, 0, 0, flags)
    assert len(record) == 14
    return record if length is None else short_byte(record, length)


def short_byte(record, length):
    record = record[:length]
    return record[:1] + bytes([length]) + record[2:] if length >= 2 else record


def border(flags=0, style=0, widths=(0, 0, 0, 0), bflags=0, shadow=0, padding=0, outer=(0, 0, 0, 0),
           cflags=0, rgb=(0, 0, 0), length=None):
    top, left, bottom, right = widths
    record = (struct.pack('<HHIHHHHH3HHH', 0xFFFC, 60, flags, style, top, left, bottom, right, 0, 0, 0,
                          bflags, shadow) +
              struct.pack('<HHHH', 0, padding, 0, 0) + struct.pack('<4H', *outer) +
              struct.pack('<HBBBB5H', cflags, rgb[0], rgb[1], rgb[2], 0, 0, 0, 0, 0, 0))
    assert len(record) == 60
    return record if length is None else short(record, length)


def timer(interval, length=16):
    return struct.pack('<BBxxI4H', 0xE1, 16, interval, 0, 0, 0, 0)[:length]


# name, signature, before, properties, initial, capacity (0: the length),
# status, after
cases = []


def case(name, sig, before, properties, initial, after, status=0, capacity=0):
    cases.append((name, sig, before, properties, initial, capacity, status, after))


# The pre-table begin as the table builder makes it: 2 rows, 3 columns.
P0 = pretable(rows=2, cols=3)
case('pre_plain', 0xFFFB, P0, '', 1, pretable(rows=2, cols=3, cflags=1), capacity=148)
case('pre_tabbed_left', 0xFFFB, P0, 'RowDisplay=TABBED TabSide=Left', 1,
     pretable(rows=2, cols=3, kind=4, flags=0x100, cflags=1), capacity=148)
case('pre_tabbed_programmable', 0xFFFB, P0, 'RowDisplay=TABBED_PROGRAMMABLE', 1,
     pretable(rows=2, cols=3, kind=5, flags=0x88, cflags=1), capacity=148)
case('pre_programmable_tabbed', 0xFFFB, P0, 'RowDisplay=programmable_tabbed TabSide=Right', 1,
     pretable(rows=2, cols=3, kind=5, flags=0x488, cflags=1), capacity=148)
case('pre_programmable', 0xFFFB, P0, 'RowDisplay=PROGRAMMABLE TabSide=Right', 1,
     pretable(rows=2, cols=3, kind=5, flags=0x08, cflags=1), capacity=148)
case('pre_animated', 0xFFFB, P0, 'RowDisplay=ANIMATED', 1, pretable(rows=2, cols=3, kind=1, cflags=1), capacity=148)
case('pre_animated_continually', 0xFFFB, P0, 'RowDisplay=Animated Transition=CONTINUALLY', 1,
     pretable(rows=2, cols=3, kind=2, cflags=1), capacity=148)
case('pre_animated_once', 0xFFFB, P0, 'RowDisplay=ANIMATED Transition=ONCE', 1,
     pretable(rows=2, cols=3, kind=3, cflags=1), capacity=148)
case('pre_animated_once_on_click', 0xFFFB, P0, 'RowDisplay=ANIMATED Transition=ONCE_ON_CLICK', 1,
     pretable(rows=2, cols=3, kind=6, cflags=1), capacity=148)
case('pre_captions', 0xFFFB, P0, 'RowDisplay=CAPTIONS', 1, pretable(rows=2, cols=3, kind=8, cflags=1), capacity=148)
case('pre_tabside_alone', 0xFFFB, P0, 'TabSide=Bottom', 1,
     pretable(rows=2, cols=3, kind=4, flags=0x200, cflags=1), capacity=148)
case('pre_drop_shadow', 0xFFFB, P0, 'BorderEffects=DROP_SHADOW', 1,
     pretable(rows=2, cols=3, flags=0x04, cflags=1), capacity=148)
case('pre_cell_border_colour', 0xFFFB, P0, 'CellBorderColor=RGB10,20,30', 1,
     pretable(rows=2, cols=3, flags=0x20, cflags=1, rgb=(10, 20, 30)), capacity=148)
case('pre_cell_border_black', 0xFFFB, pretable(flags=0x20, cflags=1, rgb=(1, 1, 1)), 'CellBorderColor=RGB0,0,0', 0,
     pretable(cflags=1))
case('pre_colour_style', 0xFFFB, P0, 'TableColorStyle=SOLID', 1,
     pretable(rows=2, cols=3, cflags=1, table=0xC0C0C0, body=0x808080), capacity=148)
case('pre_colours', 0xFFFB, P0, 'TableColorStyle=SOLID TableColor=RGB1,2,3 TableBodyColor=RGB4,5,6', 1,
     pretable(rows=2, cols=3, cflags=1, table=0x030201, body=0x060504), capacity=148)
case('pre_min_row_height', 0xFFFB, P0, 'MinRowHeight=0.5', 1, pretable(rows=2, cols=3, cflags=1, minrow=720),
     capacity=148)
case('pre_fit_to_window', 0xFFFB, P0, 'TableWidth=fit_to_window', 1,
     pretable(rows=2, cols=3, flags=0x41, cflags=1), capacity=148)
case('pre_fit_with_margins', 0xFFFB, P0, 'TableWidth=FIT_WITH_MARGINS', 1,
     pretable(rows=2, cols=3, flags=0x01, cflags=1), capacity=148)
case('pre_name', 0xFFFB, P0, 'TableName=Sales', 1, pretable(rows=2, cols=3, cflags=1, name=b'Sales'), capacity=148)
case('pre_name_fills', 0xFFFB, P0, 'TableName=' + 'n' * 100, 1,
     pretable(rows=2, cols=3, cflags=1, name=b'n' * 100), capacity=148)
case('pre_name_too_long', 0xFFFB, P0, 'RowDisplay=TABBED TableName=' + 'n' * 101, 1, P0, status=BAD, capacity=148)
# Changes of a stored table (initial 0).
STORED = pretable(flags=0x188, kind=5, cflags=1, rgb=(1, 2, 3), table=0xC0C0C0, body=0x808080, name=b'Old')
case('pre_change_tabbed', 0xFFFB, STORED, 'RowDisplay=TABBED', 0,
     pretable(flags=0x108, kind=4, cflags=1, rgb=(1, 2, 3), table=0xC0C0C0, body=0x808080, name=b'Old'))
case('pre_change_solid', 0xFFFB, STORED, 'TableColorStyle=SOLID', 0, STORED)
case('pre_change_top', 0xFFFB, pretable(flags=0x300, kind=4), 'TabSide=Top', 0, pretable(kind=4))
case('pre_change_left', 0xFFFB, pretable(flags=0x600, kind=4), 'TabSide=LEFT', 0, pretable(flags=0x100, kind=4))
case('pre_change_fixed', 0xFFFB, pretable(flags=0x41), 'TableWidth=FIXED', 0, pretable())
case('pre_change_no_shadow', 0xFFFB, pretable(flags=0x04), 'BorderEffects=NONE', 0, pretable())
case('pre_change_name_no_room', 0xFFFB, STORED, 'TableName=Longer name', 0, STORED, status=BAD)
case('pre_change_name_room', 0xFFFB, STORED, "TableName='Longer name'", 0,
     pretable(flags=0x188, kind=5, cflags=1, rgb=(1, 2, 3), table=0xC0C0C0, body=0x808080, name=b'Longer name'),
     capacity=100)
case('pre_change_name_shorter', 0xFFFB, STORED, 'TableName=A', 0,
     pretable(flags=0x188, kind=5, cflags=1, rgb=(1, 2, 3), table=0xC0C0C0, body=0x808080, name=b'A'))
SHORT = pretable(flags=0x88, kind=5, length=30)
case('pre_short', 0xFFFB, SHORT,
     'TableColor=RGB1,2,3 CellBorderColor=RGB9,9,9 MinRowHeight=1 TableName=X RowDisplay=TABBED', 0,
     pretable(flags=0x08, kind=4, minrow=1440, length=30))
case('pre_short_initial', 0xFFFB, pretable(length=8), 'TableWidth=FIT_TO_WINDOW CellBorderColor=RGB9,9,9', 1,
     pretable(flags=0x41, length=8))

# The data extension as the table builder makes it.
E0 = extension()
case('ext_tabs', 0xFF5C, E0, 'TabIndent=0.5 TabsEqual=Yes', 1, extension(tabs_equal=1, indent=720))
case('ext_tabs_not_equal', 0xFF5C, extension(tabs_equal=1), 'TabsEqual=no', 0, extension())
case('ext_tab_font', 0xFF5C, E0, "TabFont='+Bold 12pt'", 1,
     extension(font=fontid(1, 1, 0, 12), cflags=1))
case('ext_tab_font_size_zero', 0xFF5C, extension(font=fontid(4, 2, 0, 0)), "TabFont='+Bold'", 0,
     extension(font=fontid(4, 3, 0, 10), cflags=1))
case('ext_tab_font_palette', 0xFF5C, E0, "TabFont='+Italic COLOR4'", 1,
     extension(font=fontid(1, 2, 4, 10), cflags=1, rgb=(0, 0, 255)))
case('ext_no_tab_font', 0xFF5C, extension(size=0), "TabFont='+Bold' TabIndent=1", 1, extension(size=0, indent=1440))
case('ext_short', 0xFF5C, extension(length=50), "TabFont='+Bold' TabIndent=1 TabsEqual=Yes", 0,
     extension(length=50, indent=1440, tabs_equal=1))
case('ext_shorter', 0xFF5C, extension(length=14), "TabFont='+Bold' TabIndent=1 TabsEqual=Yes", 1,
     extension(length=14, tabs_equal=1))

# Table begins.
case('begin_fit', 0xA3, begin(), 'TableWidth=FIT_TO_WINDOW', 1, begin(flags=0x0003))
case('begin_nested_fit', 0xCF, begin(sig=0xCF), 'TableWidth=Fit', 1, begin(flags=0x0003, sig=0xCF))
case('begin_tabbed', 0xA3, begin(), 'RowDisplay=TABBED', 1, begin(flags=0x0042))
case('begin_basic', 0xA3, begin(flags=0x0042), 'RowDisplay=Basic', 0, begin(flags=0x0002))
case('begin_tabside', 0xA3, begin(), 'TabSide=Left', 1, begin(flags=0x0042))
case('begin_groove', 0xA3, begin(), 'CellBorderStyle=Groove', 1, begin(flags=0x0006))
case('begin_embossed', 0xA3, begin(), 'CellBorderStyle=EMBOSSED', 1, begin(flags=0x0006))
case('begin_ridge', 0xA3, begin(), 'CellBorderStyle=Ridge', 1, begin(flags=0x000A))
case('begin_extrude', 0xA3, begin(), 'CellBorderStyle=Extrude', 1, begin(flags=0x000A))
case('begin_solid_border', 0xA3, begin(flags=0x000E), 'CellBorderStyle=SOLID', 0, begin(flags=0x0002))
case('begin_colour_solid', 0xA3, begin(), 'TableColorStyle=SOLID', 0, begin(flags=0x6F82))
case('begin_colour_none', 0xA3, begin(flags=0xFFFF), 'TableColorStyle=none', 0, begin(flags=0x907F))
for style, bits in [('ALTERNATING_ROWS', 0x0800), ('ALTERNATING_COLUMNS', 0x0400), ('LEFT_TOP', 0x0080),
                    ('LEFT', 0x0200), ('RIGHT_TOP', 0x2000), ('RIGHT', 0x4000), ('TOP', 0x0100)]:
    case('begin_colour_' + style.lower(), 0xA3, begin(), 'TableColorStyle=' + style, 1, begin(flags=0x0002 | bits))
case('begin_short', 0xA3, begin(length=12), 'TableWidth=FIT RowDisplay=TABBED', 0, begin(length=12))

# Borders, through the table applier (and the border applier itself).
B0 = border()
case('border_initial', 0xFFFC, border(widths=(5, 5, 5, 5)), '', 1, border(shadow=12))
case('border_style', 0xFFFC, B0, 'BorderStyle=double BorderThickness=thick BorderThicknessTop=1', 1,
     border(style=2, widths=(1, 6, 6, 6), shadow=12))
case('border_graphic', 0xFFFC, border(style=3), 'BorderStyle=GRAPHIC', 0, border(style=3))
case('border_image', 0xFFFC, B0, 'BorderStyle=Image', 0, border(style=10))
case('border_none', 0xFFFC, border(style=1, widths=(5, 6, 7, 8)), 'BorderStyle=NONE', 0, border())
case('border_words', 0xFFFC, B0, 'BorderThicknessLeft=medium BorderThicknessRight=thin BorderThicknessBottom=70000',
     0, border(widths=(0, 4, 65535, 2)))
case('border_outer', 0xFFFC, B0, 'OuterTop=1 OuterLeft=2 OuterBottom=3 OuterRight=4 PaddingLeft=9', 0,
     border(outer=(1, 2, 3, 4), padding=9))
case('border_shadow', 0xFFFC, B0, 'BorderEffects=DROP_SHADOW BorderShadow=7', 1, border(bflags=1, shadow=7))
case('border_shadow_default', 0xFFFC, B0, 'BorderEffects=DROP_SHADOW', 1, border(bflags=1, shadow=12))
case('border_shadow_kept', 0xFFFC, border(shadow=5), 'BorderEffects=DROP_SHADOW', 0, border(bflags=1, shadow=5))
case('border_no_shadow', 0xFFFC, border(bflags=3, shadow=7), 'BorderEffects=NONE', 0, border(bflags=2))
case('border_colour', 0xFFFC, B0, 'BorderColor=RGB1,2,3', 0, border(cflags=1, rgb=(1, 2, 3)))
case('border_short', 0xFFFC, border(length=20),
     'BorderColor=RGB1,2,3 BorderThickness=3 OuterTop=5 BorderEffects=DROP_SHADOW BorderShadow=4 PaddingLeft=1', 0,
     border(widths=(3, 3, 3, 3), length=20))
case('border_short_initial', 0xFFFC, border(widths=(5, 5, 5, 5), length=12), '', 1, border(widths=(0, 5, 5, 5),
                                                                                              length=12))

# Records the writers read.
records = [
    ('pre_stored', STORED),
    ('pre_all', pretable(flags=0x45 | 0x20, kind=2, cflags=1, rgb=(9, 8, 7), table=0xC0C0C0, body=0x010203)),
    ('pre_len20', pretable(flags=0x41, kind=4, length=20)),
    ('pre_len40', pretable(flags=0x01, kind=8, body=0x000080, table=0x0000FF, rgb=(1, 2, 3), length=40)),
    ('ext_all', extension(tabs_equal=1, indent=1000, font=fontid(1, 1, 2, 12), cflags=1, rgb=(255, 0, 0))),
    ('ext_len47', extension(tabs_equal=1, indent=720, length=47)),
    ('ext_len14', extension(tabs_equal=1, indent=720, length=14)),
    ('begin_all', begin(flags=0x0807)),
    ('begin_len12', begin(flags=0x0807, length=12)),
    ('timer', timer(2500)),
    ('timer_len6', timer(2500, 6)),
]

# Link-data records: name, record.
# Server "sv", path "a.gi", replica 0123456789ABCDEF, name "pic.gif", padded to even.
links = [
    ('link_border_image',
     struct.pack('<HHIHHHHH10x', 0xFF5B, 28 + 2 + 4 + 8 + 8, 0x0C, 3, 19, 7, 2, 4) + b'sv' + b'a.gi' +
     struct.pack('<II', 0x89ABCDEF, 0x01234567) + b'pic.gif' + b'\0'),
    ('link_background_storage',
     struct.pack('<HHIHHHHH10x', 0xFF5A, 28 + 6 + 4, 0, 6, 8, 4, 0, 6) + b'a/b.gi' + b'x.gi'),
]


def c_bytes(data):
    return '{' + ', '.join('0x%02X' % b for b in data) + '}' if data else '{0}'


def c_string(text):
    return '"' + text.replace('\\', '\\\\').replace('"', '\\"') + '"'


out = []
out.append('// Generated by make_table_fixtures.py; do not edit.')
out.append('#include "tests/support/table_fixtures.h"')
out.append('')
out.append('namespace {')
for i, (name, sig, before, properties, initial, capacity, status, after) in enumerate(cases):
    out.append('const unsigned char kBefore%d[] = %s;' % (i, c_bytes(before)))
    out.append('const unsigned char kAfter%d[] = %s;' % (i, c_bytes(after)))
for i, (name, data) in enumerate(records):
    out.append('const unsigned char kRecord%d[] = %s;' % (i, c_bytes(data)))
for i, (name, data) in enumerate(links):
    out.append('const unsigned char kLink%d[] = %s;' % (i, c_bytes(data)))
out.append('}  // namespace')
out.append('')
out.append('const TableApplyFixture kTableApplyFixtures[] = {')
for i, (name, sig, before, properties, initial, capacity, status, after) in enumerate(cases):
    out.append('    {%s, 0x%04X, kBefore%d, %d, %s, %d, %d, %d, kAfter%d, %d},' %
               (c_string(name), sig, i, len(before), c_string(properties), initial, capacity or len(before), status,
                i, len(after)))
out.append('};')
out.append('const size_t kTableApplyFixtureCount = %d;' % len(cases))
out.append('')
out.append('const TableRecordFixture kTableRecordFixtures[] = {')
for i, (name, data) in enumerate(records):
    out.append('    {%s, kRecord%d, %d},' % (c_string(name), i, len(data)))
for i, (name, data) in enumerate(links):
    out.append('    {%s, kLink%d, %d},' % (c_string(name), i, len(data)))
out.append('};')
out.append('const size_t kTableRecordFixtureCount = %d;' % (len(records) + len(links)))
print('\n'.join(out))
