#!/usr/bin/env python3
"""Messages as part items, and the files Python's email package reads in
them, for the tests of the files the MIME import keeps.

parts MESSAGE OUTDIR
    Reads MESSAGE (its line ends made CR LF, as mail travels) and writes
    into OUTDIR:
      part-NN.value   one part item value per part, type word first, in
                      message order (mime_import_check.py's split and
                      mime_check.py's 639 writer)
      expected.txt    "stays" when the message has no HTML part (it stays
                      MIME), else "convert" and then one line per file the
                      note is to hold: its name (UTF-8)
      expected-N.bin  the bytes of the N-th of those files
    The files are the leaves the email package (policy default) finds that
    are not the HTML part (the first text/html leaf not sent as an
    attachment), a leaf of a multipart/alternative around it, or an image
    not sent as an attachment; each named by get_filename(), its directory
    and control characters taken off, or "file001<ext>" .. by its type, and
    one the note already holds taking "<stem>_2<ext>" ..; its bytes those of
    get_payload(decode=True). Prints "ok".

list FOLDER
    The msg_*.txt files of FOLDER (CPython's email test messages), one a
    line, sorted; nothing when the folder is absent.
"""
import email
import glob
import os
import re
import sys
from email import policy

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', 'support'))
import mime_check  # noqa: E402
from mime_import_check import split  # noqa: E402

EXTENSIONS = {'text/plain': '.txt', 'text/html': '.html', 'text/calendar': '.ics', 'image/gif': '.gif',
              'image/jpeg': '.jpg', 'image/png': '.png', 'application/pdf': '.pdf', 'message/rfc822': '.eml'}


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


def expected_files(message):
    found = []
    leaves(message, [], found)
    html = next((p for p, _ in found if p.get_content_type() == 'text/html' and
                 p.get_content_disposition() != 'attachment'), None)
    if html is None:
        return None
    parents = next(ps for p, ps in found if p is html)
    alternatives = [p for p in parents if p.get_content_type() == 'multipart/alternative']
    files, taken, generated = [], set(), 0
    for part, parents in found:
        if part is html or (parents and any(parents[-1] is a for a in alternatives)):
            continue
        if part.get_content_maintype() == 'image' and part.get_content_disposition() != 'attachment':
            continue
        name = safe_name(part.get_filename())
        if name and name.lower() in taken:
            stem, dot, extension = name.rpartition('.')
            stem, extension = (stem, '.' + extension) if dot and stem else (name, '')
            for number in range(2, 1000):
                candidate = '%s_%d%s' % (stem, number, extension)
                if candidate.lower() not in taken:
                    name = candidate
                    break
        while not name or name.lower() in taken:
            generated += 1
            name = 'file%03d%s' % (generated, EXTENSIONS.get(part.get_content_type(), ''))
        taken.add(name.lower())
        files.append((name, payload_bytes(part)))
    return files


def command_parts(path, outdir):
    with open(path, 'rb') as f:
        raw = f.read()
    raw = raw.replace(b'\r\n', b'\n').replace(b'\n', b'\r\n')
    for number, (flags, part_type, boundary, headers, body) in enumerate(split(raw)):
        with open(os.path.join(outdir, 'part-%02d.value' % number), 'wb') as f:
            f.write(mime_check.part_value(flags, part_type, boundary, headers, body))
    files = expected_files(email.message_from_bytes(raw, policy=policy.default))
    with open(os.path.join(outdir, 'expected.txt'), 'wb') as f:
        f.write(b'stays\n' if files is None else b'convert\n')
        for number, (name, data) in enumerate(files or []):
            f.write(name.encode('utf-8') + b'\n')
            with open(os.path.join(outdir, 'expected-%d.bin' % number), 'wb') as g:
                g.write(data)
    print('ok')
    return 0


def main():
    if len(sys.argv) == 4 and sys.argv[1] == 'parts':
        return command_parts(sys.argv[2], sys.argv[3])
    if len(sys.argv) == 3 and sys.argv[1] == 'list':
        for path in sorted(glob.glob(os.path.join(sys.argv[2], 'msg_*.txt'))):
            print(os.path.basename(path))
        return 0
    raise SystemExit(__doc__)


if __name__ == '__main__':
    sys.exit(main())
