#!/usr/bin/env python3
"""Messages as part items, and the files Python's email package reads in
them, for the tests of the files the MIME import keeps.

parts MESSAGE OUTDIR
    Reads MESSAGE (its line ends made CR LF, as mail travels) and writes
    into OUTDIR:
      part-NN.value   one part item value per part, type word first, in
                      message order (mime_import_check.py's split and
                      mime_check.py's 639 writer)
      expected.txt    "stays" when the body a mail reader shows is not HTML
                      (it stays MIME), else "convert" and then one line per
                      file the note is to hold: its name (UTF-8)
      expected-N.bin  the bytes of the N-th of those files
      text.txt        the body's text as html.parser reads it, runs of
                      blanks and line ends made one blank, ends trimmed
      picture-N.bin   the bytes of the N-th picture the body shows
    The body is the email package's (policy default) get_body(('html',
    'plain')). The pictures are, for each "cid:" source of an img of the
    body in page order, the first image part not sent as an attachment with
    that Content-ID (case ignored; a body of at most 65,341 bytes, which is
    all the import takes). The files are the leaves that are not the body,
    not another form of it (what the same search finds in a
    multipart/alternative around it) and not a picture it shows; each
    named by get_filename(), its directory and control characters taken
    off, or "file001<ext>" .. by its type, one the note already holds
    taking "<stem>_2<ext>" .., a name longer than a stored name's 255 bytes
    (LMBCS) cut before its extension; its bytes those of
    get_payload(decode=True). Prints "ok".

shapes OUTDIR
    Messages of the shapes the choice of body and the files kept depend
    on, each written as by parts into the folder OUTDIR/NAME; prints the
    names, one a line.

seed OUTDIR
    Each shape's part values (at most eight) as one input of
    fuzz/mime_import_fuzz.cpp, OUTDIR/NAME: an option byte (values - 1),
    then each value without its type word behind a 16-bit little-endian
    length.

list FOLDER
    The msg_*.txt files of FOLDER (CPython's email test messages), one a
    line, sorted; nothing when the folder is absent.
"""
import binascii
import email
import glob
import html.parser
import os
import re
import subprocess
import sys
from email import policy

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', 'support'))
import mime_check  # noqa: E402
from mime_import_check import split  # noqa: E402

NAME_MAX = 255  # bytes of a stored file name
INLINE_MAX = 65341  # the longest image body the import takes as a picture
EXTENSIONS = {'text/plain': '.txt', 'text/html': '.html', 'text/calendar': '.ics', 'image/gif': '.gif',
              'image/jpeg': '.jpg', 'image/png': '.png', 'image/svg+xml': '.svg', 'image/bmp': '.bmp',
              'application/pdf': '.pdf',
              'message/rfc822': '.eml'}


def leaves(part, parents, out):
    if part.get_content_maintype() == 'multipart':
        if part.is_multipart():
            for sub in part.get_payload():
                leaves(sub, parents + [part], out)
        return
    out.append((part, parents))


def safe_name(name):
    if not name:
        return ''
    name = re.split(r'[/\\]', name)[-1]
    name = ''.join('_' if ord(c) < 0x20 or ord(c) == 0x7f else c for c in name).strip(' \t')
    return '' if name in ('.', '..') else name


def payload_bytes(part):
    data = part.get_payload(decode=True)
    if data is None:
        inner = part.get_payload()
        data = inner[0].as_bytes() if isinstance(inner, list) and inner else b''
    return data


class PageReader(html.parser.HTMLParser):
    """The text of a page and the sources of its img elements."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.text = []
        self.sources = []

    def handle_starttag(self, tag, attrs):
        if tag == 'img':
            for name, value in attrs:
                if name == 'src' and value:
                    self.sources.append(value)

    handle_startendtag = handle_starttag

    def handle_data(self, data):
        self.text.append(data)


def read_page(body):
    reader = PageReader()
    reader.feed(body.get_content())
    reader.close()
    return re.sub(r'[ \t\r\n]+', ' ', ''.join(reader.text)).strip(), reader.sources


def absolute(url):
    return re.match(r'[A-Za-z][A-Za-z0-9+.-]*:', url) is not None


def unfolded(value):
    return ''.join(str(value).split()) if value is not None else ''


def resolved(base, reference):
    """RFC 3986's resolution, by urllib; the reference as written without
    a base."""
    import urllib.parse
    return urllib.parse.urljoin(base, reference) if base else reference


def part_base(part, parents):
    """The base a part's references resolve against (RFC 2557): its
    Content-Location when that is absolute, else its Content-Base, else its
    multipart's."""
    base = ''
    for p in parents + [part]:
        location = unfolded(p.get('Content-Location'))
        if location and absolute(resolved(base, location)):
            base = resolved(base, location)
            continue
        content_base = unfolded(p.get('Content-Base'))
        if content_base and absolute(resolved(base, content_base)):
            base = resolved(base, content_base)
    return base


LMBCS_LENGTHS = {}


def lmbcs_length(text):
    """The bytes of the name as the note stores it (LMBCS, each character
    on its own, by ICU's uconv)."""
    total = 0
    for c in text:
        if c not in LMBCS_LENGTHS:
            LMBCS_LENGTHS[c] = 1 if c.isascii() else len(subprocess.run(
                ['uconv', '-f', 'utf-8', '-t', 'LMBCS-1'], input=c.encode('utf-8'), stdout=subprocess.PIPE,
                check=True).stdout)
        total += LMBCS_LENGTHS[c]
    return total


def fitted(stem, suffix):
    """The stem cut so that the stored name fits, with the suffix; '' when
    no character of the stem fits."""
    while stem and lmbcs_length(stem + suffix) > NAME_MAX:
        stem = stem[:-1]
    return stem + suffix if stem else ''


def file_name(name, media, taken, generated):
    stem, extension = name, ''
    dot = name.rfind('.')
    if dot > 0:
        stem, extension = name[:dot], name[dot:]
    candidate = fitted(stem, extension) if name else ''
    if name and not candidate:
        stem, extension = name, ''
        candidate = fitted(stem, extension)
    number = 2
    while candidate and candidate.lower() in taken and number < 1000:
        numbered = fitted(stem, '_%d%s' % (number, extension))
        if not numbered:
            break
        candidate = numbered
        number += 1
    while not candidate or candidate.lower() in taken:
        generated[0] += 1
        candidate = 'file%03d%s' % (generated[0], EXTENSIONS.get(media, ''))
    return candidate


def content_id(part):
    value = part.get('Content-ID')
    if value is None:
        return None
    value = str(value).strip()
    if value.startswith('<') and value.endswith('>'):
        value = value[1:-1]
    return value.lower()


def expected_reading(message):
    """What a mail reader shows and keeps of the message: None when its
    body (get_body(('html', 'plain'))) is not HTML; else the body's text,
    the bytes of the pictures it shows in page order, and the files."""
    body = message.get_body(('html', 'plain'))
    if body is None or body.get_content_type() != 'text/html':
        return None
    found = []
    leaves(message, [], found)
    parents = next(ps for p, ps in found if p is body)
    # The other forms of the body: what the same search finds in each
    # alternative around it.
    forms = [body]
    for parent in parents:
        if parent.get_content_type() == 'multipart/alternative':
            forms += [p for _, p in parent._find_body(parent, ('html', 'plain'))]
    text, sources = read_page(body)
    # A picture is shown where a "cid:" source names it, or a source names
    # its Content-Location (RFC 2557): the first GIF or JPEG image (not an
    # attachment, small enough for the import) with that id or location.
    # Other images (PNG, SVG..) are no pictures of the note: files.
    by_id, by_location = {}, {}
    for part, parents in found:
        if part.get_content_type() not in ('image/gif', 'image/jpeg'):
            continue
        if part.get_content_disposition() == 'attachment':
            continue
        location = unfolded(part.get('Content-Location'))
        if location:
            by_location.setdefault(resolved(part_base(parents[-1], parents[:-1]) if parents else '', location), part)
        if len(part.get_payload(decode=False)) > INLINE_MAX or not payload_bytes(part):
            continue
        cid = content_id(part)
        if cid is not None and cid not in by_id:
            by_id[cid] = part
    base = part_base(body, parents)
    shown = []
    for source in sources:
        if source[:4].lower() == 'cid:':
            if source[4:].lower() in by_id:
                shown.append(by_id[source[4:].lower()])
            continue
        part = by_location.get(resolved(base, source))
        if part is not None and len(part.get_payload(decode=False)) <= INLINE_MAX and payload_bytes(part):
            shown.append(part)
    files, taken, generated = [], set(), [0]
    for part, _ in found:
        if any(part is p for p in forms) or any(part is p for p in shown):
            continue
        name = file_name(safe_name(part.get_filename()), part.get_content_type(), taken, generated)
        taken.add(name.lower())
        files.append((name, payload_bytes(part)))
    return text, [payload_bytes(p) for p in shown], files


def command_parts(path, outdir):
    with open(path, 'rb') as f:
        write_parts(f.read(), outdir)
    print('ok')
    return 0


def write_parts(raw, outdir):
    raw = raw.replace(b'\r\n', b'\n').replace(b'\n', b'\r\n')
    for number, (flags, part_type, boundary, headers, body) in enumerate(split(raw)):
        with open(os.path.join(outdir, 'part-%02d.value' % number), 'wb') as f:
            f.write(mime_check.part_value(flags, part_type, boundary, headers, body))
    reading = expected_reading(email.message_from_bytes(raw, policy=policy.default))
    text, pictures, files = reading if reading else (None, [], [])
    with open(os.path.join(outdir, 'expected.txt'), 'wb') as f:
        f.write(b'stays\n' if reading is None else b'convert\n')
        for number, (name, data) in enumerate(files):
            f.write(name.encode('utf-8') + b'\n')
            with open(os.path.join(outdir, 'expected-%d.bin' % number), 'wb') as g:
                g.write(data)
    if text is not None:
        with open(os.path.join(outdir, 'text.txt'), 'wb') as f:
            f.write(text.encode('utf-8'))
    for number, data in enumerate(pictures):
        with open(os.path.join(outdir, 'picture-%d.bin' % number), 'wb') as f:
            f.write(data)


def shape_messages():
    """Messages of the shapes a mail reader's choice of body and the files
    it keeps depend on, by name (LF line ends)."""
    import base64
    import quopri
    from mime_import_messages import gif_bytes, jpeg_bytes

    def b64(data):
        text = base64.b64encode(data).decode('ascii')
        return '\n'.join(text[i:i + 76] for i in range(0, len(text), 76))

    def qp(data):
        return quopri.encodestring(data).decode('ascii')

    top = 'From: a@example.com\nTo: b@example.com\nSubject: shapes\nMIME-Version: 1.0\n'
    html = 'Content-Type: text/html; charset=utf-8\n\n<html><body><p>REAL BODY</p></body></html>\n'
    plain = 'Content-Type: text/plain; charset=utf-8\n\nplain body\n'
    red, blue, green = gif_bytes((255, 0, 0)), gif_bytes((0, 0, 255)), gif_bytes((0, 255, 0))
    PNG = b'\x89PNG\r\n\x1a\n' + bytes(24)
    messages = {
        'html-attachment-before-the-body':
            top + 'Content-Type: multipart/mixed; boundary="m"\n\n'
            '--m\nContent-Type: text/html; charset=utf-8\nContent-Disposition: attachment; filename=a.html\n\n'
            '<html><body><p>ATTACHED PAGE</p></body></html>\n'
            '--m\nContent-Type: multipart/alternative; boundary="a"\n\n'
            '--a\n' + plain + '--a\n' + html + '--a--\n--m--\n',
        'plain-body-with-an-html-attachment':
            top + 'Content-Type: multipart/mixed; boundary="m"\n\n--m\n' + plain +
            '--m\nContent-Type: text/html; charset=utf-8\nContent-Disposition: attachment; filename=page.html\n\n'
            '<html><body><p>ATTACHED PAGE</p></body></html>\n--m--\n',
        'plain-body-before-an-inline-html-part':
            top + 'Content-Type: multipart/mixed; boundary="m"\n\n--m\n' + plain + '--m\n' + html + '--m--\n',
        'inline-images-the-page-does-not-show':
            top + 'Content-Type: multipart/related; boundary="r"\n\n'
            '--r\nContent-Type: text/html; charset=utf-8\n\n'
            '<html><body><p>REAL BODY <img src="cid:Shown@example"><img src="cid:missing@example"> between '
            '<img src="cid:shown@example"></p></body></html>\n'
            '--r\nContent-Type: image/gif\nContent-ID: <shown@example>\nContent-Transfer-Encoding: base64\n\n' +
            b64(red) + '\n'
            '--r\nContent-Type: image/jpeg\nContent-ID: <photo@example>\nContent-Disposition: inline; '
            'filename=photo.jpg\nContent-Transfer-Encoding: base64\n\n' + b64(jpeg_bytes(500)) + '\n'
            '--r\nContent-Type: image/gif\nContent-Transfer-Encoding: base64\n\n' + b64(blue) + '\n'
            '--r\nContent-Type: image/gif\nContent-ID: <shown@example>\nContent-Transfer-Encoding: base64\n\n' +
            b64(green) + '\n--r--\n',
        'three-alternatives':
            top + 'Content-Type: multipart/alternative; boundary="a"\n\n--a\n' + plain + '--a\n' + html +
            '--a\nContent-Type: text/calendar; method=REQUEST; charset=utf-8\n\n'
            'BEGIN:VCALENDAR\nMETHOD:REQUEST\nEND:VCALENDAR\n--a--\n',
        'alternative-around-a-related-body':
            top + 'Content-Type: multipart/mixed; boundary="m"\n\n'
            '--m\nContent-Type: multipart/alternative; boundary="a"\n\n--a\n' + plain +
            '--a\nContent-Type: multipart/related; boundary="r"\n\n'
            '--r\nContent-Type: text/html; charset=utf-8\n\n'
            '<html><body><p>REAL BODY</p><img src=cid:logo@example></body></html>\n'
            '--r\nContent-Type: image/gif\nContent-ID: <logo@example>\nContent-Transfer-Encoding: base64\n\n' +
            b64(red) + '\n--r\nContent-Type: text/plain; charset=utf-8\n\nnot the body\n--r--\n'
            '--a--\n--m\nContent-Type: text/html; charset=utf-8\nContent-Disposition: inline\n\n'
            '<html><body><p>second page</p></body></html>\n--m--\n',
        'related-whose-start-names-the-page':
            top + 'Content-Type: multipart/related; boundary="r"; start="<page@example>"\n\n'
            '--r\nContent-Type: image/gif\nContent-ID: <first@example>\nContent-Transfer-Encoding: base64\n\n' +
            b64(red) + '\n'
            '--r\nContent-Type: text/html; charset=utf-8\nContent-ID: <page@example>\n\n'
            '<html><body><p>REAL BODY <img src="cid:first@example"></p></body></html>\n--r--\n',
        'related-beginning-with-an-image':
            top + 'Content-Type: multipart/related; boundary="r"\n\n'
            '--r\nContent-Type: image/gif\nContent-ID: <first@example>\nContent-Transfer-Encoding: base64\n\n' +
            b64(red) + '\n'
            '--r\nContent-Type: text/html; charset=utf-8\n\n'
            '<html><body><p>REAL BODY <img src="cid:first@example"></p></body></html>\n--r--\n',
        'an-image-whose-headers-name-base64':
            top + 'Content-Type: multipart/related; boundary="r"\n\n'
            '--r\nContent-Type: text/html; charset=utf-8\n\n'
            '<html><body><p>REAL BODY</p><img src="cid:base64-logo@example"></body></html>\n'
            '--r\nContent-Type: image/gif; name="base64.gif"\nContent-ID: <base64-logo@example>\n'
            'Content-Transfer-Encoding: quoted-printable\n\n' + qp(blue) + '\n'
            '--r\nContent-Type: image/gif; name="base64.gif"\nContent-ID: <unshown@example>\n'
            'Content-Transfer-Encoding: quoted-printable\n\n' + qp(green) + '\n--r--\n',
        'quoted-printable-ending-in-a-soft-break':
            top + 'Content-Type: multipart/mixed; boundary="m"\n\n--m\n' + html +
            '--m\nContent-Type: text/plain\nContent-Disposition: attachment; filename=soft.txt\n'
            'Content-Transfer-Encoding: quoted-printable\n\nabc=\n'
            '--m\nContent-Type: text/plain\nContent-Disposition: attachment; filename=odd.txt\n'
            'Content-Transfer-Encoding: quoted-printable\n\na==b =4g =zz caf=E9 =\nend=\n--m--\n',
        'uuencoded-attachments':
            top + 'Content-Type: multipart/mixed; boundary="m"\n\n--m\n' + html +
            '--m\nContent-Type: application/octet-stream\nContent-Disposition: attachment; filename=uu.bin\n'
            'Content-Transfer-Encoding: x-uuencode\n\n' +
            'begin 644 uu.bin\n' + ''.join(binascii.b2a_uu(red[i:i + 45]).decode('ascii')
                                            for i in range(0, len(red), 45)) + '`\nend\n'
            '--m\nContent-Type: text/plain\nContent-Disposition: attachment; filename=short.txt\n'
            'Content-Transfer-Encoding: uuencode\n\nbegin 0o6_44 short.txt\n#86)C  \n$9&5F\nend\n'
            '--m\nContent-Type: text/plain\nContent-Disposition: attachment; filename=nobegin.txt\n'
            'Content-Transfer-Encoding: x-uuencode\n\n#86)C\nend\n'
            '--m\nContent-Type: text/plain\nContent-Disposition: attachment; filename=garbage.txt\n'
            'Content-Transfer-Encoding: x-uue\n\nbegin 600 garbage.txt\n#86)C~~~\n%86)C\nend\n'
            '--m\nContent-Type: text/plain\nContent-Disposition: attachment; filename=truncated.txt\n'
            'Content-Transfer-Encoding: x-uuencode\n\nbegin 600 truncated.txt\n#86)C\n\nend\n--m--\n',
        'long-file-names':
            top + 'Content-Type: multipart/mixed; boundary="m"\n\n--m\n' + html +
            '--m\nContent-Type: application/pdf\nContent-Disposition: attachment; filename="' + 'x' * 296 +
            '.pdf"\n\none\n'
            '--m\nContent-Type: application/pdf\nContent-Disposition: attachment; filename="' + 'x' * 296 +
            '.pdf"\n\ntwo\n'
            '--m\nContent-Type: text/plain\nContent-Disposition: attachment; filename*=UTF-8\'\'' +
            '%C3%A9' * 300 + '.txt\n\nthree\n'
            '--m\nContent-Type: text/plain\nContent-Disposition: attachment; filename="a.' + 'y' * 300 +
            '"\n\nfour\n--m--\n',
        'images-named-by-content-location':
            top + 'Content-Type: multipart/related; boundary="r"\nContent-Location: http://example.com/mail/\n\n'
            '--r\nContent-Type: text/html; charset=utf-8\n\n'
            '<html><body><p>REAL BODY <img src="http://example.com/logo.gif"> and <img src=pics/photo.jpg> '
            'and <img src="http://example.com/img?id=1&amp;s=2"> <img src="../mail/pics/photo.jpg"></p>'
            '</body></html>\n'
            '--r\nContent-Type: image/gif\nContent-Location: http://example.com/logo.gif\n'
            'Content-Transfer-Encoding: base64\n\n' + b64(red) + '\n'
            '--r\nContent-Type: image/jpeg\nContent-Location: pics/photo.jpg\nContent-Transfer-Encoding: base64\n\n' +
            b64(jpeg_bytes(400)) + '\n'
            '--r\nContent-Type: image/gif\nContent-Location: http://example.com/img?id=1&s=2\n'
            'Content-Transfer-Encoding: base64\n\n' + b64(blue) + '\n'
            '--r\nContent-Type: image/gif\nContent-Location: http://example.com/unshown.gif\n'
            'Content-Transfer-Encoding: base64\n\n' + b64(green) + '\n'
            '--r\nContent-Type: image/gif\nContent-Location: http://example.com/logo.gif\n'
            'Content-Transfer-Encoding: base64\n\n' + b64(gif_bytes((9, 9, 9))) + '\n--r--\n',
        'images-named-by-relative-locations':
            top + 'Content-Type: multipart/related; boundary="r"\n\n'
            '--r\nContent-Type: text/html; charset=utf-8\n\n'
            '<html><body><p>REAL BODY <img src="logo.gif"> <img src="cid:also@example"></p></body></html>\n'
            '--r\nContent-Type: image/gif\nContent-Location: logo.gif\nContent-Transfer-Encoding: base64\n\n' +
            b64(red) + '\n'
            '--r\nContent-Type: image/gif\nContent-ID: <also@example>\nContent-Location: other.gif\n'
            'Content-Transfer-Encoding: base64\n\n' + b64(blue) + '\n--r--\n',
        'unshown-inline-png-and-svg':
            top + 'Content-Type: multipart/related; boundary="r"\n\n'
            '--r\nContent-Type: text/html; charset=utf-8\n\n'
            '<html><body><p>REAL BODY <img src="cid:shown@example"> <img src="cid:png@example"></p></body></html>\n'
            '--r\nContent-Type: image/gif\nContent-ID: <shown@example>\nContent-Transfer-Encoding: base64\n\n' +
            b64(red) + '\n'
            '--r\nContent-Type: image/png\nContent-ID: <png@example>\nContent-Transfer-Encoding: base64\n\n' +
            b64(PNG + b'shown') + '\n'
            '--r\nContent-Type: image/png\nContent-Disposition: inline; filename=chart.png\n'
            'Content-Transfer-Encoding: base64\n\n' + b64(PNG + b'chart') + '\n'
            '--r\nContent-Type: image/svg+xml\nContent-Transfer-Encoding: base64\n\n' +
            b64(b'<svg xmlns="http://www.w3.org/2000/svg" width="1" height="1"/>') + '\n'
            '--r\nContent-Type: image/svg+xml; name="drawing.svg"\n\n<svg xmlns="http://www.w3.org/2000/svg"/>\n'
            '--r--\n',
        'html-body-with-an-inline-png':
            top + 'Content-Type: multipart/mixed; boundary="m"\n\n--m\n' + html +
            '--m\nContent-Type: image/png\nContent-Disposition: inline\nContent-Transfer-Encoding: base64\n\n' +
            b64(PNG + b'inline') + '\n--m--\n',
        'html-in-windows-1254':
            top + 'Content-Type: multipart/alternative; boundary="a"\n\n--a\n' + plain +
            '--a\nContent-Type: text/html; charset=windows-1254\nContent-Transfer-Encoding: quoted-printable\n\n' +
            qp('<html><body><p>REAL BODY G\u00fcnayd\u0131n \u0130\u015f\u0131k \u20ac</p></body></html>\n'
               .encode('cp1254')) + '\n--a\nContent-Type: application/octet-stream\nContent-Disposition: '
            'attachment; filename*=windows-1254\'\'%DDlk%FE.bin\n\nbytes\n--a--\n',
        'html-in-latin-9':
            top + 'Content-Type: multipart/mixed; boundary="m"\n\n'
            '--m\nContent-Type: text/html; charset="latin9"\nContent-Transfer-Encoding: base64\n\n' +
            b64('<html><body><p>REAL BODY \u20ac \u0153uvre \u0160\u017d</p></body></html>\n'.encode('iso8859_15')) +
            '\n--m\nContent-Type: text/plain\nContent-Disposition: attachment; filename="=?iso-8859-15?Q?=A4uro.txt?="'
            '\n\nfile\n--m--\n',
    }
    return messages


def main():
    if len(sys.argv) == 3 and sys.argv[1] == 'shapes':
        for name, text in shape_messages().items():
            folder = os.path.join(sys.argv[2], name)
            os.makedirs(folder, exist_ok=True)
            write_parts(text.encode('ascii'), folder)
            print(name)
        return 0
    if len(sys.argv) == 3 and sys.argv[1] == 'seed':
        import struct
        for name, text in shape_messages().items():
            raw = text.encode('ascii').replace(b'\n', b'\r\n')
            values = [mime_check.part_value(*fields)[2:] for fields in split(raw)][:8]
            with open(os.path.join(sys.argv[2], name), 'wb') as f:
                f.write(bytes([len(values) - 1]) + b''.join(struct.pack('<H', len(v)) + v for v in values))
            print(name)
        return 0
    if len(sys.argv) == 4 and sys.argv[1] == 'parts':
        return command_parts(sys.argv[2], sys.argv[3])
    if len(sys.argv) == 3 and sys.argv[1] == 'list':
        for path in sorted(glob.glob(os.path.join(sys.argv[2], 'msg_*.txt'))):
            print(os.path.basename(path))
        return 0
    raise SystemExit(__doc__)


if __name__ == '__main__':
    sys.exit(main())
