#!/usr/bin/env python3
"""Characters of a rendering read back as a browser reads them.

character_readback_check.py RENDERING EXPECTED
        RENDERING holds the markup of characters, each followed by "|";
        EXPECTED the code point each one stands for, in hexadecimal, one a
        line. Each character's markup, taken through html.unescape, must
        give exactly its character, and the whole rendering, read by
        html.parser, exactly the characters with their "|".
Prints "ok" or a line for each character that comes back otherwise (at
most 40, then their count); the exit status says the same.
"""
import html
import html.parser
import sys


class Reader(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.text = []

    def handle_data(self, data):
        self.text.append(data)


def main():
    with open(sys.argv[1], 'rb') as f:
        rendering = f.read().decode('latin-1')
    with open(sys.argv[2]) as f:
        codes = [int(line, 16) for line in f if line.strip()]
    pieces = rendering.split('|')
    if pieces and pieces[-1] == '':
        pieces.pop()
    wrong = []
    if len(pieces) != len(codes):
        wrong.append('%d characters written, %d expected' % (len(pieces), len(codes)))
    for code, markup in zip(codes, pieces):
        back = html.unescape(markup)
        if back != chr(code):
            wrong.append('U+%04X written %r reads back as %s' %
                         (code, markup, ' '.join('U+%04X' % ord(c) for c in back) or 'nothing'))
    reader = Reader()
    reader.feed(rendering)
    reader.close()
    if ''.join(reader.text) != ''.join(chr(code) + '|' for code in codes):
        wrong.append('html.parser reads another text')
    if not wrong:
        print('ok')
        return 0
    for line in wrong[:40]:
        print(line)
    if len(wrong) > 40:
        print('%d in all' % len(wrong))
    return 1


if __name__ == '__main__':
    sys.exit(main())
