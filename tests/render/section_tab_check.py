#!/usr/bin/env python3
"""Reads a rendering with Python's html.parser and checks the markup of
collapsible sections and tabbed and accordion tables:

- every section's sctnNc and sctnNe blocks are there, each calling
  expandCollapseSection(N,'e') or (N,'c') from a link inside its heading;
- every text given after --body lies inside an sctnNe block;
- every tab link tTlinkN calls switchTab(count, T, N), jumps to #ttblT and
  has its row division ttblTrowN;
- every text given after --outside lies outside every accordion division;
- divisions are balanced;
- with --mail, a mail-form bar has the collapse icon's src and alt in a cell
  of its own; with --tabs, a tab header row has the tab icon's src and alt.

Prints "ok" or one line per fault."""
import re
import sys
from html.parser import HTMLParser


class Reader(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []  # (tag, id)
        self.faults = []
        self.sections = {}  # number -> set of 'c'/'e' with their calls
        self.links = []  # (table, n, onclick, href)
        self.rows = set()
        self.texts = []  # (text, ids of enclosing divs)
        self.opened = 0
        self.closed = 0
        self.icons = []  # (src, alt)

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "div":
            self.opened += 1
            ident = a.get("id") or ""
            m = re.fullmatch(r"ttbl(\d+)row(\d+)", ident)
            if m:
                self.rows.add((int(m.group(1)), int(m.group(2))))
        if tag == "a":
            onclick = a.get("onclick") or ""
            m = re.fullmatch(r"expandCollapseSection\((\d+),'([ce])'\)", onclick)
            if m:
                block = [i for t, i in self.stack if t == "div" and re.fullmatch(r"sctn\d+[ce]", i or "")]
                inside_heading = any(t == "h3" for t, _ in self.stack)
                want = "sctn%s%s" % (m.group(1), "c" if m.group(2) == "e" else "e")
                if not block or block[-1] != want or not inside_heading:
                    self.faults.append("call %s outside %s's heading" % (onclick, want))
                self.sections.setdefault(int(m.group(1)), set()).add(m.group(2))
            m = re.fullmatch(r"t(\d+)link(\d+)", a.get("id") or "")
            if m:
                self.links.append((int(m.group(1)), int(m.group(2)), onclick, a.get("href")))
        if tag == "img":
            parent = self.stack[-1][0] if self.stack else ""
            self.icons.append((a.get("src"), a.get("alt"), parent))
        if tag not in ("img", "br", "hr", "meta", "link", "input"):
            self.stack.append((tag, a.get("id")))

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if tag not in ("img", "br", "hr", "meta", "link", "input"):
            self.handle_endtag(tag)

    def handle_endtag(self, tag):
        if tag == "div":
            self.closed += 1
        for i in range(len(self.stack) - 1, -1, -1):
            if self.stack[i][0] == tag:
                del self.stack[i:]
                return

    def handle_data(self, data):
        if data.strip():
            self.texts.append((data, [i for t, i in self.stack if t == "div" and i]))


def main():
    args = sys.argv[2:]
    bodies, outside, mail, tabs = [], [], False, False
    mode = None
    for arg in args:
        if arg in ("--body", "--outside"):
            mode = arg
        elif arg == "--mail":
            mail = True
        elif arg == "--tabs":
            tabs = True
        elif mode == "--body":
            bodies.append(arg)
        elif mode == "--outside":
            outside.append(arg)
    reader = Reader()
    with open(sys.argv[1], encoding="utf-8", errors="replace") as f:
        reader.feed(f.read())
    reader.close()
    faults = reader.faults
    for number, blocks in reader.sections.items():
        if blocks != {"c", "e"}:
            faults.append("section %d has only %s" % (number, sorted(blocks)))
    for text in bodies:
        found = [ids for data, ids in reader.texts if text in data]
        if not found or not all(any(re.fullmatch(r"sctn\d+e", i) for i in ids) for ids in found):
            faults.append("body %r outside its section" % text)
    for text in outside:
        found = [ids for data, ids in reader.texts if text in data]
        if not found or any(any(i.startswith("accordionTblDiv") for i in ids) for ids in found):
            faults.append("text %r inside an accordion" % text)
    counts = {}
    for table, _, _, _ in reader.links:
        counts[table] = counts.get(table, 0) + 1
    for table, n, onclick, href in reader.links:
        if onclick != "switchTab(%d, %d, %d)" % (counts[table], table, n) or href != "#ttbl%d" % table:
            faults.append("tab t%dlink%d calls %r, jumps to %r" % (table, n, onclick, href))
        if (table, n) not in reader.rows:
            faults.append("tab t%dlink%d has no row division" % (table, n))
    if reader.opened != reader.closed:
        faults.append("%d divisions opened, %d closed" % (reader.opened, reader.closed))
    # The HTML import finds the bar by the icon in a cell of its own (the
    # author, subject and date cells follow) and a tab by its icon.
    if mail and not any(src and src.endswith("graycol.gif") and alt == "Click to collapse section" and parent == "td"
                        for src, alt, parent in reader.icons):
        faults.append("no collapse icon in a cell")
    if tabs and not any(src and src.endswith("folderp.gif") and alt == "TableTab" for src, alt, _ in reader.icons):
        faults.append("no tab icon")
    print("\n".join(faults) if faults else "ok")


if __name__ == "__main__":
    main()
