#!/usr/bin/env python3
"""Reads a rendering of hostile URL hotspots with html.parser.

hotspot_href_check.py RENDERING EXPECTED: EXPECTED holds one URL a line
(UTF-8). Every anchor must carry exactly one attribute, href, anchors must
not nest, and the n-th href unescaped (by the parser) and unquoted must give
the n-th URL with its backslashes as "/". Prints "ok" or what is wrong.
"""
import html.parser
import sys
import urllib.parse


class Anchors(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=False)
        self.hrefs = []
        self.errors = []
        self.depth = 0

    def handle_starttag(self, tag, attrs):
        if tag != "a":
            return
        if self.depth:
            self.errors.append("an anchor inside an anchor")
        self.depth += 1
        names = [name for name, _ in attrs]
        if names != ["href"]:
            self.errors.append("attributes %r" % names)
        self.hrefs.extend(value for name, value in attrs if name == "href")

    def handle_endtag(self, tag):
        if tag == "a":
            self.depth -= 1


def main():
    with open(sys.argv[1], "rb") as f:
        rendering = f.read().decode("latin-1")
    with open(sys.argv[2], encoding="utf-8") as f:
        expected = [line.rstrip("\n") for line in f]
    parser = Anchors()
    # html.parser hands attribute values over unescaped: that is the
    # html.unescape step.
    parser.feed(rendering)
    parser.close()
    errors = list(parser.errors)
    if len(parser.hrefs) != len(expected):
        errors.append("%d hrefs for %d URLs" % (len(parser.hrefs), len(expected)))
    for href, url in zip(parser.hrefs, expected):
        got = urllib.parse.unquote(href, encoding="utf-8")
        if got != url.replace("\\", "/"):
            errors.append("%r gives %r, not %r" % (href, got, url))
    print("; ".join(errors) if errors else "ok")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
