#!/usr/bin/env python3
"""Marks every td and th of an HTML page so its text can be told apart, and
places each cell by the HTML table model of table_placement_model.py.

Usage: table_cell_markers.py PAGE MARKED

Writes PAGE to MARKED with the text QZX<n>XZQ inserted right after the start
tag of the n-th cell (n from 0), bytes otherwise as they were (the page is
read and written as Latin-1, so any encoding passes through). Prints, for
each cell:
    N DEPTH ROW COLUMN ROWSPAN COLSPAN
DEPTH the number of tables the cell is inside (1 for an outermost one)."""

import os
import sys
from html.parser import HTMLParser

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from table_placement_model import Table  # noqa: E402


class Marker(HTMLParser):
    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.line_starts = [0]
        for at, ch in enumerate(text):
            if ch == "\n":
                self.line_starts.append(at + 1)
        self.tables = []
        self.inserts = []
        self.lines = []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "table":
            self.tables.append(Table(None))
            return
        if not self.tables:
            return
        table = self.tables[-1]
        if tag == "tr":
            table.start_row()
        elif tag in ("td", "th"):
            placed = table.place(attrs)
            line, offset = self.getpos()
            end = self.line_starts[line - 1] + offset + len(self.get_starttag_text())
            number = len(self.lines)
            self.inserts.append((end, "QZX%dXZQ" % number))
            self.lines.append("%d %d %d %d %d %d" % ((number, len(self.tables)) + placed))

    def handle_endtag(self, tag):
        if tag == "table" and self.tables:
            self.tables.pop()


def mark_page(source, marked, kind=Marker):
    """Writes the page source with its cells marked to marked; the marker."""
    with open(source, encoding="latin-1", newline="") as page:
        text = page.read()
    marker = kind(text)
    marker.feed(text)
    marker.close()
    pieces = []
    last = 0
    for at, mark in marker.inserts:
        pieces.append(text[last:at])
        pieces.append(mark)
        last = at
    pieces.append(text[last:])
    with open(marked, "w", encoding="latin-1", newline="") as out:
        out.write("".join(pieces))
    return marker


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    marker = mark_page(sys.argv[1], sys.argv[2])
    print("\n".join(marker.lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
