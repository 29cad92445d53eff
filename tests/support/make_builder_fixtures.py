#!/usr/bin/env python3
"""Writes builder_fixtures.cpp: the record sequences that the table,
resource, storage link and pass-thru builders must leave in the output, each
record packed with struct from the native (i386) record layouts. Run from
this directory:
    python3 make_builder_fixtures.py > builder_fixtures.cpp
The sequences assume the setting of tests/generation/table_builder_test.cpp:
the engine's default paragraph definition (id 1, margins 1440, Flags 0x0100,
Flags2 0x0494, length 84), its reference {0x83, 4, 1}, the text template
face 1 at 10 points, and column widths of 1440 twips in a default table width
of 8640.
"""
import struct
import sys

sys.dont_write_bytecode = True  # no cache beside the scripts
from fixture_writer import bsig, lsig, pad, write_sequences, wsig

FONT = 0x0A000001


def paragraph():
    return bsig(0x81, 2)


def pabref(pid):
    return bsig(0x83, 4) + struct.pack('<H', pid)


def text(t=b'', font=FONT):
    return wsig(0xFF85, 8 + len(t)) + struct.pack('<I', font) + t


def begin(sig, version):
    return bsig(0xDD, 6) + struct.pack('<HH', version, sig)


def end(sig, version):
    return bsig(0xDE, 6) + struct.pack('<HH', version, sig)


def colour(sig, r, g, b):
    return bsig(sig, 8) + struct.pack('<HBBBB', 1, r, g, b, 0)


def pabdef(pid, left, first, right, flags, flags2, ext=None, length=84):
    tabs = [720] + [0] * 19
    body = struct.pack('<HHHHHHHHH', pid, 0, 0, 0, 0, left, right, first, 0)
    body += struct.pack('<20h', *tabs) + struct.pack('<HIHxx', flags, 0, flags2)
    rec = wsig(0xFF82, length) + body
    extension = bytearray(20)
    for offset, value in (ext or {}).items():
        struct.pack_into('<H', extension, offset - 72, value)
    return (rec + bytes(extension))[:length]


def table_pabdef(pid, left, sink_fit):
    flags = 0x0100 & ~0x1400
    if sink_fit:
        flags |= 0x184
    return pabdef(pid, left, left, 0, flags, 0x494, {72: left, 76: left, 82: 100})


def cell_pabdef(pid, cell_left, cell_right):
    inset = cell_left + 40
    left, first = 1440, 1440
    if left < inset:
        d = first - left
        if d >= 0:
            left, first = inset, inset + d
        else:
            first, left = inset, inset - d
    if first < inset:
        first = inset
    flags = ((0x0100 & 0xEBFF) | 0x86) | 0x184  # the sink adds 0x184 in a cell
    return pabdef(pid, left, first, cell_right - 40, flags, 0x440, {82: 100})


def table_begin(sig, left, flags, h4=0, v4=0):
    return bsig(sig, 14) + struct.pack('<HHHHHH', left, 40, 60, h4, v4, flags)


def cell(sig, row, col, left, right, width=0, border=0x55, flags=0x02, v42=0x1111, bg=0):
    return bsig(sig, 18) + struct.pack('<BBHHHBBHBBH', row, col, left, right, width, border, flags, v42, 1, 1, bg)


def table_end(sig):
    return bsig(sig, 8) + bytes(6)


def tab_label(kind, label):
    return wsig(0xFFE3, 140) + label.ljust(128, b'\0') + bytes(6) + struct.pack('<H', kind)


def link_data(sig, flags, kind, cls, name, path=b'', server=b'', replica=None):
    head = wsig(sig, 0) + struct.pack('<IHHHHH', flags, kind, cls, len(name), len(server), len(path)) + bytes(10)
    body = server + path + (struct.pack('<II', *replica) if replica is not None else b'') + name
    rec = pad(head + body)
    return struct.pack('<HH', sig, len(rec)) + rec[4:]


def idname(sig, fields):
    head = struct.pack('<6H', *[len(f) for f in fields]) + bytes(10)
    rec = pad(wsig(sig, 0) + head + b''.join(fields))
    return struct.pack('<HH', sig, len(rec)) + rec[4:]


def graphic(width=0, height=0, flags=1):
    return lsig(0x99, 32) + struct.pack('<HH', width, height) + bytes(14) + struct.pack('<BB', 2, flags) + bytes(4)


def image_header(kind=1, width=100, height=100):
    return lsig(0x7D, 32) + struct.pack('<HHH', kind, width, height) + bytes(18)


def alt_text(t):
    rec = pad(wsig(0xFFCA, 0) + struct.pack('<H', len(t)) + bytes(6) + t)
    return struct.pack('<HH', 0xFFCA, len(rec)) + rec[4:]


def caption(t, position=0, font=0x0A000000, flags=8, rgb=(0, 0, 0)):
    rec = struct.pack('<HBBI', len(t), position, 0, font) + struct.pack('<HBBBB', flags, rgb[0], rgb[1], rgb[2], 0)
    rec += bytes(14) + t
    rec = pad(wsig(0xFF76, 0) + rec)
    return struct.pack('<HH', 0xFF76, len(rec)) + rec[4:]


def align(sig, value):
    return bsig(sig, 4) + struct.pack('<H', value)


def border_info(width):
    return wsig(0xFFFC, 60) + struct.pack('<IHHHHH', 0, 1, width, width, width, width) + bytes(42)


def storage_link(kind, load, name):
    rec = pad(wsig(0xFFC4, 0) + struct.pack('<HHHH', kind, load, 0, len(name)) + bytes(12) + name)
    return struct.pack('<HH', 0xFFC4, len(rec)) + rec[4:]


def bitmap_header(width=100, height=100):
    return lsig(0x95, 40) + bytes(16) + struct.pack('<HH', width, height) + bytes(12)


def html(sig):
    return wsig(sig, 8) + bytes(4)


def repeat(value):
    return wsig(0xFFEE, 12) + struct.pack('<B', value) + bytes(7)


def pretable(rows, cols, flags=0, fixed=0, kind=0, border_flags=1, name=b''):
    rec = wsig(0xFFFB, 0) + struct.pack('<IBBHI', flags, rows, cols, 0, fixed) + bytes(4)
    rec += struct.pack('<BBH', kind, 0, 0) + bytes(4) + struct.pack('<II', 0, 0)
    rec += struct.pack('<HBBBB', border_flags, 0, 0, 0, 0) + struct.pack('<H', len(name)) + bytes(4)
    rec = pad(rec + name)
    return struct.pack('<HH', 0xFFFB, len(rec)) + rec[4:]


def border_record(style, widths=(0, 0, 0, 0), shadow=12, flags=0, rgb=None):
    rec = wsig(0xFFFC, 60) + struct.pack('<IH', 0, style) + struct.pack('<4H', *widths) + bytes(6)
    rec += struct.pack('<HH', flags, shadow) + bytes(8) + bytes(8)
    if rgb is None:
        rec += struct.pack('<HBBB', 0, 0, 0, 0)
    else:
        rec += struct.pack('<HBBB', 1, *rgb)
    return rec + bytes(60 - len(rec))


def data_extension(font, tabs_equal=0, indent=0, colour_rgb=None):
    rec = wsig(0xFF5C, 62) + bytes(8) + struct.pack('<HH', tabs_equal, indent) + bytes(24)
    rec += struct.pack('<H', 14) + bytes(6) + struct.pack('<I', font) + bytes(4)
    if colour_rgb is None:
        rec += bytes(6)
    else:
        rec += struct.pack('<HBBBB', 1, colour_rgb[0], colour_rgb[1], colour_rgb[2], 0)
    return rec


def plain_cells(sig, rows, cols, left=1440, width=1440, base=2, adjustable=False, border=0x55, v42=0x1111,
                per_cell=None):
    out = []
    for r in range(rows):
        x = left
        for c in range(cols):
            fraction = width * 28800 // 8640 if adjustable else 0
            extra = (per_cell or {}).get((r, c), {})
            out.append(cell(sig, r, c, x, x + width, fraction, border, extra.get('flags', 0x02), v42,
                            extra.get('bg', 0)))
            out.append(paragraph())
            if r == 0:
                out.append(cell_pabdef(base + c + 1, x, x + width))
            out.append(pabref(base + c + 1))
            out += extra.get('content', [text()])
            x += width
    return out


def closing(end_sig=0xA5, ref=1, before=()):
    return list(before) + [table_end(end_sig), paragraph(), pabref(ref), text()]


sequences = []


def add(name, records):
    sequences.append((name, records))


# Tables: 2 x 2 unless said otherwise.
add('table_plain', [paragraph(), table_begin(0xA3, 1440, 0x02)] + plain_cells(0xA4, 2, 2) + closing())
add('table_plain_adjustable',
    [paragraph(), table_begin(0xA3, 1440, 0x03)] + plain_cells(0xA4, 2, 2, adjustable=True) + closing())
# Nested: an outer begin and cell (left 0, right 10000) sent first; the
# table's definition comes because the outer cell awaits one.
# The sink puts a PARAGRAPH before a table begin that does not follow one,
# an END or a pre-table begin.
outer = [paragraph(), table_begin(0xA3, 0, 0x02), cell(0xA4, 0, 0, 0, 10000)]
add('table_nested',
    outer + [paragraph(), table_pabdef(2, 1440, True), pabref(2), paragraph(), table_begin(0xCF, 1440, 0x02)] +
    plain_cells(0xD0, 1, 2) + closing(0xD1, ref=2))
# CellBorder=SD: top single, bottom double, left and right double.
add('table_cell_border',
    [paragraph(), pretable(1, 2), table_begin(0xA3, 1440, 0x02)] +
    plain_cells(0xA4, 1, 2, border=0x10 | 0x80 | 0x02 | 0x08, v42=0x0100 | 0x2000 | 0x0002 | 0x0020) + closing())
# TableWidth=fit_to_window: left edge 1080; the table begin takes 0x0001,
# the pre-table begin 0x41.
add('table_fit_to_window',
    [paragraph(), pretable(1, 2, flags=0x41), table_begin(0xA3, 1080, 0x03)] +
    plain_cells(0xA4, 1, 2, left=1080) + closing())
# TableMarginLeft=2: the table's definition and a left edge of 2880.
add('table_margin_left',
    [paragraph(), table_pabdef(2, 2880, False), pabref(2), pretable(1, 2), table_begin(0xA3, 2880, 0x02)] +
    plain_cells(0xA4, 1, 2, left=2880) + closing(ref=2))
# RowCycleMilliseconds=2500.
add('table_row_cycle',
    [paragraph(), pretable(1, 2), table_begin(0xA3, 1440, 0x02)] + plain_cells(0xA4, 1, 2) +
    closing(before=[bsig(0xE1, 16) + struct.pack('<xxI', 2500) + bytes(8)]))
# The wrapper: BorderStyle=IMAGE BorderImage=frame.gif BorderServer=srv
# BorderFilePath=img BorderReplica=0123456789ABCDEF TableName=Sales.
add('table_wrapper',
    [paragraph(), begin(0xFFFB, 1), pretable(1, 2, name=b'Sales'), border_record(10),
     link_data(0xFF5B, 0x0C, 3, 19, b'frame.gif', b'img', b'srv', (0x89ABCDEF, 0x01234567)),
     idname(0xFF7A, [b'', b'', b'', b'', b'', b'Sales']), end(0xFFFB, 1), table_begin(0xA3, 1440, 0x02)] +
    plain_cells(0xA4, 1, 2) + closing())
# TabFont=Bold: the wrapper with the data extension (face 1, bold, 10 pt).
add('table_tab_font',
    [paragraph(), begin(0xFFFB, 1), pretable(1, 2), data_extension(0x0A000101, colour_rgb=(0, 0, 0)), end(0xFFFB, 1),
     table_begin(0xA3, 1440, 0x02)] + plain_cells(0xA4, 1, 2) + closing())
# Column keys, 2 rows x 2 columns. Column 0: Text=Hi TextFont='Red'
# VertAlign=Bottom RowHeight=0.5 TabLabel=Tab RowName=Row CellHTMLID=c1.
# Column 1: CellColor='RGB1,2,3' BackgroundImage=bg.gif (no Text=: empty).
red_font = 0x0A020001
col0 = [begin(0xFF85, 0), text(b'Hi', red_font), colour(0xD2, 255, 0, 0), end(0xFF85, 0),
        bsig(0xE2, 4) + struct.pack('<H', 720), tab_label(2, b'Tab'), tab_label(1, b'Row'),
        idname(0xFF7B, [b'c1', b'', b'', b'', b'', b''])]
col1 = [text(), link_data(0xFF5A, 0, 3, 19, b'bg.gif', replica=(0, 0)), repeat(4), colour(0xD3, 1, 2, 3)]
per_cell = {(r, 0): {'flags': 0x02 | 0x80, 'content': col0} for r in range(2)}
per_cell.update({(r, 1): {'flags': 0x02 | 0x01, 'content': col1} for r in range(2)})
add('table_column_keys', [paragraph(), table_begin(0xA3, 1440, 0x02)] +
    plain_cells(0xA4, 2, 2, per_cell=per_cell) + closing())
# A palette cell colour: CellColor=Blue (index 4) also writes its RGB.
add('table_cell_palette', [paragraph(), table_begin(0xA3, 1440, 0x02)] +
    plain_cells(0xA4, 1, 1, per_cell={(0, 0): {'flags': 0x03, 'bg': 4,
                                               'content': [text(), colour(0xD3, 0, 0, 255)]}}) + closing())

# Resources: GenerateResource(3, 19, name, properties, 0, ...).
add('resource_graphic',
    [begin(0x99, 1), graphic(), image_header(2, 30, 40), alt_text(b'Logo'),
     link_data(0xFFF6, 0, 3, 19, b'logo.gif', replica=(0x89ABCDEF, 0x01234567)), end(0x99, 1)])
add('resource_graphic_arguments',
    [begin(0x99, 1), graphic(64, 32, 3), image_header(1, 64, 32), alt_text(b'Alt'), border_info(2),
     caption(b'Cap', 1, 0x0A020100, 1, (255, 0, 0)), align(0xE0, 1),
     link_data(0xFFF6, 8, 3, 8, b'pic.gif', b'dir', replica=(0, 0)),
     idname(0xFF7A, [b'i1', b'', b'', b'', b"hspace='4' vspace='5' ", b'']), end(0x99, 1)])
add('resource_background_storage',
    [link_data(0xFF5A, 8, 6, 8, b'bg.gif', b'files'), repeat(3)])
for name, value, sig, wrap_value in (
        ('left', 'left', 0xE0, 1), ('wrap_float_left', 'WRAP_FLOAT_LEFT', 0xE0, 1),
        ('right', 'right', 0xE0, 2), ('wrap_float_right', 'wrap_float_right', 0xE0, 2),
        ('wrap_other', 'WRAP_INLINE', 0xE0, 0), ('align_top', 'ALIGN_TOP', 0xDF, 2),
        ('wrap_around', 'WRAP_AROUND', 0xDF, 2), ('top', 'texttop', 0xDF, 2),
        ('align_center', 'ALIGN_CENTER', 0xDF, 1), ('middle', 'absmiddle', 0xDF, 1),
        ('align_bottom', 'ALIGN_BOTTOM', 0xDF, 5), ('bottom', 'baseline bottom', 0xDF, 5),
        ('align_other', 'ALIGN_BASELINE', 0xDF, 0)):
    wraps = 3 if name in ('left', 'right') else 1
    add('resource_wrap_' + name,
        [begin(0x99, 1), graphic(0, 0, wraps), image_header(), align(sig, wrap_value),
         link_data(0xFFF6, 0, 3, 19, b'a.gif', replica=(0, 0)), end(0x99, 1)])
add('storage_link',
    [text(), begin(0x99, 1), graphic(0, 0, 3), storage_link(4, 1, b'http://h/a.gif'), bitmap_header(20, 30),
     alt_text(b'A'), align(0xE0, 2), idname(0xFF7A, [b'', b'', b'', b'', b'', b'n1']), end(0x99, 1)])
add('passthru_closed', [html(0xFFCC), text(b'<b>x</b>'), html(0xFFCD)])
add('passthru_open', [text(b'<i>')])


write_sequences('make_builder_fixtures.py', 'tests/support/builder_fixtures.h', 'FindBuilderSequence', sequences)
