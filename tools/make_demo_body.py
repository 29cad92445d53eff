#!/usr/bin/env python3
"""Writes the demo's Body value: canonical CD records (little-endian,
each padded to even length, no data type word): paragraphs in several
fonts and colours, a centred one, a bulleted list and a rule; a GIF picture,
a doc link and a positioned layer; a table with a spanning cell and a
nested table; a URL link and a file attachment hotspot. With --jpeg FILE,
a last paragraph holds that JPEG picture too."""
import struct
import sys


def pab_definition(pab_id, justify=0, flags=0x0100, left=1440):
    # Signature, length, id, justify, line and paragraph spacing, margins
    # (left 1", right 0, first line 1"), one tab at 0.5", flags, tab types,
    # flags2.
    body = struct.pack("<HHHHHHHHHHH", 0xFF82, 70, pab_id, justify, 0, 0, 0, left, 0, left, 1)
    body += struct.pack("<20H", 720, *([0] * 19))
    body += struct.pack("<HIH", flags, 0, 0x0494)
    assert len(body) == 70
    return body


def paragraph():
    return struct.pack("<BB", 0x81, 2)


def pab_reference(pab_id):
    return struct.pack("<BBH", 0x83, 4, pab_id)


def text(value, font=0x0A000001):  # face 1, plain, colour 0, 10 points
    data = value.encode("ascii")
    return struct.pack("<HHI", 0xFF85, 8 + len(data), font) + data


def rule():
    # Signature, length, flags, width, height, colour, pattern and reserved
    # words: all zero, the defaults.
    return struct.pack("<HHIHHHH", 0xFFC9, 16, 0, 0, 0, 0, 0)


def font(face=1, attributes=0, colour=0, size=10):
    return face | attributes << 8 | colour << 16 | size << 24


def records(*items):
    out = b""
    for item in items:
        out += item + (b"\0" if len(item) % 2 else b"")
    return out


# ---- A picture, a layer and a doc link ----

# The doc-link icon of render/link_icons.cpp: a 16 x 16 GIF.
PICTURE_GIF = bytes.fromhex(
    "47494638396110001000f10000404040fbf8e6d6cfae80600021f90400000000002c0000"
    "00001000100000023b8c8f8900c32f5400415823404c3ad9be60624585c766948736b4ee"
    "907115b2a9297dda93f0ba937ca95c74b099cc34227136a8dbe2017d48a68702003b"
)


def graphic(width, height):
    # Long header; destination size in pixels, crop size and offset, resize,
    # version 1, flags, reserved.
    return struct.pack("<HIHH12xHBB4x", 0x0099, 30, width, height, 0, 1, 0)


def image_header(image_type, width, height, size, segments):
    return struct.pack("<HIHHHIIII", 0x007D, 28, image_type, width, height, size, segments, 0, 0)


def image_segment(data):
    padded = data + (b"\0" if len(data) % 2 else b"")
    return struct.pack("<HIHH", 0x007C, 10 + len(padded), len(data), len(padded)) + padded


def picture(gif):
    return graphic(16, 16) + image_header(1, 16, 16, len(gif), 1) + image_segment(gif)


def jpeg_size(data):
    """Width and height from the JPEG's first start-of-frame marker."""
    at = 2
    while at + 9 <= len(data) and data[at] == 0xFF:
        marker, length = data[at + 1], struct.unpack_from(">H", data, at + 2)[0]
        if marker in (0xC0, 0xC1, 0xC2):
            height, width = struct.unpack_from(">HH", data, at + 5)
            return width, height
        at += 2 + length
    sys.exit("no frame header in the JPEG")


def jpeg_picture(data):
    width, height = jpeg_size(data)
    pieces = [data[at:at + 10240] for at in range(0, len(data), 10240)]
    return (graphic(width, height) + image_header(2, width, height, len(data), len(pieces)) +
            b"".join(image_segment(piece) for piece in pieces))


def begin(construct):
    return struct.pack("<BBHH", 0xDD, 6, 1, construct)


def end(construct):
    return struct.pack("<BBHH", 0xDE, 6, 1, construct)


def length_value(pixels):
    # Flags, value, unit 2 (pixels).
    return struct.pack("<HdB", 0, pixels, 2)


def layer(words):
    # BEGIN, the layer record, its position (absolute, z-index 1, top 8px,
    # left 40px), size (320 x 48 px), a background colour, its text, END.
    positioning = struct.pack("<BBBi", 0x6B, 67, 1, 1) + length_value(8) + length_value(40)
    positioning += length_value(0) + length_value(0) + struct.pack("<dd", 0, 0)
    box = struct.pack("<BB", 0x6A, 104) + length_value(320) + length_value(48)
    box += b"\0" * (104 - len(box))
    colour = struct.pack("<BBHBBBB", 0x72, 8, 1, 0xFF, 0xF0, 0xC0, 0)
    return [begin(0x6C), struct.pack("<BB18x", 0x6C, 20), positioning, box, colour,
            paragraph(), pab_reference(1), text(words), end(0x6C)]


def doc_link(replica, comment):
    # The note link (replica id, no view, no note: a database link), then
    # the comment, server hint and anchor, each ended by a NUL.
    link = struct.pack("<II32x", *replica)
    texts = comment.encode("ascii") + b"\0\0\0"
    return struct.pack("<HH", 0xFF92, 4 + len(link) + len(texts)) + link + texts


def graphics_and_links():
    return [paragraph(), pab_reference(1), text("A picture: "), picture(PICTURE_GIF),
            text(" and a link to the demo database: "), doc_link((0x0D0F0A00, 0x00C0FFEE), "The demo database"),
            paragraph(), pab_reference(1)] + layer("This text lies in a positioned layer.")


# ---- A table with a spanning cell and a nested table ----

def table_begin(nested=False, flags=0):
    # Byte header, left margin, V3 and V4 spacings, flags.
    return struct.pack("<BBHHHHHH", 0xCF if nested else 0xA3, 14, 0, 0, 0, 0, 0, flags)


def table_cell(row, column, nested=False, flags=0, row_span=1, column_span=1):
    # Row, column, left and right margins (twips), width, single borders
    # (2 bits a side), flags, v4.2 border word, spans, palette colour.
    left = (column - column_span + 1) * 1440
    return struct.pack("<BBBBHHHBBHBBH", 0xD0 if nested else 0xA4, 18, row, column, left, (column + 1) * 1440,
                       0, 0x55, flags, 0, row_span, column_span, 0)


def table_end(nested=False):
    return struct.pack("<BB6x", 0xD1 if nested else 0xA5, 8)


def cell(row, column, words, nested=False, **spans):
    return [table_cell(row, column, nested, **spans), pab_reference(1), text(words)]


def table():
    # Two rows of three cells; "Spans two columns" covers columns 0-1 of
    # row 1 (its record stands at the span's last column, after the covered
    # position); a 2 x 1 table nested in the last cell.
    out = [paragraph(), pab_reference(1), text("A table:"), table_begin()]
    out += cell(0, 0, "Item") + cell(0, 1, "Price") + cell(0, 2, "Notes")
    out += [table_cell(1, 0, flags=0x04)]
    out += cell(1, 1, "Spans two columns", column_span=2)
    out += cell(1, 2, "Nested:") + [table_begin(nested=True)]
    out += cell(0, 0, "inner a", nested=True) + cell(0, 1, "inner b", nested=True)
    out += [table_end(nested=True), table_end()]
    return out


# ---- A URL link and a file attachment ----

def hotspot_begin(signature, kind, flags, data):
    # Word header, type, flags, data length; then the data.
    return struct.pack("<HHHIH", signature, 12 + len(data), kind, flags, len(data)) + data


def hotspots():
    # A URL link (type 11, flag 0x1000: the data is the URL) and the
    # attachment hotspot of notes.txt (type 4: internal name, NUL, stored
    # name), which scripts/demo attaches to the memo.
    return [paragraph(), pab_reference(1), text("A link: "),
            hotspot_begin(0xFFAD, 11, 0x1000, b"https://example.org/dovra?from=demo&lang=en"),
            text("the project page"), struct.pack("<BB", 0xAE, 2),
            text(", and an attached file: "), hotspot_begin(0xFFA9, 4, 0, b"notes.txt\0notes.txt"),
            text("notes.txt"), struct.pack("<BB", 0xAA, 2)]


# ---- A collapsible section and a tabbed table ----

def section(title, words):
    # The section's hotspot (type 12, flag 8), its title bar (flags, the
    # title's font, colour word, the title and its NUL) in its bracket, the
    # body and the hotspot's end.
    bar = struct.pack("<HHIIH", 0xFFAC, 15 + len(title), 0x10, font(attributes=0x01), 0) + title + b"\0"
    return [paragraph(), pab_reference(1), begin(0xFFAD), hotspot_begin(0xFFAD, 12, 8, b""), begin(0xFFAC), bar,
            end(0xFFAC), text(words), paragraph(), pab_reference(1), text("The section's second paragraph."),
            struct.pack("<BB", 0xAE, 2), end(0xFFAD)]


def tab_label(label):
    # The label and its NUL in 128 bytes, reserved words, flag 0x0002.
    return struct.pack("<HH", 0xFFE3, 140) + label.ljust(128, b"\0") + struct.pack("<HHHH", 0, 0, 0, 2)


def tabbed_table():
    # A pre-table record of viewer type 4 (a tab per row) before the table.
    pre = struct.pack("<HHIBB2xII", 0xFFFB, 48, 0, 2, 1, 0, 0) + bytes([4]) + bytes(27)
    out = [paragraph(), pab_reference(1), text("A tabbed table:"), pre, table_begin()]
    out += [table_cell(0, 0), tab_label(b"First tab"), pab_reference(1), text("Shown first.")]
    out += [table_cell(1, 0), tab_label(b"Second tab"), pab_reference(1), text("Shown by the second tab.")]
    return out + [table_end()]


def main():
    if len(sys.argv) not in (2, 4) or (len(sys.argv) == 4 and sys.argv[2] != "--jpeg"):
        sys.exit("usage: make_demo_body.py OUTFILE [--jpeg FILE]")
    value = records(
        pab_definition(1),
        pab_definition(2, justify=3),
        pab_definition(3, flags=0x0100 | 0x0400, left=2160),
        pab_definition(4, left=2880),
        paragraph(), pab_reference(2), text("Hello from Dovra", font(size=14, attributes=0x01)),
        paragraph(), pab_reference(1), text("Rich text in "), text("bold", font(attributes=0x01)),
        text(", "), text("italic", font(attributes=0x02)), text(" and "), text("red", font(colour=2)), text("."),
        paragraph(), pab_reference(3), text("a bulleted item"),
        paragraph(), pab_reference(3), text("another item in blue", font(colour=4)),
        paragraph(), pab_reference(4), text("An indented paragraph after the list."),
        paragraph(), pab_reference(1), rule(),
        paragraph(), pab_reference(1), text("This paragraph will be set in another face."),
        *table(),
        *graphics_and_links(),
        *hotspots(),
        *section(b"A collapsible section", "The section's body."),
        *tabbed_table(),
    )
    if len(sys.argv) == 4:
        with open(sys.argv[3], "rb") as f:
            value += records(paragraph(), pab_reference(1), text("A photograph:"), jpeg_picture(f.read()))
    with open(sys.argv[1], "wb") as out:
        out.write(value)


if __name__ == "__main__":
    main()
