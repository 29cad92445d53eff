#!/usr/bin/env python3
"""What Python's email package reads of a message, for the MIME import's tests.

split MESSAGE OUTDIR
    Parses MESSAGE with email.policy.strict (any defect the parser finds is
    an error) and writes into OUTDIR:
      part-NN.value   one part item value per part, type word first, in
                      message order (mime_check.py's 639 writer): the top
                      headers (with the body before the first boundary) as
                      a prolog part, or as the one body part of a message
                      that is not multipart; each leaf as a body part with
                      its boundary line, headers and body; the closing
                      boundary as an epilog part
      text.txt        the text (UTF-8) html.parser reads from the first
                      text/html leaf, or without one the first text/plain
                      leaf's text; runs of blanks and line ends made one
                      blank, ends trimmed
    The text parts' bodies are decoded by the transfer encoding their
    header parses to, and by their charset strictly. Prints
    "html" or "plain" (which part text.txt holds) or "none", or a "FAIL:"
    line (exit status 1).
"""
import base64
import email
import email.policy
import os
import quopri
import re
import sys

import mime_check


def split(raw):
    """Part areas in message order: (flags, type, boundary, headers, body)."""
    parts = []

    def walk(data, boundary_area, root):
        end = data.find(b"\r\n\r\n")
        headers, body = (data[:end + 4], data[end + 4:]) if end >= 0 else (data, b"")
        match = re.search(rb'boundary="?([^";\r\n]+)"?', headers, re.I)
        flags = 2 | (1 if boundary_area else 0)
        if not (match and re.search(rb"multipart/", headers, re.I)):
            parts.append((flags, 2, boundary_area, headers, body))
            return
        mark = b"--" + match.group(1)
        pieces = body.split(mark)
        parts.append((flags, 1 if root else 2, boundary_area, headers, pieces[0]))
        for piece in pieces[1:]:
            if piece.startswith(b"--"):
                parts.append((1, 3, mark + b"--", b"", piece[2:]))
                break
            walk(piece[2:] if piece.startswith(b"\r\n") else piece, mark + b"\r\n", False)

    walk(raw, b"", True)
    return parts


def collapsed(text):
    return re.sub(r"[ \t\r\n]+", " ", text).strip()


def part_text(part):
    """The body decoded by the transfer encoding the header parses to (the
    package's own decoding compares the header's unparsed text, missing a
    folded or commented value), then by its charset."""
    header = part["Content-Transfer-Encoding"]
    encoding = header.cte if header is not None else "7bit"
    data = part.get_payload(decode=False).encode("ascii", "surrogateescape")
    if encoding == "quoted-printable":
        data = quopri.decodestring(data)
    elif encoding == "base64":
        data = base64.b64decode(data)
    return data.decode(part.get_content_charset("us-ascii"), "strict")


def command_split(path, outdir):
    raw = mime_check.read_file(path)
    try:
        message = email.message_from_bytes(raw, policy=email.policy.strict)
        leaves = [part for part in message.walk() if not part.is_multipart()]
        for part in message.walk():
            if part.defects:
                raise ValueError("%s: %r" % (part.get_content_type(), part.defects))
        htmls = [part for part in leaves if part.get_content_type() == "text/html"]
        plains = [part for part in leaves if part.get_content_type() == "text/plain"]
        kind, text = "none", None
        if htmls:
            reader = mime_check.HtmlText()
            reader.feed(part_text(htmls[0]))
            reader.close()
            kind, text = "html", "".join(reader.text)
        elif plains:
            kind, text = "plain", part_text(plains[0])
    except Exception as e:  # the strict policy raises on any defect
        print("FAIL: %s: %s" % (type(e).__name__, e))
        return 1
    for number, (flags, part_type, boundary, headers, body) in enumerate(split(raw)):
        with open(os.path.join(outdir, "part-%02d.value" % number), "wb") as f:
            f.write(mime_check.part_value(flags, part_type, boundary, headers, body))
    if text is not None:
        with open(os.path.join(outdir, "text.txt"), "wb") as f:
            f.write(collapsed(text).encode("utf-8"))
    print(kind)
    return 0


def main():
    if len(sys.argv) != 4 or sys.argv[1] != "split":
        sys.stderr.write(__doc__)
        return 2
    return command_split(sys.argv[2], sys.argv[3])


if __name__ == "__main__":
    sys.exit(main())
