#!/usr/bin/env python3
"""Rebuilds the grid of every table in a rendered document with Python's
html.parser and checks it.

Usage: table_grid_check.py FILE [COLUMNS ROWS]

- every written row has as many slots as the table's widest row (as many
  as COLUMNS for the first table when given), and no row is empty;
- the first table has ROWS written rows when given;
- a cell whose text is "r<row>c<column>" lands in the top-left slot of its
  span at that column, its rows in ascending order;
- every headers value names an id of the same table;
- AutoTag ids follow their patterns, and a cell's id names its own slot's
  column.
Prints one line per fault and exits 1 when there is any."""

import re
import sys
from html.parser import HTMLParser

CELL_TEXT = re.compile(r"r(\d+)c(\d+)")
TABLE_ID = re.compile(r"^(n\d+)?tbl\d+$")
ROW_ID = re.compile(r"^(n\d+)?tbl\d+_r\d+$")
CELL_ID = re.compile(r"^(n\d+)?tbl\d+_r\d+_c(\d+)$")


class Table:
    def __init__(self, attrs):
        self.attrs = attrs
        self.rows = []  # each: list of cells
        self.ids = set()
        self.headers = []


class Cell:
    def __init__(self, attrs):
        self.attrs = attrs
        self.text = ""
        self.colspan = int(attrs.get("colspan") or 1)
        self.rowspan = int(attrs.get("rowspan") or 1)


class Parser(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []  # open tables
        self.cells = []  # open cells, innermost last (one per table level)
        self.tables = []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "table":
            table = Table(attrs)
            self.tables.append(table)
            self.stack.append(table)
            self.cells.append(None)
            if "id" in attrs:
                table.ids.add(attrs["id"])
        elif not self.stack:
            return
        elif tag == "tr":
            self.stack[-1].rows.append([])
            if "id" in attrs:
                self.stack[-1].ids.add(attrs["id"])
        elif tag in ("td", "th"):
            table = self.stack[-1]
            if not table.rows:
                table.rows.append([])
            cell = Cell(attrs)
            table.rows[-1].append(cell)
            self.cells[-1] = cell
            if "id" in attrs:
                table.ids.add(attrs["id"])
            if "headers" in attrs:
                table.headers.append(attrs["headers"])

    def handle_endtag(self, tag):
        if tag == "table" and self.stack:
            self.stack.pop()
            self.cells.pop()
        elif tag in ("td", "th") and self.cells:
            self.cells[-1] = None

    def handle_data(self, data):
        if self.cells and self.cells[-1] is not None:
            self.cells[-1].text += data


def check(path, columns=None, rows=None):
    text = open(path, encoding="utf-8", errors="replace").read()
    parser = Parser()
    parser.feed(text)
    parser.close()
    faults = []
    for number, table in enumerate(parser.tables, 1):
        name = "table %d" % number
        if "id" in table.attrs and not TABLE_ID.match(table.attrs["id"]) and "tbl" in table.attrs["id"]:
            faults.append("%s: table id %r" % (name, table.attrs["id"]))
        covered = {}  # (row, column) -> True
        widths = []
        last_text_row = {}
        for r, row in enumerate(table.rows):
            if not row:
                faults.append("%s: row %d is empty" % (name, r + 1))
            c = 0
            for cell in row:
                while covered.get((r, c)):
                    c += 1
                for dr in range(cell.rowspan):
                    for dc in range(cell.colspan):
                        covered[(r + dr, c + dc)] = True
                match = CELL_TEXT.search(cell.text)
                if match:
                    text_row, text_column = int(match.group(1)), int(match.group(2))
                    if text_column != c:
                        faults.append("%s: %s stands in column %d" % (name, match.group(0), c))
                    if text_column in last_text_row and last_text_row[text_column] >= text_row:
                        faults.append("%s: %s out of row order" % (name, match.group(0)))
                    last_text_row[text_column] = text_row
                cell_id = cell.attrs.get("id", "")
                m = CELL_ID.match(cell_id)
                if m and int(m.group(2)) != c + 1:
                    faults.append("%s: id %s in column %d" % (name, cell_id, c + 1))
                elif "tbl" in cell_id and not m:
                    faults.append("%s: cell id %r" % (name, cell_id))
                c += cell.colspan
            width = 0
            while covered.get((r, width)) or width < c:
                width += 1
            widths.append(width)
        if widths and len(set(widths)) != 1:
            faults.append("%s: rows of %s slots" % (name, widths))
        if number == 1 and columns is not None and widths and widths[0] != columns:
            faults.append("%s: %d slots, expected %d" % (name, widths[0], columns))
        if number == 1 and rows is not None and len(table.rows) != rows:
            faults.append("%s: %d rows, expected %d" % (name, len(table.rows), rows))
        for value in table.headers:
            for header in value.split():
                if header not in table.ids:
                    faults.append("%s: headers names %r, not an id of the table" % (name, header))
    return faults


def main():
    if len(sys.argv) not in (2, 4):
        print(__doc__)
        return 2
    columns = int(sys.argv[2]) if len(sys.argv) == 4 else None
    rows = int(sys.argv[3]) if len(sys.argv) == 4 else None
    faults = check(sys.argv[1], columns, rows)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
