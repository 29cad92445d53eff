#!/usr/bin/env python3
"""Reads a rendering back as a browser's parser would.

link_render_check.py FILE: FILE is parsed with html.parser. For every href
and src one line "href VALUE -> SCHEME|NETLOC|PATH|QUERY|FRAGMENT" (VALUE as
the parser decodes it, the parts from urllib.parse.urlsplit); for every div
whose style positions it, "div ID: TEXT" with the text that lies inside it
in the parser's tree. Unbalanced end tags print "error ...".
"""
import html.parser
import sys
import urllib.parse

VOID = {"br", "hr", "basefont", "img", "meta", "link", "input", "area", "col", "param", "base"}


class Reader(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []  # [tag, positioned div id or None, text pieces]
        self.lines = []

    def handle_starttag(self, tag, attrs):
        for name, value in attrs:
            if name in ("href", "src") and value is not None:
                parts = urllib.parse.urlsplit(value)
                self.lines.append("%s %s -> %s" % (name, value, "|".join(parts)))
        if tag in VOID:
            return
        style = dict(attrs).get("style") or ""
        positioned = tag == "div" and "position" in style
        self.stack.append([tag, (dict(attrs).get("id") or "-") if positioned else None, []])

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if tag not in VOID and self.stack:
            self.handle_endtag(tag)

    def handle_data(self, data):
        for entry in self.stack:
            if entry[1] is not None:
                entry[2].append(data)

    def handle_endtag(self, tag):
        if tag in VOID:
            return
        if not self.stack or self.stack[-1][0] != tag:
            self.lines.append("error </%s> closes %s" % (tag, self.stack[-1][0] if self.stack else "nothing"))
            return
        entry = self.stack.pop()
        if entry[1] is not None:
            self.lines.append("div %s: %s" % (entry[1], "".join(entry[2]).strip()))


def main():
    with open(sys.argv[1], encoding="latin-1") as f:
        text = f.read()
    reader = Reader()
    reader.feed(text)
    reader.close()
    for entry in reader.stack:
        reader.lines.append("error <%s> left open" % entry[0])
    print("\n".join(reader.lines))


if __name__ == "__main__":
    main()
