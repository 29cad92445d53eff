#!/usr/bin/env python3
"""Compares the tables of two renderings of an item, read with Python's
html.parser: the first rendering, and the rendering of the item imported
back from it.

Usage: table_round_trip_check.py FIRST SECOND
       table_round_trip_check.py --cells FIRST MARKED

Each table (in document order of its start tag, nested ones after the
table holding them) is read as its written rows; each cell as its own text
(blanks folded, the text of tables inside it left out), its rowspan, its
colspan, its background colour (bgcolor, else the style's
background-color, lower case) and the ordinals of the tables inside it.
Rows without cells are left out. Prints one line per difference and exits
1 when there is any.

With --cells, marks the cells of FIRST as table_cell_markers.py does
(writing MARKED) and prints, for each cell:
    N DEPTH ROW COLUMN ROWSPAN COLSPAN KIND
where KIND is "td", or for a th the value its scope gives a header cell: 3
when the scope holds both "row" and "col", 2 when it holds "row" only, else 1
(compared without regard to case)."""

import os
import re
import sys
from html.parser import HTMLParser

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from table_cell_markers import Marker, mark_page  # noqa: E402

VOID = {"br", "img", "hr", "meta", "link", "input", "col", "area", "base", "param"}


class Reader(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tables = []
        self.stack = []  # open tables: (index, current row, current cell)

    def handle_starttag(self, tag, attrs):
        a = {k: (v or "") for k, v in attrs}
        if tag == "table":
            index = len(self.tables)
            self.tables.append([])
            if self.stack and self.stack[-1][2] is not None:
                self.stack[-1][2]["nested"].append(index)
            self.stack.append([index, None, None])
        elif not self.stack:
            return
        elif tag == "tr":
            row = []
            self.tables[self.stack[-1][0]].append(row)
            self.stack[-1][1] = row
            self.stack[-1][2] = None
        elif tag in ("td", "th"):
            if self.stack[-1][1] is None:
                row = []
                self.tables[self.stack[-1][0]].append(row)
                self.stack[-1][1] = row
            colour = a.get("bgcolor", "")
            m = re.search(r"background-color\s*:\s*([^;]+)", a.get("style", ""), re.I)
            if not colour and m:
                colour = m.group(1)
            cell = {
                "text": "",
                "rowspan": int(a.get("rowspan") or 1),
                "colspan": int(a.get("colspan") or 1),
                "colour": colour.strip().lower(),
                "nested": [],
            }
            self.stack[-1][1].append(cell)
            self.stack[-1][2] = cell

    def handle_endtag(self, tag):
        if tag == "table" and self.stack:
            self.stack.pop()
        elif tag in ("td", "th") and self.stack:
            self.stack[-1][2] = None

    def handle_data(self, data):
        if self.stack and self.stack[-1][2] is not None:
            self.stack[-1][2]["text"] += data


def read(path):
    reader = Reader()
    with open(path, encoding="utf-8", errors="replace") as f:
        reader.feed(f.read())
    reader.close()
    tables = []
    for rows in reader.tables:
        kept = []
        for row in rows:
            if not row:
                continue
            kept.append([(" ".join(c["text"].replace("\xa0", " ").split()), c["rowspan"], c["colspan"],
                          c["colour"], tuple(c["nested"])) for c in row])
        tables.append(kept)
    return tables


class KindMarker(Marker):
    """The cell markers, with each marked cell's kind beside its line."""

    def __init__(self, text):
        super().__init__(text)
        self.kinds = []

    def handle_starttag(self, tag, attrs):
        marked = len(self.lines)
        super().handle_starttag(tag, attrs)
        if len(self.lines) == marked:
            return
        if tag == "td":
            self.kinds.append("td")
            return
        scope = (dict(attrs).get("scope") or "").lower()
        self.kinds.append("3" if "row" in scope and "col" in scope else "2" if "row" in scope else "1")


def cells(first, marked):
    marker = mark_page(first, marked, KindMarker)
    for line, kind in zip(marker.lines, marker.kinds):
        print(line, kind)
    return 0


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--cells":
        return cells(sys.argv[2], sys.argv[3])
    first, second = read(sys.argv[1]), read(sys.argv[2])
    faults = []
    if len(first) != len(second):
        faults.append("tables: %d, then %d" % (len(first), len(second)))
    for t, (a, b) in enumerate(zip(first, second)):
        if len(a) != len(b):
            faults.append("table %d: %d rows, then %d" % (t, len(a), len(b)))
        for r, (ra, rb) in enumerate(zip(a, b)):
            if ra != rb:
                faults.append("table %d row %d: %r, then %r" % (t, r, ra, rb))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
