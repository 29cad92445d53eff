#!/usr/bin/env python3
"""Writes an HTML page for the import benchmark: a style sheet, then
sections of headings, paragraphs with inline styles and font elements,
bullet and numbered lists (nested), block quotations, preformatted text and
line breaks, until the page holds at least the asked size (default 200 KB).
--tables-links adds a table and links to each section. The page is the same
for the same seed.

usage: make_import_page.py OUTPUT [--size BYTES] [--seed N] [--tables-links]
"""
import argparse
import random

WORDS = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore "
         "et dolore magna aliqua enim ad minim veniam quis nostrud exercitation ullamco laboris nisi aliquip "
         "ex ea commodo consequat duis aute irure in reprehenderit voluptate velit esse cillum fugiat nulla "
         "pariatur excepteur sint occaecat cupidatat non proident sunt culpa qui officia deserunt mollit anim "
         "id est laborum").split()

SHEET = """
body { font-family: Arial, sans-serif; font-size: 10pt; color: #202020 }
h1 { font-size: 20pt; color: #003366 }
h2 { font-size: 16pt; color: #336699 }
p.note { font-style: italic; margin-left: 0.5in }
.warn { color: red; font-weight: bold }
li { margin-top: 2px }
blockquote { margin-left: 1in }
"""

COLOURS = ("red", "blue", "green", "#336699", "#AA5500", "rgb(10,120,30)", "navy", "maroon")
FACES = ("Arial", "Times New Roman", "Courier New", "Verdana", "Georgia")


def words(rng, count):
    return " ".join(rng.choice(WORDS) for _ in range(count))


def paragraph(rng):
    parts = []
    for _ in range(rng.randint(3, 6)):
        kind = rng.randint(0, 6)
        text = words(rng, rng.randint(4, 12))
        if kind == 0:
            parts.append("<b>%s</b>" % text)
        elif kind == 1:
            parts.append("<i>%s</i>" % text)
        elif kind == 2:
            parts.append('<span style="color: %s; font-size: %dpt">%s</span>'
                         % (rng.choice(COLOURS), rng.choice((8, 9, 11, 12, 14)), text))
        elif kind == 3:
            parts.append('<font face="%s" size="%d" color="%s">%s</font>'
                         % (rng.choice(FACES), rng.randint(1, 7), rng.choice(COLOURS), text))
        elif kind == 4:
            parts.append('<span class="warn">%s</span>' % text)
        elif kind == 5:
            parts.append("<u>%s</u> <sup>%s</sup>" % (text, rng.choice(WORDS)))
        else:
            parts.append(text)
    return " ".join(parts)


def section(rng, number, tables_links):
    out = ["<h1>Section %d %s</h1>" % (number, words(rng, 3)),
           "<p>%s</p>" % paragraph(rng),
           '<p class="note">%s</p>' % paragraph(rng),
           "<h2>%s</h2>" % words(rng, 4),
           '<p style="text-align: justify">%s<br>%s</p>' % (paragraph(rng), paragraph(rng)),
           "<ul>"]
    for _ in range(rng.randint(3, 6)):
        out.append("<li>%s</li>" % paragraph(rng))
    out.append("<li>%s<ol>" % words(rng, 5))
    for _ in range(rng.randint(2, 4)):
        out.append("<li>%s</li>" % words(rng, 8))
    out.append("</ol></li></ul>")
    out.append("<h3>%s</h3>" % words(rng, 3))
    out.append("<blockquote>%s</blockquote>" % paragraph(rng))
    out.append("<div>%s</div>" % paragraph(rng))
    out.append("<pre>%s\n%s</pre>" % (words(rng, 8), words(rng, 8)))
    if tables_links:
        out.append("<table border=\"1\"><tr><th>%s</th><th>%s</th></tr><tr><td>%s</td><td>%s</td></tr></table>"
                   % (words(rng, 2), words(rng, 2), words(rng, 6), words(rng, 6)))
        out.append('<p><a href="http://example.com/%d">%s</a></p>' % (number, words(rng, 3)))
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output")
    parser.add_argument("--size", type=int, default=200 * 1024)
    parser.add_argument("--seed", type=int, default=53)
    parser.add_argument("--tables-links", action="store_true")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    head = ('<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01//EN">\n<html><head>'
            '<meta http-equiv="Content-Type" content="text/html; charset=UTF-8">'
            '<title>Import benchmark</title><style type="text/css">%s</style></head>\n<body>\n' % SHEET)
    tail = "\n</body></html>\n"
    sections = []
    size = len(head) + len(tail)
    number = 1
    while size < args.size:
        text = section(rng, number, args.tables_links)
        sections.append(text)
        size += len(text) + 1
        number += 1
    with open(args.output, "w", encoding="utf-8") as out:
        out.write(head + "\n".join(sections) + tail)


if __name__ == "__main__":
    main()
