#!/usr/bin/env python3
"""Writes hotspot_fixtures.cpp: the record sequences that the hotspot and
file hotspot builders must leave in the output, each record packed with
struct from the native (i386) record layouts, and the default file icon
made here by a GIF writer of its own. Run from this directory:
    python3 make_hotspot_fixtures.py > hotspot_fixtures.cpp
The sequences assume the setting of tests/generation/hotspot_builders_test.cpp:
the text template face 1 at 10 points, no font override, and the code slot
contents named below.
"""
import struct
import sys

sys.dont_write_bytecode = True  # no cache beside the scripts
from fixture_writer import bsig, c_bytes, lsig, pad, sized, write_sequences, wsig

FONT = 0x0A000001
FORMULA = b'\x10\x20\x30\x40'        # an even compiled formula
ODD_FORMULA = b'\x10\x20\x30\x40\x50'
SCRIPT = b'alert(1)\0'               # JavaScript with its NUL: 9 bytes
SHORT_SCRIPT = b'x()\0'
POPUP_TEXT = b'Hello\0'
SUBFORM = b'Sub\0'
ACTION = b'act\0'
REPID = '0123456789ABCDEF'
VIEWID = '00112233445566778899AABBCCDDEEFF'
UNID = 'FFEEDDCCBBAA99887766554433221100'


# The emit primitive's TEXT: its length counts the text, odd or even.
def text(t=b'', font=FONT):
    return wsig(0xFF85, 8 + len(t)) + struct.pack('<I', font) + t


def begin():
    return bsig(0xDD, 6) + struct.pack('<HH', 0, 0xFFAD)


def end():
    return bsig(0xDE, 6) + struct.pack('<HH', 0, 0xAE)


def v4_end():
    return bsig(0xAE, 2)


def popup_end():
    return bsig(0xAA, 2)


def hotspot(sig, kind, flags, data=b''):
    return sized(sig, struct.pack('<HHIH', kind, 0, flags, len(data)) + bytes(2) + data)


def button(label, flags=0, width=2880, font=FONT):
    return sized(0xFFAB, struct.pack('<HHHHI', flags, width, 0, 0, font) + label)


def event(sig, length, kind=1):
    return wsig(sig, 32) + struct.pack('<IHHI', 0, kind, 4, length) + bytes(16)


def blobpart(sig, owner, code, maximum=20000):
    even = len(code) + len(code) % 2
    return wsig(sig, 18 + even) + struct.pack('<HHH', owner, even, maximum) + bytes(8) + pad(code)


def action_record(code):
    return sized(0xFF71, struct.pack('<IHHHHH', 0, 3, 2, len(code), 0, 0) + bytes(18) + code)


def hex_words(digits):
    return [int(digits[i:i + 8], 16) for i in range(0, len(digits), 8)]


def timedate(digits16):
    first, second = hex_words(digits16)
    return struct.pack('<II', second, first)


def link_action(repid, viewid, unid):
    replica = timedate(repid) if len(repid) == 16 else bytes(8)
    view = timedate(viewid[:16]) + timedate(viewid[16:])
    note = timedate(unid[:16]) + timedate(unid[16:])
    return wsig(0xFF71, 68) + struct.pack('<IHHHHH', 2, 2, 1, 0, 0, 0) + bytes(10) + replica + view + note


def target(name):
    return sized(0xFFF2, struct.pack('<HH', len(name), 0) + bytes(4) + name)


def colour_white():
    return struct.pack('<HBBBB', 5, 255, 255, 255, 0)


def control(kind, flags=0x4408, width=5040, height=2880, fonts=(FONT, FONT, FONT)):
    rec = wsig(0xFFEA, 64) + struct.pack('<HHIHHI', kind, 0, flags, width, height, fonts[0]) + bytes(8)
    rec += struct.pack('<II', fonts[1], fonts[2]) + bytes(2) + colour_white() + colour_white()
    return rec + bytes(64 - len(rec))


def link_control_end(t=b'', flags=0):
    return sized(0xFFFF, struct.pack('<IH', flags, len(t)) + bytes(54) + t)


def action_control_end():
    return wsig(0xFFED, 32) + struct.pack('<I', 2) + bytes(24)


def idname(fields):
    head = struct.pack('<6H', *[len(f) for f in fields]) + bytes(10)
    return sized(0xFF7A, head + b''.join(fields))


# The default file icon: a page with a folded corner and lines, 23 x 32.
def lzw(pixels, min_size):
    clear = 1 << min_size
    eoi = clear + 1
    table = {(i,): i for i in range(clear)}
    nxt, width = eoi + 1, min_size + 1
    codes = [(clear, width)]
    w = (pixels[0],)
    for p in pixels[1:]:
        if w + (p,) in table:
            w = w + (p,)
            continue
        codes.append((table[w], width))
        table[w + (p,)] = nxt
        nxt += 1
        if nxt > (1 << width) and width < 12:
            width += 1
        w = (p,)
    codes.append((table[w], width))
    codes.append((eoi, width))
    bits = count = 0
    data = bytearray()
    for code, size in codes:
        bits |= code << count
        count += size
        while count >= 8:
            data.append(bits & 0xFF)
            bits >>= 8
            count -= 8
    if count:
        data.append(bits & 0xFF)
    return bytes(data)


def icon_pixels(width, height):
    fold = 6
    px = [[0] * width for _ in range(height)]
    for y in range(1, height - 1):
        for x in range(1, width - 1):
            if not (y - 1 < fold and x > width - 2 - fold + (y - 1)):
                px[y][x] = 2
    for y in range(1, height - 1):
        for x in range(1, width - 1):
            if px[y][x] == 2:
                around = [px[y + dy][x + dx] for dy, dx in ((0, 1), (0, -1), (1, 0), (-1, 0))]
                if 0 in around or x in (1, width - 2) or y in (1, height - 2):
                    px[y][x] = 1
    for y in range(1, height - 1):
        for x in range(1, width - 1):
            if px[y][x] == 2:
                px[y][x] = 0
    for y in range(9, height - 4, 3):
        for x in range(4, width - 4):
            px[y][x] = 3
    return [p for row in px for p in row]


def icon(size=180, width=23, height=32):
    palette = bytes([255, 255, 255, 0, 0, 0, 128, 128, 128, 0, 0, 160])
    head = b'GIF89a' + struct.pack('<HHBBB', width, height, 0x81, 0, 0) + palette
    data = lzw(icon_pixels(width, height), 2)
    blocks = b''.join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255))
    image = b',' + struct.pack('<HHHHB', 0, 0, width, height, 0) + bytes([2]) + blocks + b'\0'
    room = size - len(head) - len(image) - 1 - 4
    comment = (b'Dovra file attachment icon. ' * 8)[:room]
    gif = head + b'\x21\xfe' + bytes([len(comment)]) + comment + b'\0' + image + b';'
    assert len(gif) == size
    return gif


ICON = icon()


def file_hotspot(attachment, display, content):
    data = attachment + b'\0' + display + b'\0'
    return [begin(), hotspot(0xFFA9, 4, 8, data)] + content + [popup_end(), end()]


def icon_records(display):
    graphic = lsig(0x99, 32) + bytes(18) + struct.pack('<BB', 2, 0) + bytes(4)
    header = lsig(0x7D, 32) + struct.pack('<HHHHIIII', 1, 23, 32, 0, 180, 1, 0, 0)
    segment = lsig(0x7C, 192) + struct.pack('<HH', 180, 180) + ICON
    return [graphic, header, segment, text(b' - ' + display)]


sequences = []


def add(name, records):
    sequences.append((name, records))


# GenerateHotspot: kind, code type and slot contents in the test's table.
add('action_formula', [begin(), hotspot(0xFFAD, 2, 0x1C, FORMULA), text(b'Go'), v4_end(), end()])
add('action_lotusscript', [begin(), hotspot(0xFFAD, 2, 0x10C, FORMULA), text(b'Go'), v4_end(), end()])
add('action_odd_code', [begin(), hotspot(0xFFAD, 2, 0x1C, ODD_FORMULA), text(b'Go'), v4_end(), end()])
add('action_idname', [begin(), hotspot(0xFFAD, 2, 0x1C, FORMULA), text(b'Go'),
                      idname([b'h1', b'', b'', b'', b'', b'nm']), v4_end(), end()])
add('button_formula', [begin(), hotspot(0xFFAD, 3, 0x1C, FORMULA), button(b'Press'), v4_end(), end()])
for name, flags, width, font in (
        ('width_min', 0, 360, FONT), ('width_max', 0, 32760, FONT), ('width', 0, 2160, FONT),
        ('width_key', 0, 1440, FONT), ('wrap', 2, 2880, FONT), ('wrap_yes', 0, 2880, FONT),
        ('fit_max', 0, 2880, FONT), ('fit_min', 0x400, 2880, FONT), ('fit_fit', 0x800, 2880, FONT),
        ('fit_fix', 0x200, 2880, FONT), ('fit_other', 0, 2880, FONT), ('font', 0, 2880, 0x0C000101)):
    add('button_' + name, [begin(), hotspot(0xFFAD, 3, 0x1C, FORMULA), button(b'Press', flags, width, font), v4_end(),
                           end()])
add('button_javascript', [begin(), hotspot(0xFFAD, 3, 0x20000C), event(0xFFF9, 9), blobpart(0xFFDC, 0xFFF9, SCRIPT),
                          button(b'Press'), v4_end(), end()])
add('action_common_javascript',
    [begin(), hotspot(0xFFAD, 2, 0x20000C), event(0xFFF9, 4), blobpart(0xFFDC, 0xFFF9, SHORT_SCRIPT),
     event(0xFF66, 4), blobpart(0xFF65, 0xFF66, SHORT_SCRIPT), text(b'Go'), v4_end(), end()])
add('popup_text', [begin(), hotspot(0xFFA9, 1, 0xC, POPUP_TEXT), text(b'Go'), popup_end(), end()])
add('mouseover_formula', [begin(), hotspot(0xFFA9, 22, 0x1C, FORMULA), text(b'Go'), popup_end(), end()])
add('computed_text', [begin(), hotspot(0xFFA9, 1, 0x4001C, FORMULA), text(), popup_end(), end()])
add('subform_name', [begin(), hotspot(0xFFAD, 14, 0x8, SUBFORM + b'\0'), v4_end(), end()])
add('subform_formula', [begin(), hotspot(0xFFAD, 14, 0x18, FORMULA), v4_end(), end()])
add('file_upload', [begin(), hotspot(0xFFAD, 24, 0x8), v4_end(), end()])
# Kind 19: Target=_top Width=0.1 Height=30 Scrollbars=Yes TextFont=Bold
# Sub1Font=12pt Sub2Font=+Italic.
add('action_control',
    [begin(), action_record(ACTION), hotspot(0xFFAD, 19, 0x8, ACTION + b'\0'), target(b'_top'),
     control(19, 0x4400, 360, 32760, (0x0A000101, 0x0C000101, 0x0C000301)), action_control_end(), v4_end(), end()])
add('action_control_formula',
    [begin(), action_record(FORMULA), hotspot(0xFFAD, 19, 0x18, FORMULA), control(19), action_control_end(),
     v4_end(), end()])
# Kind 34: the three ids, HideActionBar=No Width=2 Height=0.1, text Docs.
add('link_control',
    [begin(), link_action(REPID, VIEWID, UNID), hotspot(0xFFAD, 34, 0x8), control(34, width=2880, height=240),
     link_control_end(b'Docs', 5), v4_end(), end()])
add('link_control_no_replica',
    [begin(), link_action('', VIEWID, UNID), hotspot(0xFFAD, 34, 0x8), control(34), link_control_end(), v4_end(),
     end()])
add('link_control_no_unid', [begin(), hotspot(0xFFAD, 34, 0x8), control(34), link_control_end(), v4_end(), end()])
add('other_kind_target', [begin(), end()])
add('other_kind_html', [begin(), idname([b'', b'c', b'', b'', b'', b'']), end()])

# The EVENT and BLOBPART writer as a field's event uses it: the script and
# its NUL, maximum 16,000.
add('event_field_click', [event(0xFFF9, 2), blobpart(0xFFDC, 0xFFF9, b'x\0', 16000)])
add('event_field_keydown', [event(0xFFF9, 9, 9), blobpart(0xFFDC, 0xFFF9, b'alert(1)\0', 16000)])

# GenerateFileHotspot.
add('file_icon', file_hotspot(b'att.txt', b'Shown', icon_records(b'Shown')))
add('file_path_name', file_hotspot(b'att.txt', b'report.pdf', icon_records(b'report.pdf')))
add('file_empty_graphic', file_hotspot(b'att.txt', b'Shown', [text(b'Click')]))
add('file_no_filter', file_hotspot(b'att.txt', b'Shown', []))
add('file_no_filter_text', file_hotspot(b'att.txt', b'Shown', [text(b'Click')]))


write_sequences('make_hotspot_fixtures.py', 'tests/support/hotspot_fixtures.h', 'FindHotspotSequence', sequences,
                before=['const unsigned char kHotspotIcon[%d] = {%s};' % (len(ICON), c_bytes(ICON)), ''])
