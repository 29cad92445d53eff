#!/usr/bin/env python3
"""Outside checks of a rendering.

readback RENDERING HEXTEXT: reads RENDERING (a file) with html.parser; start
        and end tags must nest, and the text it decodes must equal HEXTEXT
        (LMBCS, in hexadecimal) decoded with uconv -f LMBCS-1.
xhtml RENDERING: the rendering as the body of an XHTML document must be
        well-formed and use only declared entities under xmllint --noout
        --nonet --loaddtd; any message fails.
Prints "ok" or what is wrong; the exit status says the same.
"""
import html.entities
import html.parser
import os
import subprocess
import sys
import tempfile

VOID = {"br", "hr", "basefont", "img", "meta", "link", "input", "area", "col", "param", "base"}


class Reader(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []
        self.text = []
        self.errors = []

    def handle_starttag(self, tag, attrs):
        if tag not in VOID:
            self.stack.append(tag)

    def handle_startendtag(self, tag, attrs):
        pass

    def handle_endtag(self, tag):
        if not self.stack or self.stack[-1] != tag:
            self.errors.append("</%s> closes %s" % (tag, self.stack[-1] if self.stack else "nothing"))
        else:
            self.stack.pop()

    def handle_data(self, data):
        self.text.append(data)


def readback(path, hextext):
    with open(path, "rb") as f:
        rendering = f.read().decode("latin-1")
    reader = Reader()
    reader.feed(rendering)
    reader.close()
    if reader.errors:
        return "; ".join(reader.errors)
    if reader.stack:
        return "left open: " + " ".join(reader.stack)
    raw = bytes.fromhex(hextext)
    if raw:
        done = subprocess.run(["uconv", "-f", "LMBCS-1", "-t", "UTF-8"], input=raw, capture_output=True)
        if done.returncode != 0:
            return "uconv failed: " + done.stderr.decode()
        expected = done.stdout.decode("utf-8")
    else:
        expected = ""
    decoded = "".join(reader.text).replace("\xa0", " ")
    if decoded != expected:
        return "text differs: %r != %r" % (decoded, expected)
    return "ok"


def xhtml(path):
    with open(path, "rb") as f:
        body = f.read()
    predefined = {"amp", "lt", "gt", "quot", "apos"}
    names = sorted(i for i in html.entities.name2codepoint.items() if i[0] not in predefined)
    subset = "".join('<!ENTITY %s "&#%d;">\n' % (n, c) for n, c in names)
    head = ('<?xml version="1.0" encoding="ISO-8859-1"?>\n<!DOCTYPE html [\n' + subset +
            ']>\n<html xmlns="http://www.w3.org/1999/xhtml"><head><title>t</title></head><body><div>')
    with tempfile.NamedTemporaryFile(suffix=".xhtml", delete=False) as f:
        f.write(head.encode("latin-1") + body + b"</div></body></html>\n")
        name = f.name
    try:
        done = subprocess.run(["xmllint", "--noout", "--nonet", "--loaddtd", name], capture_output=True)
    finally:
        os.unlink(name)
    message = (done.stdout + done.stderr).decode("latin-1").strip()
    if done.returncode != 0 or message:
        return "xmllint: " + (message or "exit %d" % done.returncode)
    return "ok"


def main():
    if sys.argv[1] == "readback":
        result = readback(sys.argv[2], sys.argv[3])
    else:
        result = xhtml(sys.argv[2])
    print(result)
    return 0 if result == "ok" else 1


if __name__ == "__main__":
    sys.exit(main())
