#!/usr/bin/env python3
"""Messages for the MIME import's tests, built with Python's email package.

build OUTDIR CASE
    Builds the message of CASE, has it checked by mime_check.py's checker
    (ascii-stray must draw exactly its stray byte's complaint from it), and
    writes into OUTDIR:
      message.eml     the message (CR LF line ends)
      part-NN.value   one part item value per part, type word first, in
                      message order (mime_check.py's 639 writer): the top
                      headers as a prolog part, each leaf as a body part with
                      its boundary line, headers and body, the closing
                      boundary as an epilog part
      text.txt        the text html.parser reads from the HTML part (UTF-8),
                      runs of white space made one blank, ends trimmed
      image-N.bin     the bytes of the N-th image part (from 0)
      file-NAME       the bytes of each application part by the file name
                      the import gives it
      attached-NAME   the bytes of a file the note holds under NAME before
                      the import: an image part that names it as its
                      attachment stands for these bytes, not its own body
    Prints "ok" or the checker's complaint (exit status 1).

images OUTDIR FILE...
    Compares FILE (in order) with the image parts of OUTDIR's message.eml as
    the email package reads them: a part whose disposition is "attachment"
    with a file name stands for OUTDIR's attached-NAME, any other for its
    decoded body. Prints "ok" or the first difference (exit status 1).

seed OUTFILE CASE
    The part values of CASE (built as above in a scratch folder) as one
    input of fuzz/mime_import_fuzz.cpp: an option byte (values - 1, bit 3
    for web images allowed), then each value without its type word behind a
    16-bit little-endian length.

Cases: qp-latin1, qp-latin1-references, qp-latin1-meta-http-equiv,
qp-latin1-meta-named, base64-utf8, ascii-stray, cid-images, attached-images,
attachments, png, bmp, web-image, seed-all (every kind of part in one message, for the fuzz
corpus).
"""
import html.parser
import os
import re
import struct
import subprocess
import sys
from email import policy
from email.mime.application import MIMEApplication
from email.mime.image import MIMEImage
from email.mime.multipart import MIMEMultipart
from email.mime.nonmultipart import MIMENonMultipart

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
import mime_check  # noqa: E402
from mime_import_check import split  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, '..', 'support', 'mime_check.py')


class TextReader(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.parts = []

    def handle_data(self, data):
        self.parts.append(data)


def page_text(page):
    reader = TextReader()
    reader.feed(page)
    reader.close()
    return re.sub(r'\s+', ' ', ''.join(reader.parts)).strip()


def gif_bytes(colour):
    """A 1x1 GIF89a from the format's layout: header, screen, colour table,
    image descriptor and one LZW-coded pixel."""
    screen = struct.pack('<HHBBB', 1, 1, 0x80, 0, 0)
    table = bytes(colour) + b'\x00\x00\x00'
    image = b',' + struct.pack('<HHHHB', 0, 0, 1, 1, 0)
    data = b'\x02\x02\x44\x01\x00'
    return b'GIF89a' + screen + table + image + data + b';'


def jpeg_bytes(length):
    """A JPEG's start and end markers around a frame header (48 x 32, which
    the import needs to place the picture) and comment segments: enough for
    a part whose bytes must come back unchanged."""
    body = bytes((i * 7) % 251 for i in range(length))
    out = b'\xff\xd8' + b'\xff\xc0' + struct.pack('>HBHHB', 11, 8, 32, 48, 1) + b'\x01\x11\x00'
    while body:
        chunk, body = body[:60000], body[60000:]
        out += b'\xff\xfe' + struct.pack('>H', len(chunk) + 2) + chunk
    return out + b'\xff\xd9'


def qp_encode(data):
    """Quoted-printable by hand, so that the source's CR LF come out as
    =0D=0A and long lines get soft breaks."""
    out, line = [], ''
    for byte in data:
        piece = chr(byte) if 33 <= byte <= 126 and byte != ord('=') or byte == 32 else '=%02X' % byte
        if len(line) + len(piece) > 72:
            out.append(line + '=')
            line = ''
        line += piece
    out.append(line)
    return '\r\n'.join(out)


def html_part(page_bytes, charset, encoding):
    part = MIMENonMultipart('text', 'html', charset=charset)
    if encoding == 'quoted-printable':
        part['Content-Transfer-Encoding'] = 'quoted-printable'
        part.set_payload(qp_encode(page_bytes))
    elif encoding == 'base64':
        import base64
        part['Content-Transfer-Encoding'] = 'base64'
        encoded = base64.encodebytes(page_bytes).decode('ascii')
        part.set_payload(encoded)
    else:
        part['Content-Transfer-Encoding'] = encoding
        # 8bit bytes pass the generator unchanged this way.
        part.set_payload(page_bytes.decode('ascii', 'surrogateescape'))
    return part


def build(case):
    images, files, attached = [], {}, {}
    if case == 'qp-latin1':
        page = ('<html><body>\r\n<p>Caf\u00e9 cr\u00e8me and a rather long line that the encoder must break '
                'somewhere in the middle of its words</p>\r\n<p>\u00bfQu\u00e9 tal?</p>\r\n</body></html>')
        message = MIMEMultipart('alternative')
        message.attach(html_part(page.encode('iso-8859-1'), 'iso-8859-1', 'quoted-printable'))
    elif case == 'qp-latin1-references':
        # Character references beside the part's own accented letters.
        page = ('<html><body>\r\n<p>Caf&eacute; cr&egrave;me &euro;5 &#233;t&#xE9; and caf\u00e9 cr\u00e8me</p>\r\n'
                '</body></html>')
        message = MIMEMultipart('alternative')
        message.attach(html_part(page.encode('iso-8859-1'), 'iso-8859-1', 'quoted-printable'))
    elif case in ('qp-latin1-meta-http-equiv', 'qp-latin1-meta-named'):
        # Mail pages name their own set in a meta as well as in the header.
        attribute = 'http-equiv' if case.endswith('http-equiv') else 'name'
        page = ('<html><head><meta ' + attribute + '="Content-Type" content="text/html; charset=iso-8859-1">'
                '</head><body>\r\n<p>Caf\u00e9 cr&egrave;me \u00bfQu&eacute; tal?</p>\r\n</body></html>')
        message = MIMEMultipart('alternative')
        message.attach(html_part(page.encode('iso-8859-1'), 'iso-8859-1', 'quoted-printable'))
    elif case == 'base64-utf8':
        page = '<html><body><p>Gr\u00fc\u00dfe \u2014 \u2603 snow</p></body></html>'
        message = MIMEMultipart('alternative')
        message.attach(html_part(page.encode('utf-8'), 'utf-8', 'base64'))
    elif case == 'ascii-stray':
        # A stray 0xA9 in a us-ascii part, beside a whole UTF-8 sequence.
        raw = b'<html><body><p>\xa9 2026 caf\xc3\xa9</p></body></html>'
        page = '<html><body><p>&copy; 2026 caf\u00e9</p></body></html>'
        message = MIMEMultipart('alternative')
        message.attach(html_part(raw, 'us-ascii', '8bit'))
    elif case in ('cid-images', 'png', 'bmp', 'seed-all'):
        page = ('<html><body><p>Pictures</p><img src="cid:gif1@example"><img src=\'cid:jpeg1@example\'>'
                '</body></html>')
        message = MIMEMultipart('related')
        message.attach(html_part(page.encode('utf-8'), 'utf-8', '7bit'))
        gif = MIMEImage(gif_bytes((255, 0, 0)), 'gif')
        gif['Content-ID'] = '<gif1@example>'
        message.attach(gif)
        jpeg = MIMEImage(jpeg_bytes(3000), 'jpeg')
        jpeg['Content-ID'] = 'jpeg1@example'
        message.attach(jpeg)
        images = [gif_bytes((255, 0, 0)), jpeg_bytes(3000)]
        if case == 'png':
            png = MIMEImage(b'\x89PNG\r\n\x1a\n' + bytes(40), 'png')
            png['Content-ID'] = '<png1@example>'
            message.attach(png)
        if case == 'bmp':
            bmp = MIMEImage(b'BM' + bytes(60), 'bmp')
            bmp['Content-ID'] = '<bmp1@example>'
            message.attach(bmp)
    elif case == 'attached-images':
        # Image parts whose disposition names a file of the note: the body is
        # a stand-in, the file's bytes are the picture. The name comes quoted
        # (with a parameter after it, too) and bare.
        page = ('<html><body><p>Attached</p><img src="cid:quoted@example"><img src="cid:bare@example">'
                '<img src="cid:sized@example"></body></html>')
        message = MIMEMultipart('related')
        message.attach(html_part(page.encode('utf-8'), 'utf-8', '7bit'))
        pictures = [('quoted@example', 'name.gif', 'gif', gif_bytes((0, 0, 255)), gif_bytes((0, 255, 0))),
                    ('bare@example', 'photo.jpg', 'jpeg', jpeg_bytes(100), jpeg_bytes(5000)),
                    ('sized@example', 'sized.gif', 'gif', gif_bytes((1, 2, 3)), gif_bytes((200, 100, 50)))]
        for content_id, name, subtype, stand_in, data in pictures:
            part = MIMEImage(stand_in, subtype)
            part['Content-ID'] = '<' + content_id + '>'
            if name == 'photo.jpg':
                part['Content-Disposition'] = 'attachment; filename=' + name
            elif name == 'sized.gif':
                part.add_header('Content-Disposition', 'attachment', filename=name, size=str(len(data)))
            else:
                part.add_header('Content-Disposition', 'attachment', filename=name)
            message.attach(part)
            images.append(data)
            attached[name] = data
    elif case == 'attachments':
        page = '<html><body><p>Files</p></body></html>'
        message = MIMEMultipart('mixed')
        message.attach(html_part(page.encode('utf-8'), 'utf-8', '7bit'))
    elif case == 'web-image':
        page = '<html><body><p>Web</p><img src="http://example.com/a.gif"></body></html>'
        message = MIMEMultipart('alternative')
        message.attach(html_part(page.encode('utf-8'), 'utf-8', '7bit'))
    else:
        raise SystemExit('unknown case ' + case)
    # The PNG and BMP mails carry inline files too: a refused conversion
    # must not attach them.
    if case in ('attachments', 'seed-all', 'png', 'bmp'):
        report = bytes(range(256)) * 3
        named = MIMEApplication(report, 'pdf')
        named.add_header('Content-Disposition', 'inline', filename='report.pdf')
        message.attach(named)
        plain = MIMEApplication(b'no name here\x00\x01', 'octet-stream')
        plain.add_header('Content-Disposition', 'inline')
        message.attach(plain)
        files = {'report.pdf': report, 'file001': b'no name here\x00\x01'}
    message['Subject'] = 'Import ' + case
    return message, page, images, files, attached


def command_build(outdir, case):
    message, page, images, files, attached = build(case)
    raw = message.as_bytes(policy=policy.SMTP)
    path = os.path.join(outdir, 'message.eml')
    with open(path, 'wb') as f:
        f.write(raw)
    result = subprocess.run([sys.executable, CHECKER, 'check', path], capture_output=True, text=True)
    if case == 'ascii-stray':
        # The stray byte is the point of this message: it must be the
        # checker's one complaint.
        complaints = [line for line in result.stdout.splitlines() if line.startswith('FAIL')]
        if len(complaints) != 1 or 'not us-ascii' not in complaints[0] or '0xa9' not in complaints[0]:
            print('unexpected checker answer: ' + result.stdout + result.stderr)
            return 1
    elif result.returncode != 0:
        print(result.stdout + result.stderr)
        return 1
    for number, (flags, part_type, boundary, headers, body) in enumerate(split(raw)):
        value = mime_check.part_value(flags, part_type, boundary, headers, body)
        with open(os.path.join(outdir, 'part-%02d.value' % number), 'wb') as f:
            f.write(value)
    with open(os.path.join(outdir, 'text.txt'), 'wb') as f:
        f.write(page_text(page).encode('utf-8'))
    for number, image in enumerate(images):
        with open(os.path.join(outdir, 'image-%d.bin' % number), 'wb') as f:
            f.write(image)
    for name, data in files.items():
        with open(os.path.join(outdir, 'file-' + name), 'wb') as f:
            f.write(data)
    for name, data in attached.items():
        with open(os.path.join(outdir, 'attached-' + name), 'wb') as f:
            f.write(data)
    print('ok')
    return 0


def command_images(outdir, files):
    import email
    with open(os.path.join(outdir, 'message.eml'), 'rb') as f:
        message = email.message_from_bytes(f.read(), policy=policy.SMTP)
    wanted = []
    for part in message.walk():
        if part.get_content_maintype() != 'image':
            continue
        name = part.get_filename()
        if part.get_content_disposition() == 'attachment' and name:
            with open(os.path.join(outdir, 'attached-' + name), 'rb') as f:
                wanted.append((name, f.read()))
        else:
            wanted.append((part.get('Content-ID'), part.get_payload(decode=True)))
    if len(files) != len(wanted):
        print('%d files for %d image parts' % (len(files), len(wanted)))
        return 1
    for path, (what, data) in zip(files, wanted):
        with open(path, 'rb') as f:
            got = f.read()
        if got != data:
            at = next((i for i, (a, b) in enumerate(zip(got, data)) if a != b), min(len(got), len(data)))
            print('%s: %d bytes, the part %s has %d; first difference at %d' % (path, len(got), what, len(data), at))
            return 1
    print('ok')
    return 0


def command_seed(outfile, case):
    import tempfile
    with tempfile.TemporaryDirectory() as folder:
        if command_build(folder, case) != 0:
            return 1
        values = []
        for name in sorted(os.listdir(folder)):
            if name.startswith('part-'):
                with open(os.path.join(folder, name), 'rb') as f:
                    values.append(f.read()[2:])
    values = values[:8]
    out = bytes([(len(values) - 1) | (8 if case == 'web-image' else 0)])
    for value in values:
        out += struct.pack('<H', len(value)) + value
    with open(outfile, 'wb') as f:
        f.write(out)
    return 0


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == 'images':
        return command_images(sys.argv[2], sys.argv[3:])
    if len(sys.argv) != 4 or sys.argv[1] not in ('build', 'seed'):
        raise SystemExit(__doc__)
    if sys.argv[1] == 'seed':
        return command_seed(sys.argv[2], sys.argv[3])
    return command_build(sys.argv[2], sys.argv[3])


if __name__ == '__main__':
    sys.exit(main())
