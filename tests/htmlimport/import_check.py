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
page HTML IMPORTED [--passthru-markup]
        The text a browser shows of the page, as Python's html.parser reads
        it (title, script and style left out), equals the text of
        IMPORTED's TEXT records, both with white space normalised and nbsp
        as a blank: each block edge of the page (a block element's start or
        end, br, hr, a table) is a paragraph or line break in the records,
        or at least a blank. Tables are compared cell by cell: each cell of
        the records with text, at the row and column of its CDTABLECELL,
        against the cells of the page, a cell spanning rows or columns at
        the last row and column of its spans (where the records keep it),
        rows past the 255th and columns past the 64th in further tables (a
        cell before the 64th column spanning rows into a further table goes
        on there at its columns, so the cells after it keep theirs).
        Pass-thru HTML is text as the page shows it, or with
        --passthru-markup (a page rendered from IMPORTED) the text of its
        markup.
pages LIST
        The page check of each line of LIST: a label, HTML, IMPORTED and the
        flags, separated by tabs; a line of answer each, as batch gives.
text IMPORTED
        Prints the decoded, normalised text of the records.

Prints "ok" or one line for each difference found.
"""
import html
import html.parser
import re
import struct
import subprocess
import sys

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
    libtidy put it; a caption too, as a browser shows it above the table."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.hidden = 0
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
            self.place().extend((BOUNDARY, before, table, BOUNDARY))
            self.stack.append({'table': table, 'before': before})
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
            state['before'].extend((BOUNDARY, flow, BOUNDARY))
            self.stack.append(flow)
        elif tag in BLOCKS:
            self.add(BOUNDARY)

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
            self.add(BOUNDARY)

    def handle_data(self, data):
        if not self.hidden:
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
        elif signature in (PARAGRAPH, PABREFERENCE) or signature in LAYOUT_RECORDS:
            # Pass-thru HTML is written as it stands.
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


def page_faults(page_path, records_path, passthru_markup):
    """The differences between the text a page shows and the text of the
    records."""
    parser = PageFlow()
    with open(page_path, 'rb') as f:
        parser.feed(page_text(f.read()))
    parser.close()
    with open(records_path, 'rb') as f:
        got = flow_text(record_flow(f.read(), passthru_markup))
    want = flow_text(parser.flow)
    if want == got:
        return []
    at = next((i for i, (a, b) in enumerate(zip(want, got)) if a != b), min(len(want), len(got)))
    start = max(0, at - 60)
    return ['text: at %d of %d/%d: expected %r, got %r' % (at, len(want), len(got), readable(want[start:at + 60]),
                                                           readable(got[start:at + 60]))]


def palette_of(path):
    with open(path, 'rb') as f:
        data = f.read()
    return list(struct.unpack('<%dI' % (len(data) // 4), data[:len(data) // 4 * 4]))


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
    elif len(argv) in (3, 4) and argv[0] == 'page':
        faults = page_faults(argv[1], argv[2], '--passthru-markup' in argv[3:])
    elif len(argv) == 2 and argv[0] == 'pages':
        failed = False
        with open(argv[1], encoding='utf-8') as f:
            lines = [line.rstrip('\n').split('\t') for line in f if line.strip()]
        for label, page_path, records_path, flags in lines:
            try:
                faults = page_faults(page_path, records_path, '--passthru-markup' in flags)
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
