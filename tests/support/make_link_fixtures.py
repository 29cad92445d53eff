#!/usr/bin/env python3
"""Writes link_fixtures.cpp: the record sequences that the link, pop-up,
section, layer and image map builders must leave in the output, each record
packed with struct from the native (i386) record layouts. Run from this
directory:
    python3 make_link_fixtures.py > link_fixtures.cpp
The sequences assume the setting of the tests in tests/generation: the text
template face 1 at 10 points, the engine's default paragraph definition (id
1, margins 1440, Flags 0x0100, Flags2 0x0494, length 84) and its reference
{0x83, 4, 1}, no item fonts (the builders' defaults), replica id
0123456789ABCDEF, view UNID 00112233445566778899AABBCCDDEEFF and note UNID
FFEEDDCCBBAA99887766554433221100. Note links of notes of a database are
left zero here; the tests put the database's ids in.
"""
import struct
import sys

sys.dont_write_bytecode = True  # no cache beside the scripts
from fixture_writer import bsig, sized, write_sequences, wsig

FONT = 0x0A000001
# "BLUE +UNDERLINE": palette colour 4, underline.
LINK_FONT = 0x0A040401
BLUE = (0, 0, 255)


def begin(sig, version=0):
    return bsig(0xDD, 6) + struct.pack('<HH', version, sig)


def end(sig, version=0):
    return bsig(0xDE, 6) + struct.pack('<HH', version, sig)


def text(t=b'', font=FONT):
    return wsig(0xFF85, 8 + len(t)) + struct.pack('<I', font) + t


def colour(sig, rgb):
    return bsig(sig, 8) + struct.pack('<HBBBB', 1, rgb[0], rgb[1], rgb[2], 0)


def paragraph():
    return bsig(0x81, 2)


def pabref(pid):
    return bsig(0x83, 4) + struct.pack('<H', pid)


def pabdef(pid, left=1440, first=1440, right=0, flags=0x0100, flags2=0x0494, length=84):
    tabs = [720] + [0] * 19
    body = struct.pack('<HHHHHHHHH', pid, 0, 0, 0, 0, left, right, first, 0)
    body += struct.pack('<20h', *tabs) + struct.pack('<HIHxx', flags, 0, flags2)
    return (wsig(0xFF82, length) + body + bytes(20))[:length]


def replica_words(digits):
    return int(digits[8:16], 16), int(digits[0:8], 16)


def unid_words(digits):
    w = [int(digits[i:i + 8], 16) for i in range(0, 32, 8)]
    return w[1], w[0], w[3], w[2]


REPLICA = '0123456789ABCDEF'
VIEW = '00112233445566778899AABBCCDDEEFF'
NOTE = 'FFEEDDCCBBAA99887766554433221100'


def note_link(replica=None, view=None, note=None):
    out = struct.pack('<II', *replica_words(replica)) if replica else bytes(8)
    out += struct.pack('<IIII', *unid_words(view)) if view else bytes(16)
    out += struct.pack('<IIII', *unid_words(note)) if note else bytes(16)
    return out


def link_head():
    return wsig(0xFF7E, 16) + struct.pack('<HHIHH', 32, 0, 8, 0, 0)


def hotspot(sig, kind, flags, data=None, extra=0):
    body = struct.pack('<HHIHH', kind, 0, flags, len(data) + 1 if data is not None else 0, 0)
    if data is not None:
        body += data + b'\0' + bytes(extra)
    return sized(sig, body)


def doclink_data(link, popup, hint=b'', anchor=b''):
    body = struct.pack('<IHHHHH', 2, 2, 1, len(anchor), len(hint), len(popup)) + bytes(10)
    return sized(0xFFF6, body + hint + popup + link + anchor)


def link_data(flags, kind, cls, name, path=b'', server=b'', replica=None):
    body = struct.pack('<IHHHHH', flags, kind, cls, len(name), len(server), len(path)) + bytes(10)
    body += server + path + (struct.pack('<II', *replica) if replica is not None else b'') + name
    return sized(0xFFF6, body)


def link_export(link, popup, hint=b'', anchor=b''):
    body = link + popup + b'\0' + hint + b'\0' + anchor + (b'\0' if anchor else b'')
    return sized(0xFF92, body)


def hyper_export(link, shown, anchor=b''):
    body = link + shown + b'\0' + (b'\0' + anchor if anchor else b'')
    return sized(0xFF92, body)


def idname(fields):
    return sized(0xFF7A, struct.pack('<6H', *[len(f) for f in fields]) + bytes(10) + b''.join(fields))


def link_end():
    return [bsig(0xAE, 2), end(0xAE)]


def url_records(url, link_text, font=LINK_FONT, rgb=BLUE):
    out = [begin(0xFFAD), link_head(), link_data(0, 1, 0, url), hotspot(0xFFAD, 11, 0x1008, url, 2)]
    if rgb is None:
        out.append(text(link_text, font))
    else:
        out += [begin(0xFF85), text(link_text, font), colour(0xD2, rgb), end(0xFF85)]
    return out


sequences = []


def add(name, records):
    sequences.append((name, records))


# Doc links from event data. Kind 3 with text "Go".
full = note_link(REPLICA, VIEW, NOTE)
popup = b'Click here to view...'
add('doclink_text',
    [begin(0xFFAD), link_head(), doclink_data(full, b'Pop', b'Hint', b'top'), hotspot(0xFFAD, 11, 8, b'Pop'),
     begin(0xFF92), link_export(full, b'Pop', b'Hint', b'top'), end(0xFF92), text(b'Go', LINK_FONT)] + link_end())
# Kind 1: no text, no wrap, no end records.
add('doclink_bare', [begin(0xFF92), link_export(full, popup), end(0xFF92)])
# Kind 1 wrapped (the begin builder with wrap): the hotspot, no text.
add('doclink_wrap',
    [begin(0xFFAD), link_head(), doclink_data(full, popup), hotspot(0xFFAD, 11, 8, popup),
     begin(0xFF92), link_export(full, popup), end(0xFF92)])
# A view UNID of 31 characters: view and note ids stay zero, no anchor.
short = note_link(REPLICA)
add('doclink_short_view', [begin(0xFF92), link_export(short, popup), end(0xFF92)])
# A hint beginning "*none*" is dropped.
add('doclink_none_hint', [begin(0xFF92), link_export(full, popup), end(0xFF92)])

# URL links.
add('url_link', url_records(b'http://x.org/a', b'Site') + link_end())
add('url_link_bold', url_records(b'http://x.org/a', b'Site', 0x0A000101, None) + link_end())
add('url_from_event', url_records(b'www.x.org', b'Go') + link_end())
add('url_from_event_colon', url_records(b'mailto:a', b'Go') + link_end())
add('url_from_event_slash', url_records(b'a/b', b'Go') + link_end())
add('url_no_text', [begin(0xFFAD), link_head(), link_data(0, 1, 0, b'a/b'), hotspot(0xFFAD, 11, 0x1008, b'a/b', 2)])
add('url_html_id', url_records(b'u:x', b'T') + [idname([b'i1', b'', b'', b'', b'', b''])] + link_end())

# Pop-ups: visible text "See", pop-up text "Note".
for name, kind, flags in (('popup_plain', 1, 4), ('popup_mouseover', 22, 4), ('popup_highlight', 1, 0x10000C),
                          ('popup_none', 1, 0x0C)):
    add(name, [begin(0xFFAD), hotspot(0xFFA9, kind, flags, b'Note'), text(b'See', FONT)] + link_end())

# Hyperlinks to a note of the database (note links zero here).
zero = bytes(40)
add('hyperlink_plain', [hotspot(0xFFAD, 11, 8, b'Doc'), hyper_export(zero, b'About'), text(b'Doc'), bsig(0xAE, 2)])
add('hyperlink_properties',
    [begin(0xFFAD), link_head(), doclink_data(zero, b'About', b'', b'sec'), hotspot(0xFFAD, 11, 8, b'Doc'),
     hyper_export(zero, b'About', b'sec'), text(b'Doc'),
     idname([b'h1', b'WikiLinkPage', b'', b'Doc', b'', b'']), bsig(0xAE, 2), end(0xAE)])
add('hyperlink_title_comment',
    [begin(0xFFAD), link_head(), doclink_data(zero, b'About'), hotspot(0xFFAD, 11, 8, b'Doc'),
     hyper_export(zero, b'About'), text(b'Doc'), idname([b'', b'WikiLink', b'', b'About', b'', b'']),
     bsig(0xAE, 2), end(0xAE)])
add('hyperlink_reference_one', [hotspot(0xFFAD, 11, 8, b'Doc'), hyper_export(zero, b'Doc'), text(b'Doc'), bsig(0xAE, 2)])


# Sections: title "Sec" unless said otherwise.
def bar(flags, title, font=FONT, colour_index=0):
    return sized(0xFFAC, struct.pack('<IIH', flags, font, colour_index) + title + b'\0')


def section(flags, title=b'Sec', border=None, trailing=False, colour_index=0, head=None):
    out = head if head is not None else [paragraph(), pabref(1)]
    out += [text(), begin(0xFFAD), hotspot(0xFFAD, 12, 8), begin(0xFFAC), bar(flags, title, FONT, colour_index)]
    if border is not None:
        out.append(bsig(0x62, 16) + struct.pack('<HH', 1, 0x80) + bytes(6) + struct.pack('<I', border))
    out += [colour(0xD2, (0, 0, 0)), end(0xFFAC), text(), paragraph(), pabref(1)]
    if trailing:
        out.append(text())
    return out


add('section_plain', section(0x14000000))
add('section_trailing_text', section(0x14000000, trailing=True))
add('section_empty_title', section(0x14000000, b''))
add('section_tab', section(0x74000000, border=1, colour_index=5))
add('section_diagtab', section(0x74000000, border=2))
add('section_gradient', section(0x74000000))
add('section_end', link_end())


# Layers.
def length_value(value=0.0, units=0, flags=0):
    return struct.pack('<HxxdB3x', flags, value, units)


PX = 2
PERCENT = 3


def positioning(scheme=1, z=0, top=None, left=None, bottom=None, right=None, browser=(0.0, 0.0)):
    out = bsig(0x6B, 88) + struct.pack('<Bxi', scheme, z)
    for value in (top, left, bottom, right):
        out += length_value(*value) if value else length_value()
    return out + struct.pack('<dd', *browser)


def box(width=(100.0, PX), height=(100.0, PX)):
    return bsig(0x6A, 116) + bytes(2) + length_value(*width) + length_value(*height) + bytes(80)


def layer(pos, size, background=(), text_records=None, z=0, pid=2, flags2=0x0494, formula=()):
    out = [begin(0x6C, 2), bsig(0x6C, 20) + bytes(18)]
    out += [pos, size] + list(background)
    out += [paragraph(), pabdef(pid, flags2=flags2)] + list(formula) + [pabref(pid)]
    out += text_records if text_records is not None else [text()]
    out.append(end(0x6C, 2))
    return out


add('layer_plain', layer(positioning(), box()))
add('layer_position_string',
    layer(positioning(top=(10.0, PX), left=(20.0, PX)), box((50.0, PERCENT), (200.0, PX)), text_records=[text(b'Hi')]))
add('layer_keys',
    layer(positioning(scheme=2, z=7, top=(5.0, PX), bottom=(1.0, PERCENT), right=(3.0, PX), browser=(1.5, -2.0)),
          box(), text_records=[text(b'Bold', 0x0A000101)], z=7))
add('layer_empty_text', layer(positioning(), box()))
replica = replica_words(REPLICA)
for name, value, repeat in (('once', 'once', 1), ('tile', 'TILE', 4), ('vertical', 'vertical', 2),
                            ('horizontal', 'horizontal', 3), ('centered', 'centered', 6), ('size', 'sizetofit', 5),
                            ('other', 'other', 4)):
    add('layer_background_' + name,
        layer(positioning(), box(),
              [begin(0x63, 1), colour(0x72, (255, 0, 0)),
               link_data(0x0C, 3, 19, b'bg.gif', b'img', b'srv', replica),
               bsig(0x63, 52) + struct.pack('<B', repeat) + bytes(49), end(0x63, 1)]))
add('layer_background_short_replica',
    layer(positioning(), box(),
          [begin(0x63, 1), link_data(0, 3, 19, b'bg.gif', replica=(0, 0)),
           bsig(0x63, 52) + struct.pack('<B', 4) + bytes(49), end(0x63, 1)]))
add('layer_background_colour_only', layer(positioning(), box(), [colour(0x72, (1, 2, 3))]))
add('layer_html_id',
    [begin(0x6C, 2), bsig(0x6C, 20) + bytes(18), idname([b'L1', b'', b'', b'', b'', b'']), positioning(), box(),
     paragraph(), pabdef(2), pabref(2), text(), end(0x6C, 2)])


# Image maps.
def map_element(counters, name=b''):
    body = bytes(4) + struct.pack('<H4H', len(name), *counters) + bytes(18) + name
    return sized(0xFFF4, body)


def area(shape, tab=0, coords=b''):
    return sized(0xFFF5, bytes(4) + struct.pack('<HH', shape, tab) + bytes(20) + coords)


def rect(l, t, r, b):
    return struct.pack('<4i', l, t, r, b)


def event(sig, code):
    return sized(sig, bytes(4) + struct.pack('<HHI', 1, 1, len(code)) + bytes(16) + code)


# Counters: default, rectangle, circle, polygon.
add('map_new_rect',
    [begin(0xFFF4, 1), map_element((1, 2, 1, 1)), begin(0xFFF5, 1), area(1, 0, rect(10, 5, 20, 20)),
     end(0xFFF5, 1), end(0xFFF4, 1)])
add('map_join_circle', [begin(0xFFF5, 1), area(2, 3, rect(0, 0, 20, 20)), end(0xFFF5, 1)])
add('map_join_polygon',
    [begin(0xFFF5, 1), area(3, 0, struct.pack('<H4i', 2, 1, 2, 3, 0)), end(0xFFF5, 1)])
add('map_join_default', [begin(0xFFF5, 1), area(4), end(0xFFF5, 1)])
# The stored map the copy tests read: a rectangle area with name "m".
stored = [begin(0xFFF4, 1), map_element((1, 2, 1, 1), b'm'), begin(0xFFF5, 1), area(1, 0, rect(0, 0, 20, 20)),
          end(0xFFF5, 1), end(0xFFF4, 1)]
add('map_stored', stored)
add('map_copy_circle',
    [begin(0xFFF4, 1), map_element((1, 2, 2, 1), b'm'), begin(0xFFF5, 1), area(1, 0, rect(0, 0, 20, 20)),
     end(0xFFF5, 1), begin(0xFFF5, 1), area(2, 0, rect(0, 0, 20, 20)), end(0xFFF5, 1)])
add('map_event',
    [begin(0xFFF5, 1), area(1, 0, rect(0, 0, 20, 20)), idname([b'a1', b'', b'', b'', b'', b'']),
     event(0xFFF9, b'abc'), end(0xFFF5, 1)])
add('map_event_javascript',
    [begin(0xFFF5, 1), area(1, 0, rect(0, 0, 20, 20)), event(0xFFF9, b'abc'), event(0xFF66, b'abc'),
     end(0xFFF5, 1)])
# A stored odd-length record inside a map: copied with its padding byte.
add('map_odd_record_in', [bsig(0xC0, 5) + b'abc'])
add('map_odd_record_out', [bsig(0xC0, 5) + b'abc\0'])


write_sequences('make_link_fixtures.py', 'tests/support/link_fixtures.h', 'FindLinkSequence', sequences)
