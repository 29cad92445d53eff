#!/usr/bin/env python3
"""Seeds of fuzz/mime_part_items: an option byte (bits 0-1 the number of
values - 1, bit 2 each value starts with its type word), then each value as
a 16-bit little-endian length and the bytes, written by mime_check.py from
the MIME part record's layout.

usage: make_mime_part_item_seeds.py DIR"""
import base64
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mime_check  # noqa: E402

OID = b"0123456789ABCDEF0123456789ABCDEF"
GIF = bytes.fromhex("4749463839610100010080000000ff000000000021f90401000000002c00000000010001000002024401003b")
RELATED = b"=_related " + OID + b"_="
ALTERNATIVE = b"=_alternative " + OID + b"_="
MIXED = b"=_mixed " + OID + b"_="


def value(flags, part_type, boundary=b"", headers=b"", body=b"", **damage):
    # The seed holds the value without its type word; the target stores it as type 25.
    return mime_check.part_value(flags, part_type, boundary, headers, body, **damage)[2:]


def seed(values, typed=False):
    out = bytes([(len(values) - 1) | (4 if typed else 0)])
    for v in values:
        out += struct.pack("<H", len(v)) + v
    return out


def main():
    directory = sys.argv[1]
    os.makedirs(directory, exist_ok=True)
    html = b"\r\n<p>Caf&eacute; <img src=\"cid:_1_x\"></p>\r\n"
    gif_headers = b"Content-Type: image/gif\r\nContent-ID: <_1_x>\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    attachment_headers = (b"Content-Type: application/octet-stream; name=\"b.bin\"\r\n"
                          b"Content-Disposition: attachment; filename=\"b.bin\"\r\n"
                          b"Content-Transfer-Encoding: binary\r\n\r\n")
    seeds = {
        "gif_message_levels": seed([
            value(2, 1, b"", b"Content-Type: multipart/related; boundary=\"" + RELATED + b"\"\r\n\r\n",
                  b"This is a multipart message in MIME format.\r\n"),
            value(3, 1, b"--" + RELATED + b"\r\n",
                  b"Content-Type: multipart/alternative; boundary=\"" + ALTERNATIVE + b"\"\r\n\r\n", b"\r\n"),
            value(3, 2, b"--" + ALTERNATIVE + b"\r\n", b"Content-Type: text/html\r\n\r\n", html),
            value(1, 3, b"--" + ALTERNATIVE + b"--\r\n")]),
        "gif_message_image": seed([
            value(3, 2, b"--" + RELATED + b"\r\n", gif_headers,
                  base64.encodebytes(GIF).replace(b"\n", b"\r\n")),
            value(1, 3, b"--" + RELATED + b"--\r\n")]),
        "zero_boundary": seed([value(2, 2, b"", b"Content-Type: text/html\r\n\r\n", html)]),
        "epilog": seed([value(1, 3, b"--" + MIXED + b"--\r\n")]),
        "flag4_parts": seed([
            value(7, 2, b"--" + MIXED + b"\r\n", gif_headers, b"a.gif"),
            value(15, 2, b"--" + MIXED + b"\r\n", attachment_headers, b"b.bin"),
            value(1, 3, b"--" + MIXED + b"--\r\n")]),
        "missing_attachment": seed([value(7, 2, b"--x\r\n", gif_headers, b"none.gif")]),
        "byte_count_past_value": seed([value(3, 2, b"--x\r\n", b"H: 1\r\n\r\n", b"body", byte_count=200)]),
        "areas_past_byte_count": seed([value(3, 2, b"--x\r\n", b"H: 1\r\n\r\n", b"body",
                                             boundary_length=10, headers_length=10)]),
        "shorter_than_record": seed([value(3, 2)[:12]]),
        "typed_values": seed([mime_check.part_value(2, 2, b"", b"H: 1\r\n\r\n", b"x"),
                              struct.pack("<H", 1280) + b"plain text"], typed=True),
    }
    for name, data in seeds.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)
    print("made %d" % len(seeds))


if __name__ == "__main__":
    main()
