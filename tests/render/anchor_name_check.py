#!/usr/bin/env python3
"""Reads the named anchors of a rendered document back with html.parser.

Usage: anchor_name_check.py RENDERING HEXNAME

Start and end tags must nest, and one <a> must carry a name attribute equal
to HEXNAME (LMBCS, in hexadecimal) decoded with uconv -f LMBCS-1. Prints
"ok" or what is wrong; the exit status says the same."""
import html.parser
import subprocess
import sys

VOID = {"br", "hr", "basefont", "img", "meta", "link", "input", "area", "col", "param", "base"}


class Reader(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []
        self.names = []
        self.errors = []

    def handle_starttag(self, tag, attrs):
        if tag == "a":
            self.names.extend(value for key, value in attrs if key == "name")
        if tag not in VOID:
            self.stack.append(tag)

    def handle_startendtag(self, tag, attrs):
        if tag == "a":
            self.names.extend(value for key, value in attrs if key == "name")

    def handle_endtag(self, tag):
        if not self.stack or self.stack[-1] != tag:
            self.errors.append("</%s> closes %s" % (tag, self.stack[-1] if self.stack else "nothing"))
        else:
            self.stack.pop()


def main():
    with open(sys.argv[1], "rb") as f:
        rendering = f.read().decode("utf-8")
    reader = Reader()
    reader.feed(rendering)
    reader.close()
    done = subprocess.run(["uconv", "-f", "LMBCS-1", "-t", "UTF-8"], input=bytes.fromhex(sys.argv[2]),
                          capture_output=True)
    if done.returncode != 0:
        result = "uconv failed: " + done.stderr.decode()
    elif reader.errors:
        result = "; ".join(reader.errors)
    elif reader.stack:
        result = "left open: " + " ".join(reader.stack)
    elif done.stdout.decode("utf-8") not in reader.names:
        result = "no anchor named %r among %r" % (done.stdout.decode("utf-8"), reader.names)
    else:
        result = "ok"
    print(result)
    return 0 if result == "ok" else 1


if __name__ == "__main__":
    sys.exit(main())
