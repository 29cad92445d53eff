#!/usr/bin/env python3
"""Writes the demo's linked memo: a Body value (canonical CD records,
little-endian, each padded to even length, no data type word) holding doc
links in their three record forms: a bare link record that holds its note
link and texts (0xFF92), a link record that names an entry of the note's
$Links item (0xFF91 between its begin and end records), and a link-data
record inside a hotspot whose text is the link's text (0xFFF6 in 0xFFAD);
and the $Links value (type word left out) with its one entry. LIST_FILE
gets a line per link in body order, tab-separated: its kind (1 database,
3 document), its note link's ten words, its server's common name and its
comment, for the checks of what the gateway makes of them.

usage: make_demo_links.py BODY_FILE LINKS_FILE LIST_FILE"""
import struct
import sys

# Replica id (two words), view UNID and note UNID (four words each).
REPLICA = (0x11223344, 0x85256E1D)
VIEW = (0xA1A2A3A4, 0xB1B2B3B4, 0xC1C2C3C4, 0xD1D2D3D4)
NOTE = (0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10)
DATABASE_ONLY = (0x55667788, 0x85256F00)


def note_link(replica, view=(0, 0, 0, 0), note=(0, 0, 0, 0)):
    return struct.pack("<2I4I4I", *replica, *view, *note)


def paragraph():
    return struct.pack("<BB", 0x81, 2)


def text(value):  # face 1, plain, colour 0, 10 points
    data = value.encode("ascii")
    return struct.pack("<HHI", 0xFF85, 8 + len(data), 0x0A000001) + data


def begin(construct):
    return struct.pack("<BBHH", 0xDD, 6, 1, construct)


def end(construct):
    return struct.pack("<BBHH", 0xDE, 6, 1, construct)


def link_export(link, comment, server):
    texts = comment.encode("ascii") + b"\0" + server.encode("ascii") + b"\0"
    return struct.pack("<HH", 0xFF92, 4 + len(link) + len(texts)) + link + texts


def link_index(index):
    return struct.pack("<HHH", 0xFF91, 6, index)


def link_data(link, hint, file_hint):
    # Flags 2 (the note link stands in the record), kind 2 (note link),
    # target 1, the anchor, hint and file-hint lengths, ten reserved bytes.
    tail = hint.encode("ascii") + file_hint.encode("ascii") + link
    fixed = struct.pack("<HHIHHHHH10x", 0xFFF6, 28 + len(tail), 2, 2, 1, 0, len(hint), len(file_hint))
    return fixed + tail


def hotspot_begin(kind, flags):
    return struct.pack("<HHHIH", 0xFFAD, 12, kind, flags, 0)


def hotspot_end():
    return struct.pack("<BB", 0xAE, 2)


def records(*items):
    out = b""
    for item in items:
        out += item + (b"\0" if len(item) % 2 else b"")
    return out


def main():
    document = note_link(REPLICA, VIEW, NOTE)
    body = records(
        paragraph(), text("The figures are in the report: "),
        link_export(document, "Quarterly report", "CN=Hub/O=Acme"),
        paragraph(), text("The archive database: "),
        begin(0xFF91), link_index(0), end(0xFF91),
        paragraph(), text("Or open "),
        begin(0xFFAD), hotspot_begin(11, 0), link_data(document, "CN=Hub/O=Acme", "figures.nsf"),
        text("the budget"), hotspot_end(), end(0xFFAD),
        text(" directly."))
    links = struct.pack("<H", 1) + note_link(DATABASE_ONLY)
    with open(sys.argv[1], "wb") as f:
        f.write(body)
    with open(sys.argv[2], "wb") as f:
        f.write(links)
    with open(sys.argv[3], "w") as f:
        for kind, ids, server, comment in ((3, REPLICA + VIEW + NOTE, "Hub", "Quarterly report"),
                                           (1, DATABASE_ONLY + (0,) * 8, "", ""),
                                           (3, REPLICA + VIEW + NOTE, "Hub", "figures.nsf")):
            f.write("%d\t%s\t%s\t%s\n" % (kind, " ".join(str(w) for w in ids), server, comment))


main()
