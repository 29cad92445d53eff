#!/usr/bin/env python3
"""Outside check of platform text against the text it should hold.

check LMBCS_FILE UTF8_FILE [prefix]: decodes LMBCS_FILE with ICU's uconv
        (LMBCS-1) and compares it with the UTF-8 text of UTF8_FILE: equal,
        or with "prefix" a non-empty leading part of it. Prints "ok" and
        the number of characters decoded, or "FAIL: " and what differs.
page PAGE_FILE UTF8_FILE: the text Python's html.parser reads of the page
        (decoded in the set its meta's charset names, else UTF-8; head,
        script and style left out; runs of blanks, tabs and line ends one
        blank, ends trimmed) equals the UTF-8 text of UTF8_FILE. Prints
        "ok" or "FAIL: " and what differs.
"""
import codecs
import html.parser
import re
import subprocess
import sys


class PageText(html.parser.HTMLParser):
    SKIPPED = ('head', 'title', 'script', 'style')

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.text = []
        self.skipping = 0

    def handle_starttag(self, tag, attrs):
        if tag in self.SKIPPED:
            self.skipping += 1

    def handle_endtag(self, tag):
        if tag in self.SKIPPED and self.skipping:
            self.skipping -= 1

    def handle_data(self, data):
        if not self.skipping:
            self.text.append(data)


def page(argv):
    with open(argv[0], 'rb') as f:
        data = f.read()
    with open(argv[1], 'rb') as f:
        expected = f.read().decode('utf-8')
    named = re.search(rb'charset=["\']?([A-Za-z0-9_.:-]+)', data)
    charset = named.group(1).decode('ascii') if named else 'utf-8'
    try:
        codecs.lookup(charset)
    except LookupError:
        print('FAIL: the page names a set Python does not know: %s' % charset)
        return 1
    reader = PageText()
    reader.feed(data.decode(charset, 'strict'))
    reader.close()
    text = re.sub(r'[ \t\r\n]+', ' ', ''.join(reader.text)).strip(' ')
    if text != expected:
        print('FAIL: the page shows %r, expected %r' % (text, expected))
        return 1
    print('ok')
    return 0


def main(argv):
    if len(argv) == 3 and argv[0] == 'page':
        return page(argv[1:])
    if len(argv) < 3 or argv[0] != 'check':
        raise SystemExit(__doc__)
    with open(argv[1], 'rb') as f:
        lmbcs = f.read()
    with open(argv[2], 'rb') as f:
        expected = f.read().decode('utf-8')
    prefix = len(argv) > 3 and argv[3] == 'prefix'
    result = subprocess.run(['uconv', '-f', 'LMBCS-1', '-t', 'UTF-8', '--callback', 'stop'], input=lmbcs,
                            capture_output=True)
    if result.returncode != 0:
        print('FAIL: uconv cannot decode the bytes: ' + result.stderr.decode(errors='replace').strip())
        return 1
    text = result.stdout.decode('utf-8')
    good = (text and expected.startswith(text)) if prefix else text == expected
    if not good:
        print('FAIL: decoded %r, expected %s%r' % (text, 'a prefix of ' if prefix else '', expected))
        return 1
    print('ok %d' % len(text))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
