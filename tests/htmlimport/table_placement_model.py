#!/usr/bin/env python3
"""Places the cells of every table of an HTML file by the HTML table model,
read with Python's html.parser: rows by tr (row groups in document order),
each cell at the first column of its row, from the end of the cell before
it, that no cell of an earlier row covers through its rowspan and colspan.

Usage: table_placement_model.py FILE

Prints, for each cell that has an id attribute:
    cell ID ROW COLUMN ROWSPAN COLSPAN
and for each table that has one:
    table ID ROWS COLUMNS
(ROWS the tr elements, COLUMNS the widest row's slots). Spans below 1
count 1; colspan is at most 1000, rowspan at most 65534."""

import sys
from html.parser import HTMLParser


def span(value, limit):
    try:
        number = int((value or "").strip())
    except ValueError:
        digits = ""
        for ch in (value or "").strip():
            if not ch.isdigit():
                break
            digits += ch
        number = int(digits) if digits else 1
    return max(1, min(number, limit))


class Table:
    def __init__(self, ident):
        self.ident = ident
        self.row = -1
        self.column = 0
        self.covered = set()
        self.width = 0

    def start_row(self):
        self.row += 1
        self.column = 0

    def place(self, attrs):
        """Places the next cell of the row: returns its row, column, rowspan
        and colspan, with the slots its spans reach below marked covered
        (at most 300 rows and 100 columns of them) and the column past it."""
        if self.row < 0:
            self.row = 0
        while (self.row, self.column) in self.covered:
            self.column += 1
        rowspan = span(attrs.get("rowspan"), 65534)
        colspan = span(attrs.get("colspan"), 1000)
        for r in range(self.row + 1, self.row + min(rowspan, 300)):
            for c in range(self.column, self.column + min(colspan, 100)):
                self.covered.add((r, c))
        column = self.column
        self.column += colspan
        self.width = max(self.width, self.column)
        return self.row, column, rowspan, colspan


class Model(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tables = []
        self.lines = []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "table":
            self.tables.append(Table(attrs.get("id")))
            return
        if not self.tables:
            return
        table = self.tables[-1]
        if tag == "tr":
            table.start_row()
        elif tag in ("td", "th"):
            placed = table.place(attrs)
            if attrs.get("id"):
                self.lines.append("cell %s %d %d %d %d" % ((attrs["id"],) + placed))

    def handle_endtag(self, tag):
        if tag == "table" and self.tables:
            table = self.tables.pop()
            if table.ident:
                self.lines.append("table %s %d %d" % (table.ident, table.row + 1, table.width))


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    model = Model()
    with open(sys.argv[1], encoding="utf-8") as page:
        model.feed(page.read())
    model.close()
    print("\n".join(model.lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
