#!/usr/bin/env python3
"""Outside checks of imported rich text, decoded with ICU's uconv (LMBCS-1).

Record files hold CD records in stored (canonical) form, one after the
other, each padded to an even length.

roundtrip PALETTE ORIGINAL IMPORTED [--reduced] [--text-only]
        Compares the item the rendering was made from (ORIGINAL) with the
        item imported back from the rendering (IMPORTED): the text, the
        paragraphs that hold text with their line breaks, the look of each
        character (bold, italic, underline, strikethrough, superscript,
        subscript bits, point size, colour as RGB, highlight, right to
        left), and the list kind and justification of each paragraph.
        PALETTE is the 240 palette colours, four bytes each (red in the
        low byte). --reduced compares only the text and the attribute
        bits; --text-only only the text. Text inside tables and links is
        compared as text only.
batch PALETTE LIST
        The roundtrip check of each line of LIST: a label, ORIGINAL, IMPORTED
        and the flags, separated by tabs. Prints "LABEL: ok" or
        "LABEL: " and a difference, a line each.
page HTML IMPORTED [--passthru-markup] [--rendered=RENDERING] [READING...]
        The text a browser shows of the page, as Python's html.parser reads
        it (title, script and style left out; of a select its options),
        equals the text of IMPORTED's TEXT records, both with white space
        normalised and nbsp as a blank: each block edge of the page (a block
        element's start or end, br, hr, a table) is a paragraph or line
        break or a rule in the records, or at least a blank. Tables are compared cell by cell: each cell of
        the records with text, at the row and column of its CDTABLECELL,
        against the cells of the page, a cell spanning rows or columns at
        the last row and column of its spans (where the records keep it),
        rows past the 255th and columns past the 64th in further tables (a
        cell before the 64th column spanning rows into a further table goes
        on there at its columns, so the cells after it keep theirs).
        Pass-thru HTML is text as the page shows it, or with
        --passthru-markup (a page rendered from IMPORTED) the text of its
        markup. With RENDERING (IMPORTED rendered as HTML), the lists as a
        reader sees them: each list item of the page, in order, with its
        depth (the ol, ul, menu and dir lists around it), the marker a
        browser shows (the number, from the list's start, the item's value
        and reversed, in the list's type or list style; the bullet) and its
        own text, equals the same reading of RENDERING. An item that shows
        no marker (list-style none) is a line of text at an indent to a
        reader, as an indented paragraph is: it is not an item, and a list
        none of whose own items shows a marker does not count in the depth
        of the items inside it.
        Readings of the page's lists as the import reads the page, for a
        page named with a reason it cannot pass: --ids-unread leaves out
        the page's style rules whose selectors hold an id (the import's
        style sheet grammar reads no id selectors), --numbers-from-one
        numbers each ol from 1 upwards (rich text's numbered lists hold no
        start number, item value or count down), --empty-items-trimmed
        leaves out each li that holds nothing but white space (libtidy
        trims it), --heading-blocks-joined sets no block boundary inside a
        heading (libtidy moves a block out of a heading and joins the
        heading's texts), --c1-as-windows-1252 reads each C1 control
        character as the Windows-1252 character of its code (libtidy's
        reading of them).
lists HTML RENDERING
        The lists of the page against those of RENDERING, as the page check
        compares them.
lists LIST
        The lists check of each line of LIST: a label, HTML, RENDERING and
        optionally the readings, separated by tabs; a line of answer each,
        as batch gives.
pages LIST
        The page check of each line of LIST: a label, HTML, IMPORTED and the
        flags, separated by tabs; a line of answer each, as batch gives.
text IMPORTED
        Prints the decoded, normalised text of the records.

Prints "ok" or one line for each difference found.
"""
import html
import html.parser
import os
import re
import struct
import subprocess
import sys
import urllib.parse

TEXT_SIGNATURES = (0xFF85, 0xFFE4)
PARAGRAPH = 0x81
PABDEFINITION = 0xFF82
PABREFERENCE = 0x83
COLOUR = 0xD2
BEGIN = 0xDD
END = 0xDE
TABLE_RECORDS = (0xA3, 0xA4, 0xA5, 0xCF, 0xD0, 0xD1)
LAYOUT_RECORDS = (0xB7, 0xB8, 0xB9, 0xBA)
HTML_BEGIN = 0xFFCC
HORIZONTAL_RULE = 0xFFC9
HTML_END = 0xFFCD
HOTSPOT_BEGINS = (0xFFA9, 0xFFAD)
HOTSPOT_ENDS = (0xAA, 0xAE, 0x7F)
HIGHLIGHTS = ((0x8000, 'yellow'), (0x4000, 'pink'), (0x2000, 'blue'))
BLANKS = ' \t\r\n\u00a0'
BREAK = '\0'
SEPARATOR = b'\n~#~record~#~\n'


def records(data):
    """(signature, record bytes) of each record."""
    out = []
    at = 0
    while at + 2 <= len(data):
        low, high = data[at], data[at + 1]
        if high == 0x00:
            if at + 6 > len(data):
                raise ValueError('short record header at %d' % at)
            length = struct.unpack_from('<I', data, at + 2)[0]
            signature = low
        elif high == 0xFF:
            if at + 4 > len(data):
                raise ValueError('short record header at %d' % at)
            length = struct.unpack_from('<H', data, at + 2)[0]
            signature = 0xFF00 | low
        else:
            length = high
            signature = low
        if length < 2 or at + length > len(data):
            raise ValueError('record %#x at %d runs past the end' % (signature, at))
        out.append((signature, data[at:at + length]))
        at += length + (length & 1)
    return out


def word(record, offset):
    return struct.unpack_from('<H', record, offset)[0] if offset + 2 <= len(record) else 0


def decode_all(payloads):
    """Each LMBCS payload decoded by one run of uconv."""
    if not payloads:
        return []
    joined = SEPARATOR.join(payloads)
    result = subprocess.run(['uconv', '-f', 'LMBCS-1', '-t', 'UTF-8', '--callback', 'stop'], input=joined,
                            capture_output=True)
    if result.returncode != 0:
        raise ValueError('uconv cannot decode the text: ' + result.stderr.decode(errors='replace').strip())
    parts = result.stdout.split(SEPARATOR)
    if len(parts) != len(payloads):
        raise ValueError('decoded %d texts of %d' % (len(parts), len(payloads)))
    return [part.decode('utf-8') for part in parts]


def list_kind(definition):
    """The list kind the rendering writes for a definition, or ''."""
    if definition is None:
        return ''
    flags, flags2 = definition['flags'], definition['flags2']
    if flags & 0x1000:
        for bits, kind in ((0x1802, 'lower-alpha'), (0x1002, 'lower-roman'), (0x1800, 'upper-alpha'),
                           (0x0802, 'upper-roman')):
            if flags2 & bits == bits:
                return kind
        return 'decimal'
    if flags & 0x0400:
        if flags2 & 0x0002:
            return 'disc'  # check marks are written as discs
        if flags2 & 0x0800:
            return 'circle'
        if flags2 & 0x1000:
            return 'square'
        return 'disc'
    return ''


class Item:
    """The paragraphs of a record list: each a list of (character, look)
    pairs, with its list kind and justification."""

    def __init__(self, data, palette, passthru_markup=True):
        self.palette = palette
        self.has_table = False
        self.paragraphs = []  # {'runs': [(run index)], 'kind', 'justify'}
        runs = []  # {'payload', 'font', 'rtl', 'colour', 'link', 'paragraph'}
        definitions = {}
        current = None
        paragraph = None
        link_depth = 0
        passthru = False
        layout = False
        begun = None  # runs since a BEGIN of text
        previous_text = None

        def new_paragraph():
            nonlocal paragraph
            paragraph = {'runs': [], 'definition': definitions.get(current), 'loose': layout}
            self.paragraphs.append(paragraph)

        new_paragraph()
        for signature, record in records(data):
            if signature in TEXT_SIGNATURES:
                if len(record) < 8:
                    raise ValueError('TEXT record of %d bytes' % len(record))
                if not paragraph['runs'] and paragraph['definition'] is None:
                    paragraph['definition'] = definitions.get(current)
                run = {'payload': bytes(record[8:]), 'font': bytes(record[4:8]),
                       'rtl': signature == 0xFFE4, 'colour': None, 'link': link_depth > 0 or passthru or layout,
                       'table': self.has_table, 'passthru': passthru}
                runs.append(run)
                paragraph['runs'].append(run)
                if begun is not None:
                    begun.append(run)
                previous_text = run
                continue
            if signature == COLOUR and len(record) >= 7:
                colour = (word(record, 2), record[4], record[5], record[6])
                for run in (begun if begun is not None else ([previous_text] if previous_text else [])):
                    run['colour'] = colour
            elif signature == PABDEFINITION and len(record) >= 70:
                definitions[word(record, 4)] = {'justify': word(record, 6), 'flags': word(record, 62),
                                                'flags2': word(record, 68)}
            elif signature == PABREFERENCE and len(record) >= 4:
                current = word(record, 2)
                new_paragraph()
            elif signature == PARAGRAPH:
                # Without a reference after it, a line break; pass-thru
                # HTML is written as it stands.
                if not passthru:
                    run = {'payload': b'\0', 'font': b'\0\0\0\0', 'rtl': False, 'colour': None, 'link': True,
                           'table': self.has_table, 'passthru': False}
                    runs.append(run)
                    paragraph['runs'].append(run)
            elif signature in TABLE_RECORDS:
                self.has_table = True
                new_paragraph()
            elif signature in LAYOUT_RECORDS:
                # A layout region is written as positioned divisions with
                # the alignment of its fields: compared by text only.
                layout = signature != 0xB9
                new_paragraph()
            elif signature == HTML_BEGIN:
                passthru = True
            elif signature == HTML_END:
                passthru = False
            elif signature in HOTSPOT_BEGINS:
                link_depth += 1
            elif signature in HOTSPOT_ENDS:
                link_depth = max(0, link_depth - 1)
            elif signature == BEGIN and word(record, 4) in TEXT_SIGNATURES:
                begun = []
            elif signature == END and word(record, 4) in TEXT_SIGNATURES:
                begun = None
            if signature != COLOUR:
                previous_text = None
        texts = decode_all([run['payload'] for run in runs])
        for run, text in zip(runs, texts):
            # Pass-thru HTML shows as the text of its markup.
            run['text'] = (html.unescape(re.sub(r'<[^>]*>', '', text))
                           if run['passthru'] and passthru_markup else text)
        self.lines = []
        for p in self.paragraphs:
            characters = []
            for run in p['runs']:
                look = self.look(run, p['definition'])
                characters.extend((c, look) for c in run['text'])
            characters = normalised(characters)
            if any(c not in (' ', BREAK) for c, _ in characters):
                definition = p['definition']
                self.lines.append({'characters': characters, 'kind': list_kind(definition), 'loose': p['loose'],
                                   'justify': (definition['justify'] & 0x0F) if definition else 0})

    def look(self, run, definition):
        face, attributes, colour_index, size = run['font']
        rgb = None
        highlight = ''
        if run['colour'] is not None:
            flags, red, green, blue = run['colour']
            for bit, name in HIGHLIGHTS:
                if flags & bit:
                    highlight = name
                    break
            if flags & 0x0001:
                rgb = (red, green, blue)
        if rgb is None:
            value = self.palette[colour_index] if colour_index < len(self.palette) else 0
            rgb = (value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF)
        rtl = run['rtl'] or bool(definition and definition['flags2'] & 0x4000)
        return {'attributes': attributes & 0x3F, 'size': size, 'rgb': rgb,
                'highlight': highlight, 'rtl': rtl, 'loose': run['link'] or run['table']}


def normalised(characters):
    """As a browser shows the text: a run of blanks, tabs and line ends is
    one blank, nbsp a blank; blanks at the start and end of the paragraph
    and around its line breaks, line breaks at its start and the second of
    two line breaks, dropped."""
    out = []
    for c, look in characters:
        if c in BLANKS:
            if out and out[-1][0] in (' ', BREAK):
                continue
            if not out:
                continue
            out.append((' ', look))
        elif c == BREAK:
            while out and out[-1][0] == ' ':
                out.pop()
            # An empty line may come and go as an empty paragraph does.
            if not out or out[-1][0] == BREAK:
                continue
            out.append((BREAK, look))
        else:
            out.append((c, look))
    while out and out[-1][0] in (' ', BREAK):
        out.pop()
    return out


LINE_BREAK = '\u21b5'  # a line break where paragraphs are shown


def shown(characters):
    return ''.join(LINE_BREAK if c == BREAK else c for c, _ in characters)


def text_of(item, blanks=True):
    """The shown text, line breaks as blanks; without blanks at all for a
    comparison by text only (table cells may run together)."""
    text = ' '.join(' '.join(shown(line['characters']).replace(LINE_BREAK, ' ').split()) for line in item.lines)
    return text if blanks else ''.join(text.split())


def in_some_order(pieces, text):
    """Whether text is the pieces joined in some order (a table's cells come
    in the grid's order, which spans change)."""
    pieces = sorted(p for p in pieces if p)
    seen = set()

    def rest(at, left):
        if at == len(text):
            return not left
        key = (at, left)
        if key in seen:
            return False
        seen.add(key)
        for i, piece in enumerate(left):
            if (i == 0 or piece != left[i - 1]) and text.startswith(piece, at):
                if rest(at + len(piece), left[:i] + left[i + 1:]):
                    return True
        return False

    return rest(0, tuple(pieces))


def difference(want, got):
    """Where two texts part, with some text around it."""
    at = next((i for i, (a, b) in enumerate(zip(want, got)) if a != b), min(len(want), len(got)))
    if len(want) < 200 and len(got) < 200:
        return 'expected %r, got %r' % (want, got)
    start = max(0, at - 60)
    return 'at %d of %d/%d: expected %r, got %r' % (at, len(want), len(got), want[start:at + 60],
                                                    got[start:at + 60])


def compare(original, imported, reduced, text_only):
    faults = []
    loose = text_only or original.has_table
    want, got = text_of(original, not loose), text_of(imported, not loose)
    if original.has_table and want != got:
        pieces = [''.join(shown(line['characters']).replace(LINE_BREAK, ' ').split()) for line in original.lines]
        if in_some_order(pieces, got):
            got = want
    if want != got:
        faults.append('text: ' + difference(want, got))
        return faults
    if loose:
        return faults
    if not reduced:
        want = [shown(line['characters']) for line in original.lines]
        got = [shown(line['characters']) for line in imported.lines]
        if want != got:
            faults.append('paragraphs: expected %r, got %r' % (want, got))
            return faults
        for number, (a, b) in enumerate(zip(original.lines, imported.lines)):
            if a['loose']:
                continue
            if a['kind'] != b['kind']:
                faults.append('paragraph %d %r: list kind %r, got %r' % (number, shown(a['characters']), a['kind'],
                                                                         b['kind']))
            if a['justify'] != b['justify']:
                faults.append('paragraph %d %r: justification %d, got %d' % (number, shown(a['characters']),
                                                                             a['justify'], b['justify']))
    # The look of each character but blanks, in text order.
    want = [(c, look) for line in original.lines for c, look in line['characters'] if c not in (' ', BREAK)]
    got = [(c, look) for line in imported.lines for c, look in line['characters'] if c not in (' ', BREAK)]
    keys = ('attributes',) if reduced else ('attributes', 'size', 'rgb', 'highlight', 'rtl')
    reported = set()
    for at, ((c, a), (_, b)) in enumerate(zip(want, got)):
        if a['loose']:
            continue
        for key in keys:
            # A highlight hides the colour of its text.
            if key == 'rgb' and (a['highlight'] or b['highlight']):
                continue
            if a[key] != b[key] and key not in reported:
                reported.add(key)
                faults.append('character %d %r: %s %r, got %r' % (at, c, key, a[key], b[key]))
    return faults


# The page check compares two readings of a page, each a flow: a list of
# texts, BOUNDARY marks and tables. A table is compared cell by cell; the
# rest as text with white space normalised, where each boundary (a block
# edge on the page, a paragraph or line break in the records) must show as
# at least a blank.
BOUNDARY = '\x01'

# Elements whose text a browser shows apart from what stands around it.
BLOCKS = frozenset((
    'address', 'article', 'aside', 'blockquote', 'body', 'br', 'caption', 'center', 'dd', 'details', 'dialog', 'dir',
    'div', 'dl', 'dt', 'fieldset', 'figcaption', 'figure', 'footer', 'form', 'frameset', 'h1', 'h2', 'h3', 'h4', 'h5',
    'h6', 'header', 'hgroup', 'hr', 'html', 'legend', 'li', 'listing', 'main', 'menu', 'nav', 'ol', 'p', 'plaintext',
    'pre', 'section', 'summary', 'table', 'tbody', 'td', 'tfoot', 'th', 'thead', 'tr', 'ul', 'xmp'))
# Elements whose content a browser does not show.
HIDDEN = frozenset(('script', 'style', 'title', 'template'))
VOID = frozenset(('area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'param', 'source',
                  'track', 'wbr'))
ROW_GROUPS = ('thead', 'tbody', 'tfoot')

# Marks of the tables in the compared text, shown as [table], [row 2],
# [cell 1] and [/table] in a difference.
OPEN, CLOSE = '\ue000', '\ue001'


# The most rows and columns a table of the records holds; the rest goes on
# in further tables.
TABLE_ROWS = 255
TABLE_COLUMNS = 64


class Table:
    """A table's cells: (row, column, text flow), at the place the records
    keep a cell's text."""

    def __init__(self):
        self.cells = []


def laid_out(rows):
    """Each cell of the rows at its grid place as a browser lays out a
    table (a cell takes the first column not covered by a span from an
    earlier row): (row, column, row span, column span, flow)."""
    covered = set()
    out = []
    for r, row in enumerate(rows):
        column = 0
        for row_span, column_span, flow in row:
            while (r, column) in covered:
                column += 1
            for below in range(r, min(r + row_span, len(rows))):
                for right in range(column, column + column_span):
                    covered.add((below, right))
            out.append((r, column, row_span, column_span, flow))
            column += column_span
    return out


def placed(rows, columns=None):
    """A table of the rows, each cell moved to the last row and column of
    its spans, where the records keep a spanning cell's text (a CDTABLECELL
    with RowSpan and ColumnSpan there, the places it covers flagged); a span
    is cut at the table's last row and at columns."""
    table = Table()
    for r, column, row_span, column_span, flow in laid_out(rows):
        last = column + column_span - 1
        if columns is not None:
            last = min(last, columns - 1)
        table.cells.append((min(r + row_span, len(rows)) - 1, last, flow))
    return table


class PageTable:
    """A table as the page has it: rows of cells, each with its spans."""

    def __init__(self):
        self.rows = []
        self.row_open = False

    def pieces(self):
        """The tables the records hold for it: the rows TABLE_ROWS at a time,
        each in a table of its own, the cells at the places the whole table
        gives them; a cell spanning rows past a table's end is cut there and,
        when it starts before column TABLE_COLUMNS, goes on, empty, in the
        next table's first row at the same columns.
        Of each, the cells from column TABLE_COLUMNS on, TABLE_COLUMNS
        columns at a time (a band), in further tables after it, a band's
        cells closed up to its left, each in its row, a span cut at the
        band's end; bands without text left out."""
        out = []
        cells = laid_out(self.rows)
        for first in range(0, max(1, len(self.rows)), TABLE_ROWS):
            last = min(first + TABLE_ROWS, len(self.rows))
            count = last - first
            own = []
            for r, column, row_span, column_span, flow in cells:
                if first <= r < last:
                    own.append((r - first, column, min(row_span, last - r), column_span, flow))
                elif r < first < r + row_span and column < TABLE_COLUMNS:
                    rest = min(r + row_span, len(self.rows)) - first
                    own.append((0, column, min(rest, count), column_span, []))
            own.sort(key=lambda cell: (cell[0], cell[1]))
            table = Table()
            bands = {}
            for r, column, row_span, column_span, flow in own:
                band = column // TABLE_COLUMNS
                if band == 0:
                    table.cells.append((r + row_span - 1, min(column + column_span, TABLE_COLUMNS) - 1, flow))
                    continue
                end = (band + 1) * TABLE_COLUMNS
                band_rows = bands.setdefault(band, [[] for _ in range(count)])
                band_rows[r].append((row_span, min(column_span, end - column), flow))
            out.append(table)
            for band in sorted(bands):
                band_rows = bands[band]
                if any(flow_text(flow) for row in band_rows for _, _, flow in row):
                    while not band_rows[-1]:
                        band_rows.pop()
                    out.append(placed(band_rows, TABLE_COLUMNS))
        return out


def span(attrs, name, most):
    """A cell's span as browsers read it: the leading digits, at most most,
    1 without any or for 0 (the import and libtidy take 0 as 1)."""
    digits = re.match(r'\s*\+?(\d+)', dict(attrs).get(name) or '')
    return max(1, min(int(digits.group(1)), most)) if digits else 1


class PageFlow(html.parser.HTMLParser):
    """The text a browser shows of a page's body, with its block boundaries
    and its tables; head, script, style and title left out. Text inside a
    table but outside its cells goes before the table, as browsers and
    libtidy put it; a caption after that, as a browser shows it at the top
    of the table. Of a select, only its options' text, each apart."""

    def __init__(self, readings=()):
        super().__init__(convert_charrefs=True)
        self.hidden = 0
        self.select = 0
        self.option = False
        self.headings = 0  # headings open, with --heading-blocks-joined
        self.joined = '--heading-blocks-joined' in readings
        self.flow = []
        # Where text goes: flows, and for each open table its state (the
        # table, and the flow before it that takes text outside its cells).
        self.stack = [self.flow]

    def table_state(self):
        for entry in reversed(self.stack):
            if isinstance(entry, dict):
                return entry
        return None

    def place(self):
        """The flow text goes to: outside a table's cells, the flow before
        the table."""
        top = self.stack[-1]
        return top['before'] if isinstance(top, dict) else top

    def close_cell(self):
        """Back to the innermost table's level, its open cell or caption
        closed."""
        while self.stack and not isinstance(self.stack[-1], dict):
            self.stack.pop()

    def add(self, piece):
        # Outside a table's cells only what shows.
        if not isinstance(self.stack[-1], dict) or piece == BOUNDARY or piece.strip(BLANKS):
            self.place().append(piece)

    def handle_starttag(self, tag, attrs):
        if tag in HIDDEN:
            if tag not in VOID:
                self.hidden += 1
            return
        state = self.table_state()
        if tag == 'table':
            table = PageTable()
            before = []
            caption = []
            self.place().extend((BOUNDARY, before, BOUNDARY, caption, table, BOUNDARY))
            self.stack.append({'table': table, 'before': before, 'caption': caption})
        elif state and tag in ('td', 'th'):
            self.close_cell()
            table = state['table']
            if not table.row_open:
                table.rows.append([])
                table.row_open = True
            flow = []
            table.rows[-1].append((span(attrs, 'rowspan', 65534), span(attrs, 'colspan', 1000), flow))
            self.stack.append(flow)
        elif state and tag == 'tr':
            self.close_cell()
            state['table'].rows.append([])
            state['table'].row_open = True
        elif state and tag in ROW_GROUPS:
            self.close_cell()
            state['table'].row_open = False
        elif state and tag == 'caption':
            self.close_cell()
            flow = []
            state['caption'].extend((BOUNDARY, flow, BOUNDARY))
            self.stack.append(flow)
        elif tag in BLOCKS and not (self.joined and self.headings):
            self.add(BOUNDARY)
        if self.joined and tag in HEADINGS:
            self.headings += 1
        if tag == 'select':
            self.select += 1
        elif tag in ('option', 'optgroup'):
            # Each option on a line of its own, as an open select lists them.
            self.add(BOUNDARY)
            self.option = True

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if tag not in VOID:
            self.handle_endtag(tag)

    def handle_endtag(self, tag):
        if tag in HIDDEN:
            if tag not in VOID:
                self.hidden = max(0, self.hidden - 1)
            return
        state = self.table_state()
        if tag == 'table':
            if state:
                self.close_cell()
                self.stack.pop()
                self.add(BOUNDARY)
        elif state and tag in ('td', 'th', 'caption'):
            self.close_cell()
        elif state and (tag == 'tr' or tag in ROW_GROUPS):
            self.close_cell()
            state['table'].row_open = False
        elif tag in BLOCKS and tag not in VOID:
            if self.joined and tag in HEADINGS:
                self.headings = max(0, self.headings - 1)
            if not (self.joined and self.headings):
                self.add(BOUNDARY)
        if tag == 'select':
            self.select = max(0, self.select - 1)
            self.option = False
        elif tag in ('option', 'optgroup'):
            self.add(BOUNDARY)
            self.option = False

    def handle_data(self, data):
        # A select shows its options, not text between them.
        if not self.hidden and (not self.select or self.option):
            self.add(data)

    def close(self):
        super().close()
        place_tables(self.flow)


def place_tables(flow):
    """Each page table of the flow replaced by the tables the records hold
    for it."""
    at = 0
    while at < len(flow):
        piece = flow[at]
        if isinstance(piece, PageTable):
            for row in piece.rows:
                for _, _, cell in row:
                    place_tables(cell)
            tables = piece.pieces()
            flow[at:at + 1] = tables
            at += len(tables)
            continue
        if isinstance(piece, list):
            place_tables(piece)
        at += 1


# The lists of a page as a reader sees them: each list item (li) in page
# order, with its depth (the ol, ul, menu and dir lists it stands in), the
# marker a browser shows before it and its own text (without the items of
# lists inside it). The page's elements are nested as a browser nests them
# (an li ends an open li of its list, a dd or dt an open dd or dt, an end
# tag closes what it ends when that is in scope); markers follow the
# browser's style sheet for lists, the type, start, value and reversed
# attributes and the page's own style rules and style attributes (rules of
# linked style sheets are not read: the import is given the page alone).
MARKER_LISTS = ('ol', 'ul', 'menu', 'dir')
# Elements that stop the search for an open li, dd or dt, and that an end
# tag of another element does not close.
SPECIAL = frozenset((
    'address', 'applet', 'area', 'article', 'aside', 'base', 'basefont', 'bgsound', 'blockquote', 'body', 'br',
    'button', 'caption', 'center', 'col', 'colgroup', 'dd', 'details', 'dialog', 'dir', 'div', 'dl', 'dt', 'embed',
    'fieldset', 'figcaption', 'figure', 'footer', 'form', 'frame', 'frameset', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6',
    'head', 'header', 'hgroup', 'hr', 'html', 'iframe', 'img', 'input', 'keygen', 'li', 'link', 'listing', 'main',
    'marquee', 'menu', 'meta', 'nav', 'noembed', 'noframes', 'noscript', 'object', 'ol', 'p', 'param', 'plaintext',
    'pre', 'script', 'search', 'section', 'select', 'source', 'style', 'summary', 'table', 'tbody', 'td', 'template',
    'textarea', 'tfoot', 'th', 'thead', 'title', 'tr', 'track', 'ul', 'wbr', 'xmp'))
# The elements an end tag does not look past for its element.
SCOPE = frozenset(('applet', 'caption', 'html', 'table', 'td', 'th', 'marquee', 'object', 'template', 'svg', 'math'))
TABLE_SCOPE = frozenset(('html', 'table', 'template'))
# Elements whose start ends an open p.
ENDS_P = frozenset((
    'address', 'article', 'aside', 'blockquote', 'center', 'dd', 'details', 'dialog', 'dir', 'div', 'dl', 'dt',
    'fieldset', 'figcaption', 'figure', 'footer', 'form', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'header', 'hgroup',
    'hr', 'li', 'listing', 'main', 'menu', 'nav', 'ol', 'p', 'plaintext', 'pre', 'search', 'section', 'summary',
    'ul', 'xmp'))
FORMATTING = frozenset(('a', 'b', 'big', 'code', 'em', 'font', 'i', 'nobr', 's', 'small', 'strike', 'strong', 'tt',
                        'u'))
LIST_VOID = VOID | frozenset(('basefont', 'bgsound', 'frame', 'keygen', 'image'))
CELLS = ('td', 'th')

BULLETS = {'disc': '\u2022', 'circle': '\u25e6', 'square': '\u25aa'}
# Counter styles a browser has that the check does not write.
UNREAD_STYLES = frozenset((
    'arabic-indic', 'armenian', 'bengali', 'cambodian', 'cjk-decimal', 'cjk-earthly-branch', 'cjk-heavenly-stem',
    'cjk-ideographic', 'devanagari', 'disclosure-closed', 'disclosure-open', 'ethiopic-numeric', 'georgian',
    'gujarati', 'gurmukhi', 'hebrew', 'hiragana', 'hiragana-iroha', 'japanese-formal', 'japanese-informal',
    'kannada', 'katakana', 'katakana-iroha', 'khmer', 'korean-hangul-formal', 'korean-hanja-formal',
    'korean-hanja-informal', 'lao', 'lower-armenian', 'malayalam', 'mongolian', 'myanmar', 'oriya', 'persian',
    'simp-chinese-formal', 'simp-chinese-informal', 'tamil', 'telugu', 'thai', 'tibetan', 'trad-chinese-formal',
    'trad-chinese-informal', 'upper-armenian'))
CSS_WIDE = ('inherit', 'initial', 'unset', 'revert', 'revert-layer')


class Node:
    __slots__ = ('tag', 'attrs', 'parent', 'children', 'number', 'style')

    def __init__(self, tag, attrs, parent):
        self.tag = tag
        self.attrs = attrs
        self.parent = parent
        self.children = []
        self.number = None
        self.style = None


class PageLists:
    """The page's elements as a browser nests them, fed by an HTMLParser;
    after close, items() gives the list items."""

    def __init__(self, path=None, readings=()):
        self.root = Node('#root', {}, None)
        self.stack = [self.root]
        self.path = path  # where the page lies, for the pictures its lists name
        self.readings = readings  # the readings of the page check's flags

    def top(self):
        return self.stack[-1]

    def push(self, tag, attrs):
        node = Node(tag, attrs, self.top())
        self.top().children.append(node)
        self.stack.append(node)
        return node

    def find(self, names, stops):
        """The index of the innermost open element named in names, searching
        down to the first element in stops; None when not there."""
        for at in range(len(self.stack) - 1, 0, -1):
            tag = self.stack[at].tag
            if tag in names:
                return at
            if tag in stops:
                return None
        return None

    def foreign(self):
        return any(node.tag in ('svg', 'math') for node in self.stack)

    def start(self, tag, attrs, closed=False):
        if tag in ('html', 'head', 'body'):
            return
        if tag in ENDS_P:
            at = self.find(('p',), SCOPE | {'button'})
            if at is not None:
                del self.stack[at:]
        if tag == 'li':
            self.end_open_item(('li',))
        elif tag in ('dd', 'dt'):
            self.end_open_item(('dd', 'dt'))
        elif tag in CELLS or tag == 'tr' or tag in ROW_GROUPS or tag == 'caption':
            table = self.find(('table',), ('html', 'template'))
            if table is not None:
                keep = {'td': ('tr',), 'th': ('tr',), 'tr': ROW_GROUPS}.get(tag, ())
                at = len(self.stack) - 1
                while at > table and self.stack[at].tag not in keep:
                    at -= 1
                del self.stack[at + 1:]
        if tag in LIST_VOID or (closed and self.foreign()):
            node = Node(tag, dict(attrs), self.top())
            self.top().children.append(node)
            return
        self.push(tag, dict(attrs))

    def end_open_item(self, names):
        """A new li ends the open li of its list, a new dd or dt the open dd
        or dt, unless another block stands between."""
        for at in range(len(self.stack) - 1, 0, -1):
            tag = self.stack[at].tag
            if tag in names:
                del self.stack[at:]
                return
            if tag in SPECIAL and tag not in ('address', 'div', 'p'):
                return

    def end(self, tag):
        if tag in ('html', 'head', 'body', 'br') or tag in LIST_VOID:
            return
        if tag == 'li':
            at = self.find(('li',), SCOPE | {'ol', 'ul'})
        elif tag in CELLS or tag == 'tr' or tag in ROW_GROUPS or tag == 'table' or tag == 'caption':
            at = self.find((tag,), TABLE_SCOPE)
        elif tag in SPECIAL:
            at = self.find((tag,), SCOPE)
        elif tag in FORMATTING:
            # A formatting element leaves the blocks opened inside it open.
            at = self.find((tag,), SCOPE)
            if at is not None and any(node.tag in SPECIAL for node in self.stack[at + 1:]):
                del self.stack[at]
                return
        else:
            at = self.find((tag,), SPECIAL)
        if at is not None:
            del self.stack[at:]

    def data(self, text):
        # A select shows its options, not text between them.
        for node in reversed(self.stack):
            if node.tag in ('option', 'optgroup'):
                break
            if node.tag == 'select':
                return
        self.top().children.append(text)

    def items(self):
        """(depth, marker, text) of each list item that shows a marker; the
        depth counts the lists around it that have such items of their
        own."""
        rules = style_rules(style_texts(self.root))
        if '--ids-unread' in self.readings:
            rules = [rule for rule in rules if '#' not in rule[0]]
        if '--empty-items-trimmed' in self.readings:
            drop_empty_items(self.root)
        self.number(self.root, [0, False])
        found = []
        self.walk(self.root, rules, ('disc', None), (), 0, found)
        marked = set(id(lists[-1]) for lists, marker, _ in found if marker and lists)
        return [(sum(id(node) in marked for node in lists), marker, text) for lists, marker, text in found if marker]

    def number(self, node, counter):
        """Each li's number: the list-item counter that each ol, ul and menu
        starts afresh (from start, counting down when reversed) and each li
        moves on by one, or sets to its value."""
        from_one = '--numbers-from-one' in self.readings
        for child in node.children:
            if not isinstance(child, Node):
                continue
            if child.tag in ('ol', 'ul', 'menu'):
                backwards = child.tag == 'ol' and 'reversed' in child.attrs and not from_one
                first = parsed_integer(child.attrs.get('start')) if child.tag == 'ol' and not from_one else None
                if first is None:
                    first = owned_items(child) if backwards else 1
                self.number(child, [first + 1 if backwards else first - 1, backwards])
                continue
            if child.tag == 'li':
                value = None if from_one else parsed_integer(child.attrs.get('value'))
                counter[0] = value if value is not None else counter[0] + (-1 if counter[1] else 1)
                child.number = counter[0]
            self.number(child, counter)

    def walk(self, node, rules, inherited, lists, lists_above, out):
        """Each li under node: (the lists around it, its marker, its text)."""
        for child in node.children:
            if not isinstance(child, Node) or child.tag in HIDDEN:
                continue
            style = list_style(child, rules, inherited, lists_above)
            if child.tag == 'li':
                out.append((lists, marker_text(style, child.number, self.path), ' '.join(own_text(child).split())))
            inside = child.tag in MARKER_LISTS
            self.walk(child, rules, style, lists + (child,) if inside else lists, lists_above + inside, out)


def drop_empty_items(root):
    """Each li that holds nothing but white space taken out of the tree."""
    pending = [root]
    while pending:
        node = pending.pop()
        node.children = [child for child in node.children if not (
            isinstance(child, Node) and child.tag == 'li' and
            all(isinstance(inner, str) and not inner.strip(BLANKS) for inner in child.children))]
        pending.extend(child for child in node.children if isinstance(child, Node))


def style_texts(node):
    """The texts of the style elements, in page order."""
    out = []
    for child in node.children:
        if isinstance(child, Node):
            if child.tag == 'style':
                out.append(''.join(c for c in child.children if isinstance(c, str)))
            else:
                out.extend(style_texts(child))
    return out


def own_text(node):
    """The text of an item without that of the lists and items inside it;
    a block edge a blank."""
    parts = []
    for child in node.children:
        if isinstance(child, str):
            parts.append(child.replace('\u00a0', ' '))
        elif child.tag in HIDDEN or child.tag in MARKER_LISTS or child.tag == 'li':
            parts.append(' ')
        else:
            edge = ' ' if child.tag in BLOCKS or child.tag in ('option', 'optgroup') else ''
            parts.extend((edge, own_text(child), edge))
    return ''.join(parts)


def owned_items(node):
    """The li items a list numbers: those with no other list between."""
    count = 0
    for child in node.children:
        if isinstance(child, Node) and child.tag not in ('ol', 'ul', 'menu'):
            count += (child.tag == 'li') + owned_items(child)
    return count


def parsed_integer(value):
    """An attribute's integer as HTML reads it (leading blanks, a sign, the
    digits, the rest left), or None."""
    if value is None:
        return None
    found = re.match(r'[ \t\n\f\r]*([-+]?)(\d+)', value)
    if not found:
        return None
    return -int(found.group(2)) if found.group(1) == '-' else int(found.group(2))


# The presentational hints of the type attribute: numbering types for ol
# and li (case counts), bullets for ul and li (case does not).
NUMBER_TYPES = {'1': 'decimal', 'a': 'lower-alpha', 'A': 'upper-alpha', 'i': 'lower-roman', 'I': 'upper-roman'}
BULLET_TYPES = ('none', 'disc', 'circle', 'square')


def list_style(node, rules, inherited, lists_above):
    """The list-style-type and list-style-image an element takes: the page's
    rules and style attribute, else its type attribute, else the browser's
    style sheet (ol decimal; ul, menu and dir disc, circle inside one list,
    square inside two), else its parent's."""
    declared = {}
    for key, name, value in declarations(node, rules):
        if name not in declared or key > declared[name][0]:
            declared[name] = (key, value)
    parent_style, parent_image = inherited
    default = parent_style
    hint = None
    kind = node.attrs.get('type')
    if kind is not None:
        if node.tag in ('ol', 'li') and kind in NUMBER_TYPES:
            hint = NUMBER_TYPES[kind]
        elif node.tag in ('ul', 'li') and kind.lower() in BULLET_TYPES:
            hint = kind.lower()
    if node.tag == 'ol':
        default = 'decimal'
    elif node.tag in ('ul', 'menu', 'dir'):
        default = ('disc', 'circle', 'square')[min(lists_above, 2)]
    own_default = hint or default
    style = declared.get('list-style-type', (None, None))[1]
    if style in (None, 'revert', 'revert-layer'):
        style = own_default
    elif style in ('inherit', 'unset'):
        style = parent_style
    elif style == 'initial':
        style = 'disc'
    image = declared.get('list-style-image', (None, None))[1]
    if image in (None, 'inherit', 'unset', 'revert', 'revert-layer'):
        image = parent_image
    elif image in ('initial', 'none'):
        image = None
    return style, image


def marker_text(list_style_pair, number, path):
    """The marker a browser shows: a bullet, the number in the list's style
    with its full stop, the style's string, or nothing. A picture that
    shows in place of the marker is not compared; one that is not there
    leaves the marker."""
    style, image = list_style_pair
    if image is not None:
        address = re.sub(r'^url\(\s*[\'"]?|[\'"]?\s*\)$', '', image.strip())
        local = urllib.parse.unquote(address.split('?')[0].split('#')[0])
        if re.match(r'[a-zA-Z][\w+.-]*:', address) or not path or os.path.exists(
                os.path.join(os.path.dirname(path), local)):
            raise ValueError('a list marker is the picture %s' % image)
    if isinstance(style, tuple):
        return style[1]
    if style == 'none':
        return ''
    if style in BULLETS:
        return BULLETS[style]
    if style in UNREAD_STYLES:
        raise ValueError('list style %s not read' % style)
    if style in ('lower-alpha', 'lower-latin', 'upper-alpha', 'upper-latin', 'lower-greek') and number >= 1:
        letters = ('αβγδεζηθικλμνξοπρστυφχψω' if style == 'lower-greek' else 'abcdefghijklmnopqrstuvwxyz')
        text = ''
        while number:
            number -= 1
            text = letters[number % len(letters)] + text
            number //= len(letters)
        return (text.upper() if style.startswith('upper') else text) + '.'
    if style in ('lower-roman', 'upper-roman') and 1 <= number <= 3999:
        text = ''
        for value, letters in ((1000, 'm'), (900, 'cm'), (500, 'd'), (400, 'cd'), (100, 'c'), (90, 'xc'),
                               (50, 'l'), (40, 'xl'), (10, 'x'), (9, 'ix'), (5, 'v'), (4, 'iv'), (1, 'i')):
            while number >= value:
                text += letters
                number -= value
        return (text.upper() if style == 'upper-roman' else text) + '.'
    if style == 'decimal-leading-zero' and -9 <= number <= 9:
        return ('-0%d.' if number < 0 else '0%d.') % abs(number)
    # decimal, and any name no counter style has.
    return '%d.' % number


def style_rules(sheets):
    """The rules of the page's style elements that set a list style, for a
    screen: (selector, specificity, order, important, name, value)."""
    out = []
    for sheet in sheets:
        read_rules(re.sub(r'/\*.*?\*/', ' ', sheet, flags=re.S), True, out)
    return out


def read_rules(text, shown, out):
    at = 0
    while at < len(text):
        brace = text.find('{', at)
        semicolon = text.find(';', at)
        if brace < 0:
            return
        prelude = text[at:brace].replace('<!--', ' ').replace('-->', ' ').strip()
        if prelude.startswith('@') and 0 <= semicolon < brace:
            at = semicolon + 1  # @import, @charset
            continue
        close = block_end(text, brace)
        body = text[brace + 1:close]
        at = close + 1
        if prelude.startswith('@'):
            query = prelude.lower()
            if query.startswith('@media'):
                kinds = re.findall(r'[a-z-]+', re.sub(r'\([^)]*\)', '', query[6:]))
                on_screen = not kinds or any(k in ('screen', 'all') for k in kinds if k not in ('only', 'and'))
                if 'not' in kinds:
                    on_screen = None
                if '(' in query:
                    on_screen = None  # depends on the window
                read_rules(body, on_screen if shown else False, out)
            elif query.startswith(('@supports', '@layer', '@document')):
                read_rules(body, None if shown else False, out)
            continue
        for name, value, important in css_declarations(body):
            if not name.startswith('list-style'):
                continue
            if shown is None:
                raise ValueError('a list style set under %r' % prelude[:60])
            if not shown:
                continue
            for selector in prelude.split(','):
                out.append((selector.strip(), len(out), important, name, value))


def block_end(text, brace):
    depth = 0
    for at in range(brace, len(text)):
        if text[at] == '{':
            depth += 1
        elif text[at] == '}':
            depth -= 1
            if depth == 0:
                return at
    return len(text)


def css_declarations(body):
    for declaration in body.split(';'):
        name, colon, value = declaration.partition(':')
        if not colon:
            continue
        value = value.strip()
        important = bool(re.search(r'!\s*important\s*$', value, re.I))
        value = re.sub(r'!\s*important\s*$', '', value, flags=re.I).strip()
        yield name.strip().lower(), value, important


def list_style_values(name, value):
    """The list-style-type and list-style-image a declaration sets, as
    (name, value) pairs; nothing for a value a browser drops."""
    if name == 'list-style-type':
        kind = style_type(value)
        return [] if kind is None else [('list-style-type', kind)]
    if name == 'list-style-image':
        image = style_image(value)
        return [] if image is None else [('list-style-image', image)]
    if name != 'list-style':
        return []
    if value.lower() in CSS_WIDE:
        return [('list-style-type', value.lower()), ('list-style-image', value.lower())]
    kind = image = None
    nones = 0
    for token in re.findall(r'url\([^)]*\)|"[^"]*"|\'[^\']*\'|[^\s]+', value):
        lower = token.lower()
        if lower == 'none':
            nones += 1
        elif lower in ('inside', 'outside'):
            continue
        elif lower.startswith(('url(', 'linear-gradient(', 'radial-gradient(')):
            if image is not None:
                return []
            image = token
        elif kind is None and style_type(token) is not None:
            kind = style_type(token)
        else:
            return []
    if nones > 2 or (nones == 2 and (kind or image)):
        return []
    if nones:
        if kind is None:
            kind = 'none'
            nones -= 1
        if nones and image is None:
            image = 'none'
    return [('list-style-type', kind or 'disc'), ('list-style-image', image or 'none')]


def style_type(value):
    value = value.strip()
    if len(value) >= 2 and value[0] == value[-1] and value[0] in '"\'':
        return ('string', value[1:-1])
    lower = value.lower()
    if re.fullmatch(r'-?[a-z_][a-z0-9_-]*', lower):
        return lower
    if lower.startswith('symbols('):
        raise ValueError('list style %s not read' % value)
    return None


def style_image(value):
    lower = value.strip().lower()
    if lower in CSS_WIDE or lower == 'none':
        return lower
    if re.fullmatch(r"url\(\s*(''|\"\"|)\s*\)", lower):
        return 'none'  # an empty address: no picture, the marker shows
    if lower.startswith(('url(', 'linear-gradient(', 'radial-gradient(')):
        return value.strip()
    return None


def declarations(node, rules):
    """(key, name, value) of each list style declaration for the element:
    key orders them as the cascade does (important, inline, specificity,
    order)."""
    for selector, order, important, name, value in rules:
        specificity = selector_match(selector, node)
        if specificity is not None:
            for pair in list_style_values(name, value):
                yield (important, 0, specificity, order), pair[0], pair[1]
    inline = node.attrs.get('style')
    if inline:
        for order, (name, value, important) in enumerate(css_declarations(inline)):
            for pair in list_style_values(name, value):
                yield (important, 1, (0, 0, 0), order), pair[0], pair[1]


COMPOUND = re.compile(r'(\*|[a-zA-Z][\w-]*)?((?:[.#][\w-]+|\[[^\]]*\]|::?[\w-]+(?:\([^)]*\))?)*)')
NEVER = ('hover', 'active', 'focus', 'focus-within', 'focus-visible', 'visited', 'target')
PSEUDO_ELEMENTS = ('before', 'after', 'first-line', 'first-letter', 'selection', 'placeholder', 'backdrop')


def selector_match(selector, node):
    """The specificity with which the selector matches the element, or
    None; ValueError for a selector the check does not read."""
    parts = re.split(r'\s*([>+~])\s*|\s+', selector.strip())
    compounds = []
    combinator = ' '
    for at, part in enumerate(parts):
        if at % 2 == 1:
            if part:
                combinator = part
            continue
        if not part:
            continue
        found = COMPOUND.fullmatch(part)
        if not found:
            raise ValueError('selector %r not read' % selector)
        compounds.append((combinator, found.group(1), re.findall(r'[.#][\w-]+|\[[^\]]*\]|::?[\w-]+(?:\([^)]*\))?',
                                                                  found.group(2))))
        combinator = ' '
    if not compounds:
        raise ValueError('selector %r not read' % selector)
    specificity = [0, 0, 0]
    for _, tag, pieces in compounds:
        specificity[2] += bool(tag and tag != '*')
        for piece in pieces:
            if piece.startswith('#'):
                specificity[0] += 1
            elif piece.startswith('::') or piece.lstrip(':').lower() in PSEUDO_ELEMENTS:
                if piece.lstrip(':').lower() == 'marker':
                    raise ValueError('selector %r not read' % selector)
                return None  # not the element itself
            else:
                specificity[1] += 1
    return tuple(specificity) if matches(compounds, len(compounds) - 1, node, selector) else None


def compound_matches(tag, pieces, node, selector):
    if node.tag.startswith('#'):
        return False
    if tag and tag != '*' and tag.lower() != node.tag:
        return False
    for piece in pieces:
        if piece.startswith('.'):
            if piece[1:] not in (node.attrs.get('class') or '').split():
                return False
        elif piece.startswith('#'):
            if node.attrs.get('id') != piece[1:]:
                return False
        elif piece.startswith('['):
            found = re.fullmatch(r'\[\s*([\w-]+)\s*(?:([~|^$*]?=)\s*(?:"([^"]*)"|\'([^\']*)\'|([^\]\s]*))\s*)?\]',
                                 piece)
            if not found:
                raise ValueError('selector %r not read' % selector)
            name, operator = found.group(1).lower(), found.group(2)
            want = next((g for g in found.group(3, 4, 5) if g is not None), None)
            have = node.attrs.get(name)
            if have is None:
                return False
            if operator == '=' and have != want:
                return False
            if operator == '~=' and want not in have.split():
                return False
            if operator in ('|=', '^=', '$=', '*='):
                raise ValueError('selector %r not read' % selector)
        else:
            name = piece.lstrip(':').lower()
            if name in NEVER:
                return False
            if name == 'link':
                if node.tag != 'a' or 'href' not in node.attrs:
                    return False
            elif name == 'first-child':
                siblings = [c for c in node.parent.children if isinstance(c, Node)]
                if siblings[0] is not node:
                    return False
            elif name == 'last-child':
                siblings = [c for c in node.parent.children if isinstance(c, Node)]
                if siblings[-1] is not node:
                    return False
            else:
                raise ValueError('selector %r not read' % selector)
    return True


def matches(compounds, at, node, selector):
    combinator, tag, pieces = compounds[at]
    if not compound_matches(tag, pieces, node, selector):
        return False
    if at == 0:
        return True
    if combinator == '>':
        return node.parent is not None and matches(compounds, at - 1, node.parent, selector)
    if combinator == ' ':
        parent = node.parent
        while parent is not None:
            if matches(compounds, at - 1, parent, selector):
                return True
            parent = parent.parent
        return False
    siblings = [c for c in node.parent.children if isinstance(c, Node)]
    before = siblings[:siblings.index(node)]
    if combinator == '+':
        return bool(before) and matches(compounds, at - 1, before[-1], selector)
    return any(matches(compounds, at - 1, s, selector) for s in before)


class PageReading(html.parser.HTMLParser):
    """One reading of a page for its flow and, when lists is set, its
    lists."""

    def __init__(self, flow=None, lists=None):
        super().__init__(convert_charrefs=True)
        self.flow = flow
        self.lists = lists

    def handle_starttag(self, tag, attrs):
        if self.flow is not None:
            self.flow.handle_starttag(tag, attrs)
        if self.lists is not None:
            self.lists.start(tag, attrs)

    def handle_startendtag(self, tag, attrs):
        if self.flow is not None:
            self.flow.handle_startendtag(tag, attrs)
        if self.lists is not None:
            # A browser reads <li/> as <li>; in SVG and MathML the element ends.
            self.lists.start(tag, attrs, closed=True)

    def handle_endtag(self, tag):
        if self.flow is not None:
            self.flow.handle_endtag(tag)
        if self.lists is not None:
            self.lists.end(tag)

    def handle_data(self, data):
        if self.flow is not None:
            self.flow.handle_data(data)
        if self.lists is not None:
            self.lists.data(data)

    def close(self):
        super().close()
        if self.flow is not None:
            self.flow.close()


def record_flow(data, passthru_markup):
    """The records' reading of the page: the text of TEXT records, a
    boundary at each paragraph and line break, and each table's cells at
    the row and column of their CDTABLECELL. Pass-thru HTML is text as it
    stands, or with passthru_markup the text of its markup."""
    flow = []
    stack = [flow]  # the flow text goes to, and each open table's
    tables = []
    runs = []
    passthru = False
    for signature, record in records(data):
        if signature in TEXT_SIGNATURES:
            if len(record) < 8:
                raise ValueError('TEXT record of %d bytes' % len(record))
            run = {'payload': bytes(record[8:]), 'passthru': passthru}
            runs.append(run)
            stack[-1].append(run)
        elif signature in (PARAGRAPH, PABREFERENCE, HORIZONTAL_RULE) or signature in LAYOUT_RECORDS:
            # Pass-thru HTML is written as it stands; a rule stands on a
            # line of its own.
            if not passthru or signature != PARAGRAPH:
                stack[-1].append(BOUNDARY)
        elif signature in (0xA3, 0xCF):
            table = Table()
            stack[-1].extend((BOUNDARY, table))
            tables.append((table, len(stack)))
            stack.append(stack[-1])
        elif signature in (0xA4, 0xD0):
            if not tables:
                raise ValueError('a table cell outside a table')
            if len(record) < 16:
                raise ValueError('TABLECELL record of %d bytes' % len(record))
            table, depth = tables[-1]
            cell = []
            table.cells.append((record[2], record[3], cell))
            del stack[depth:]
            stack.append(cell)
        elif signature in (0xA5, 0xD1):
            if tables:
                _, depth = tables.pop()
                del stack[depth:]
            stack[-1].append(BOUNDARY)
        elif signature == HTML_BEGIN:
            passthru = True
        elif signature == HTML_END:
            passthru = False
    texts = decode_all([run['payload'] for run in runs])
    for run, text in zip(runs, texts):
        # Pass-thru HTML shows as the text of its markup.
        run['text'] = (html.unescape(re.sub(r'<[^>]*>', '', text)) if run['passthru'] and passthru_markup
                       else text)
    return flow


def flow_text(flow):
    """A flow as compared: white space, nbsp and boundaries as one blank,
    none at the start, at the end and next to a table's marks; a table as
    its cells with text, row by row, each row in column order."""
    parts = []
    for piece in flow:
        if isinstance(piece, str):
            parts.append(piece)
        elif isinstance(piece, dict):
            parts.append(piece['text'].replace('\0', BOUNDARY))
        elif isinstance(piece, list):
            parts.append(flow_text(piece))
        else:
            cells = sorted((row, column, flow_text(cell)) for row, column, cell in piece.cells)
            shown = ''
            row_shown = None
            for row, column, text in cells:
                if not text:
                    continue
                if row != row_shown:
                    shown += '%srow %d%s' % (OPEN, row, CLOSE)
                    row_shown = row
                shown += '%scell %d%s%s' % (OPEN, column, CLOSE, text)
            parts.append(' %stable%s%s%s/table%s ' % (OPEN, CLOSE, shown, OPEN, CLOSE) if shown else BOUNDARY)
    text = re.sub(r'[\s\u00a0%s]+' % BOUNDARY, ' ', ''.join(parts))
    return re.sub(' ?(%s[^%s]*%s) ?' % (OPEN, CLOSE, CLOSE), r'\1', text).strip(' ')


def readable(text):
    return text.replace(OPEN, '[').replace(CLOSE, ']')


def page_text(data):
    """The page's characters: in the character set its meta element
    declares, else UTF-8, else Windows-1252 as browsers read it."""
    declared = re.search(rb'<meta[^>]*charset\s*=\s*["\']?([-\w:.]+)', data, re.I)
    if declared:
        try:
            return data.decode(declared.group(1).decode('ascii'), errors='replace')
        except LookupError:
            pass
    try:
        return data.decode('utf-8')
    except UnicodeDecodeError:
        return data.decode('cp1252', errors='replace')


def shown_item(item, start=0):
    depth, marker, text = item
    text = ('...' if start else '') + (text[start:] if len(text) <= start + 60 else text[start:start + 57] + '...')
    return '[depth %d] %s %r' % (depth, marker or '(no marker)', text)


def list_faults(want, got):
    """The first list item where the page's lists and the rendering's part;
    text shown from a little before where the item texts part."""
    if want == got:
        return []
    at = next((i for i, (a, b) in enumerate(zip(want, got)) if a != b), min(len(want), len(got)))
    start = 0
    if at < min(len(want), len(got)):
        a, b = want[at][2], got[at][2]
        start = max(0, next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b))) - 20)
    return ['lists: item %d of %d/%d: expected %s, got %s' % (
        at + 1, len(want), len(got), shown_item(want[at], start) if at < len(want) else 'no item',
        shown_item(got[at], start) if at < len(got) else 'no item')]


def page_lists(text, path=None, readings=()):
    lists = PageLists(path, readings)
    reading = PageReading(lists=lists)
    reading.feed(text)
    reading.close()
    return lists.items()


READINGS = ('--ids-unread', '--numbers-from-one', '--empty-items-trimmed', '--heading-blocks-joined',
            '--c1-as-windows-1252')
HEADINGS = frozenset(('h1', 'h2', 'h3', 'h4', 'h5', 'h6'))


def c1_as_windows_1252(text):
    """Each C1 control character as the Windows-1252 character of its
    code, where that set has one."""
    def character(match):
        try:
            return bytes([ord(match.group())]).decode('cp1252')
        except UnicodeDecodeError:
            return match.group()
    return re.sub('[\x80-\x9f]', character, text)


def page_faults(page_path, records_path, passthru_markup, rendered_path=None, readings=()):
    """The differences between the text a page shows and the text of the
    records; with a rendering of the records, between the page's lists (in
    the readings named) and the rendering's."""
    flow = PageFlow(readings)
    lists = PageLists(page_path, readings) if rendered_path else None
    reading = PageReading(flow, lists)
    with open(page_path, 'rb') as f:
        text = page_text(f.read())
    reading.feed(c1_as_windows_1252(text) if '--c1-as-windows-1252' in readings else text)
    reading.close()
    with open(records_path, 'rb') as f:
        got = flow_text(record_flow(f.read(), passthru_markup))
    want = flow_text(flow.flow)
    faults = []
    if want != got:
        at = next((i for i, (a, b) in enumerate(zip(want, got)) if a != b), min(len(want), len(got)))
        start = max(0, at - 60)
        faults.append('text: at %d of %d/%d: expected %r, got %r' % (
            at, len(want), len(got), readable(want[start:at + 60]), readable(got[start:at + 60])))
    if rendered_path:
        with open(rendered_path, 'rb') as f:
            faults += list_faults(lists.items(), page_lists(page_text(f.read())))
    return faults


def rendered_of(flags):
    """The rendering named by a --rendered=FILE flag, or None."""
    return next((flag[len('--rendered='):] for flag in flags if flag.startswith('--rendered=')), None)


def palette_of(path):
    with open(path, 'rb') as f:
        data = f.read()
    return list(struct.unpack('<%dI' % (len(data) // 4), data[:len(data) // 4 * 4]))


def rendered_list_faults(page_path, rendered_path, readings=()):
    """The list faults of a rendering against the page it was made from,
    the page's lists in the readings named."""
    with open(page_path, 'rb') as f:
        want = page_lists(page_text(f.read()), page_path, readings)
    with open(rendered_path, 'rb') as f:
        return list_faults(want, page_lists(page_text(f.read())))


def main(argv):
    if len(argv) >= 4 and argv[0] == 'roundtrip':
        palette = palette_of(argv[1])
        with open(argv[2], 'rb') as f:
            original = Item(f.read(), palette)
        with open(argv[3], 'rb') as f:
            imported = Item(f.read(), palette)
        faults = compare(original, imported, '--reduced' in argv[4:], '--text-only' in argv[4:])
    elif len(argv) == 3 and argv[0] == 'batch':
        palette = palette_of(argv[1])
        failed = False
        with open(argv[2], encoding='utf-8') as f:
            lines = [line.rstrip('\n').split('\t') for line in f if line.strip()]
        for label, original_path, imported_path, flags in lines:
            try:
                with open(original_path, 'rb') as f:
                    original = Item(f.read(), palette)
                with open(imported_path, 'rb') as f:
                    imported = Item(f.read(), palette)
                faults = compare(original, imported, '--reduced' in flags, '--text-only' in flags)
            except ValueError as error:
                faults = ['bad: %s' % error]
            for fault in faults or ['ok']:
                print('%s: %s' % (label, fault))
            failed = failed or bool(faults)
        return 1 if failed else 0
    elif len(argv) >= 3 and argv[0] == 'page':
        faults = page_faults(argv[1], argv[2], '--passthru-markup' in argv[3:], rendered_of(argv[3:]),
                             [flag for flag in argv[3:] if flag in READINGS])
    elif len(argv) == 2 and argv[0] == 'lists':
        failed = False
        with open(argv[1], encoding='utf-8') as f:
            lines = [line.rstrip('\n').split('\t') for line in f if line.strip()]
        for label, page_path, rendered_path, *flags in lines:
            try:
                faults = rendered_list_faults(page_path, rendered_path,
                                              [flag for flag in ' '.join(flags).split() if flag in READINGS])
            except ValueError as error:
                faults = ['bad: %s' % error]
            for fault in faults or ['ok']:
                print('%s: %s' % (label, fault))
            failed = failed or bool(faults)
        return 1 if failed else 0
    elif len(argv) == 3 and argv[0] == 'lists':
        faults = rendered_list_faults(argv[1], argv[2])
    elif len(argv) == 2 and argv[0] == 'pages':
        failed = False
        with open(argv[1], encoding='utf-8') as f:
            lines = [line.rstrip('\n').split('\t') for line in f if line.strip()]
        for label, page_path, records_path, flags in lines:
            try:
                faults = page_faults(page_path, records_path, '--passthru-markup' in flags,
                                     rendered_of(flags.split()),
                                     [flag for flag in flags.split() if flag in READINGS])
            except ValueError as error:
                faults = ['bad: %s' % error]
            for fault in faults or ['ok']:
                print('%s: %s' % (label, fault))
            failed = failed or bool(faults)
        return 1 if failed else 0
    elif len(argv) == 2 and argv[0] == 'text':
        with open(argv[1], 'rb') as f:
            print(text_of(Item(f.read(), [0] * 240)))
        return 0
    else:
        raise SystemExit(__doc__)
    for fault in faults:
        print(fault)
    if not faults:
        print('ok')
    return 1 if faults else 0


if __name__ == '__main__':
    try:
        sys.exit(main(sys.argv[1:]))
    except ValueError as error:
        print('bad: %s' % error)
        sys.exit(2)
