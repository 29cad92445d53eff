#!/usr/bin/env python3
"""The row order a table row sort should give, by Python's stable sorted.

Argument: a JSON object with "rows" (lists of cell texts), "column" (1 the
first), "numeric", "reverse", "keep" (title rows keep their places),
"title" (number of title rows) and "secondary" (lists of column, numeric,
reverse for keys 1 to 5). Prints the original indexes of the rows in their
sorted order.
"""
import json
import re
import sys


def atof(text):
    # C's atof: the longest leading decimal number, 0 when there is none.
    match = re.match(r"\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?", text)
    return float(match.group(0)) if match else 0.0


def text_key(text):
    # Letters compare without case; a prefix sorts first.
    return text.upper()


def sort_once(order, rows, column, numeric, reverse, pinned):
    head = [i for i in order if i in pinned]
    rest = [i for i in order if i not in pinned]

    def key(i):
        cells = rows[i]
        value = cells[column - 1] if 0 < column <= len(cells) else ""
        return atof(value) if numeric else text_key(value)

    return head + sorted(rest, key=key, reverse=bool(reverse))


def main():
    spec = json.loads(sys.argv[1])
    rows = spec["rows"]
    pinned = set()
    # A title row count of 0 also clears the keep flag.
    if spec.get("keep") and spec.get("title", 1) != 0:
        title = spec.get("title", 1)
        pinned = {i for i in range(len(rows)) if i == 0 or i < title}
    order = list(range(len(rows)))
    secondary = spec.get("secondary", [])
    # The least significant key first: 5 down to 1.
    for column, numeric, reverse in reversed(secondary):
        order = sort_once(order, rows, column, numeric, reverse, pinned)
    order = sort_once(order, rows, spec["column"], spec["numeric"], spec["reverse"], pinned)
    print(" ".join(str(i) for i in order))


if __name__ == "__main__":
    main()
