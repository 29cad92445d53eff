#!/usr/bin/env python3
"""The lines a reader sees of an HTML page, with its lists' marks and
nesting, as Python's html.parser reads the page.

list_view.py FILE...
        Prints each file's view, the files' views separated by a line
        "~~~". Each line is a block's line of text, white space collapsed:
        a list item's first line starts with its mark ("1. " and on for an
        ol, counted from its start attribute or an item's value attribute,
        "* " for a ul), and every line inside a list is indented by two
        blanks for each list around it past the first; an item's further
        lines (after a block edge or a br) stand at its text, two blanks in.
        An item without text still shows its mark. Head, script, style and
        title show nothing.

A browser ends a line at each block element's start and end, at br and at
a line end of preformatted text; text between block edges that holds only
white space makes no line.
"""
import html.parser
import re
import sys

BLOCKS = {
    'address', 'article', 'aside', 'blockquote', 'caption', 'center', 'dd', 'details', 'dialog', 'dir', 'div',
    'dl', 'dt', 'fieldset', 'figcaption', 'figure', 'footer', 'form', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6',
    'header', 'hgroup', 'hr', 'legend', 'li', 'listing', 'main', 'menu', 'nav', 'ol', 'optgroup', 'option', 'p',
    'plaintext', 'pre', 'section', 'summary', 'table', 'tr', 'td', 'th', 'ul', 'xmp'
}
HIDDEN = {'head', 'script', 'style', 'title'}
PREFORMATTED = {'pre', 'listing', 'xmp', 'plaintext', 'textarea'}
VOID = {'br', 'hr', 'img', 'meta', 'link', 'input', 'base', 'col', 'area', 'wbr', 'param', 'source'}
LISTS = ('ol', 'ul', 'menu', 'dir')


class View(html.parser.HTMLParser):

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.lines = []
        self.text = ''
        self.hidden = 0
        # Each open list: [name, next number].
        self.lists = []
        # Marks of items whose first line has not been written yet.
        self.mark = None
        # Open elements whose text keeps its line ends.
        self.preformatted = 0

    def prefix(self, mark):
        depth = len(self.lists)
        if depth == 0:
            return ''
        return '  ' * (depth - 1) + (mark if mark is not None else '  ')

    def end_line(self, force_mark=False):
        text = re.sub(r'\s+', ' ', self.text).strip(' ')
        self.text = ''
        if text or (force_mark and self.mark is not None):
            self.lines.append((self.prefix(self.mark) + text).rstrip(' '))
            self.mark = None

    def handle_starttag(self, tag, attrs):
        if tag in HIDDEN:
            if tag not in VOID:
                self.hidden += 1
            return
        if self.hidden:
            return
        attributes = dict(attrs)
        if tag == 'li':
            self.end_line(force_mark=True)
            if self.lists:
                if self.lists[-1][0] == 'ol':
                    value = attributes.get('value')
                    if value and re.match(r'-?\d+$', value.strip()):
                        self.lists[-1][1] = int(value)
                    self.mark = '%d. ' % self.lists[-1][1]
                    self.lists[-1][1] += 1
                else:
                    self.mark = '* '
            return
        if tag in LISTS:
            self.end_line(force_mark=True)
            start = attributes.get('start')
            number = int(start) if tag == 'ol' and start and re.match(r'-?\d+$', start.strip()) else 1
            self.lists.append([tag if tag == 'ol' else 'ul', number])
            return
        if tag == 'br' or tag in BLOCKS:
            self.end_line()
        if tag in PREFORMATTED:
            self.preformatted += 1

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if tag not in VOID:
            self.handle_endtag(tag)

    def handle_endtag(self, tag):
        if tag in HIDDEN:
            if tag not in VOID:
                self.hidden = max(0, self.hidden - 1)
            return
        if self.hidden:
            return
        if tag == 'li':
            self.end_line(force_mark=True)
            return
        if tag in LISTS:
            self.end_line(force_mark=True)
            if self.lists:
                self.lists.pop()
            return
        if tag in PREFORMATTED:
            self.preformatted = max(0, self.preformatted - 1)
        if tag in BLOCKS:
            self.end_line()

    def handle_data(self, data):
        if self.hidden:
            return
        if not self.preformatted:
            self.text += data
            return
        # A line end in preformatted text ends a line; the one right after
        # the element's start tag shows nothing.
        lines = data.split('\n')
        for line in lines[:-1]:
            self.text += line
            self.end_line()
        self.text += lines[-1]

    def close(self):
        super().close()
        self.end_line(force_mark=True)


def view(page):
    parser = View()
    parser.feed(page)
    parser.close()
    return '\n'.join(parser.lines)


def main(argv):
    views = []
    for path in argv[1:]:
        with open(path, 'rb') as f:
            views.append(view(f.read().decode('utf-8', errors='replace')))
    sys.stdout.write('\n~~~\n'.join(views) + '\n')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
