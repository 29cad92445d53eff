#!/usr/bin/env python3
"""The soak's end check of every delivered MIME mail, in one process.

soak_end_check.py DATABASE MANIFEST

Reads the part items of each mail named in MANIFEST straight from the
database file (sqlite3 over the stand-in's tables: items, objects),
reassembles the message as mime_check.py's reassembler does (a flag-4 body
replaced by the named attachment's bytes and CR LF), and hands it to
mime_check's checker. Then: every picture of the mail is a leaf part with
the same bytes, every text of the mail is in the HTML part, and link files
and markers agree: each marker follows a doc link, its file names that
link, no link is rewritten twice. Manifest lines: REPLAY NOTEID LINKTYPE
PREVENT(0|1) strict|loose PICTURES TEXTS LINKS REWRITES(0|1) (lists
comma-separated, "-" for none; a link is the text before it, then "=" and
each text its link file names, its first "_" a space). Prints one "BROKEN
mail REPLAY: ..." line per fault; exit status 1 when there is any.
"""
import email
import email.policy
import hashlib
import os
import re
import sqlite3
import struct
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import mime_check  # noqa: E402

FILE_OBJECT = struct.Struct("<HIHHHHHI")  # type, object id, name length, host, compression, attributes, flags, size


def file_names(db, note):
    names = []
    for (value,) in db.execute("SELECT value FROM items WHERE note_id = ? AND name = '$FILE' COLLATE NOCASE "
                               "ORDER BY seq", (note,)):
        value = bytes(value)
        if len(value) >= 2 + 36:
            name_length = FILE_OBJECT.unpack_from(value, 2)[2]
            names.append(value[2 + 36:2 + 36 + name_length].decode("latin-1"))
    return names


def attachment(db, note, name):
    for (value,) in db.execute("SELECT value FROM items WHERE note_id = ? AND name = '$FILE' COLLATE NOCASE "
                               "ORDER BY seq", (note,)):
        value = bytes(value)
        if len(value) < 2 + 36:
            continue
        _, object_id, name_length, _, compression, _, _, size = FILE_OBJECT.unpack_from(value, 2)
        if value[2 + 36:2 + 36 + name_length].decode("latin-1") != name:
            continue
        row = db.execute("SELECT data FROM objects WHERE id = ?", (object_id,)).fetchone()
        if row is None:
            raise RuntimeError("attachment %s: object %d missing" % (name, object_id))
        data = bytes(row[0])
        if compression == 2:
            data = zlib.decompress(data)
        if len(data) != size:
            raise RuntimeError("attachment %s: %d bytes, file size %d" % (name, len(data), size))
        return data
    raise RuntimeError("attachment %s not in the note" % name)


def reassemble(db, note):
    rows = db.execute("SELECT value FROM items WHERE note_id = ? AND name = 'Body' COLLATE NOCASE ORDER BY seq",
                      (note,)).fetchall()
    if not rows:
        raise RuntimeError("no Body")
    message = bytearray(b"MIME-Version: 1.0\r\n")
    for (value,) in rows:
        fields, boundary, headers, body = mime_check.read_part_value(bytes(value))
        message += boundary + headers
        if fields["flags"] & 4:
            message += attachment(db, note, body.decode("latin-1")) + b"\r\n"
        else:
            message += body
    return bytes(message)


def html_text(path):
    with open(path, "rb") as f:
        message = email.message_from_bytes(f.read(), policy=email.policy.default)
    texts = []
    for part in message.walk():
        if part.get_content_type() == "text/html":
            reader = mime_check.HtmlText()
            reader.feed(part.get_content())
            reader.close()
            texts.append("".join(reader.text).replace("\xa0", " "))
    return "\n".join(texts)


def check_mail(db, line, faults):
    replay, note, link_type, prevent, mode, pictures, texts, links, rewrites = line.split(" ")
    note, link_type, prevent, rewrites = int(note), int(link_type), prevent == "1", rewrites == "1"
    links = [] if links == "-" else [l.split("=") for l in links.split(",")]
    tokens = [] if texts == "-" else texts.split(",")

    def fail(what):
        faults.append("BROKEN mail %s: %s" % (replay, what))

    try:
        message = reassemble(db, note)
    except (mime_check.Damaged, RuntimeError, zlib.error) as e:
        fail("MIME message cannot be reassembled: %s" % e)
        return
    handle, path = tempfile.mkstemp(prefix="soak_", suffix=".eml")
    try:
        with os.fdopen(handle, "wb") as f:
            f.write(message)
        checker = mime_check.Checker()
        try:
            checker.check(path, mime_check.parse_check_options([]))
        except Exception as e:  # the checker's own failure is a fault too
            checker.fail("%s: %s" % (type(e).__name__, e))
        for fault in checker.faults:
            fail("checker: " + fault)
        if checker.faults:
            return
        text = html_text(path)
    finally:
        os.unlink(path)
    parts = [l for l in checker.lines if l.startswith("part ")]
    hashes = set(re.findall(r"sha256=([0-9a-f]{64})", "\n".join(parts)))
    if pictures != "-":
        for picture in pictures.split(","):
            with open(picture, "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()
            if digest not in hashes:
                fail("no part holds the picture %s" % os.path.basename(picture))
    if texts != "-":
        at = 0
        for token in texts.split(","):
            found = text.find(token, at)
            if found < 0:
                fail("text %s not in the HTML part" % token)
                break
            at = found + len(token)
    # The link files are attachments of the mail, beside its message.
    files = []
    for name in file_names(db, note):
        match = re.fullmatch(r"Link(\d+)\.ndl", name)
        if match:
            files.append(int(match.group(1)))
    markers = [int(n) for n in re.findall(r"\[Link(\d+)\]", text)]
    if prevent and len(set(files)) != len(files):
        fail("a link file twice: %s" % sorted(files))
    for marker in markers:
        if marker not in files:
            fail("marker [Link%d] without its file" % marker)
    if link_type & 2 == 0 and files:
        fail("link files with link type %d" % link_type)
    if link_type & 16 and markers:
        fail("markers with link type %d" % link_type)
    if mode == "strict" and link_type == 2:
        for n in files:
            if n not in markers:
                fail("file Link%d.ndl without its marker" % n)
    check_links(db, note, text, tokens, links, files, markers, link_type,
                mode == "strict" and rewrites and link_type & 2, fail)


def check_links(db, note, text, tokens, links, files, markers, link_type, whole, fail):
    """Each marker follows a doc link and its file names that link; no link is
    rewritten twice; whole: every link has its file and marker, or, after a
    fault, the marker of a link whose file could not be made."""
    for n in sorted(set(markers)):
        if markers.count(n) > 1:
            fail("marker [Link%d] %d times: a doc link rewritten twice" % (n, markers.count(n)))
    for n in sorted(set(files)):
        if files.count(n) > 1:
            fail("link file Link%d.ndl %d times: a doc link rewritten twice" % (n, files.count(n)))
    descriptions = text.count("-Link (")
    if descriptions > len(links):
        fail("%d link descriptions for %d doc links: a doc link rewritten twice" % (descriptions, len(links)))
    at, where = 0, {}
    for token in tokens:
        found = text.find(token, at)
        if found < 0:
            return  # text lost, which is reported as such
        where[token] = found
        at = found + len(token)
    order = [where[t] for t in tokens]

    def owner_of(position):
        owner = -1
        for i, link in enumerate(links):
            k = tokens.index(link[0])
            if order[k] < position and (k + 1 >= len(order) or position < order[k + 1]):
                owner = i
        return owner

    per_link = [0] * len(links)
    broken = 0
    for match in re.finditer(r"\[Broken Link \(", text):
        # A link file that cannot be made fails the rewrite: no soak mail
        # has links enough to run out of files.
        fail("a [Broken Link] marker: a link went out without its file")
        owner = owner_of(match.start())
        if owner >= 0:
            per_link[owner] += 1
        broken += 1
    for match in re.finditer(r"\[Link(\d+)\]", text):
        number, position = int(match.group(1)), match.start()
        owner = owner_of(position)
        if owner < 0:
            fail("marker [Link%d] follows no doc link" % number)
            continue
        per_link[owner] += 1
        if per_link[owner] == 2:
            fail("doc link %d has two markers: rewritten twice" % (owner + 1))
        name = "Link%d.ndl" % number
        if name not in file_names(db, note):
            continue  # reported as a marker without its file
        content = attachment(db, note, name).decode("latin-1")
        for wanted in links[owner][1:]:
            wanted = "<" + wanted.replace("_", " ", 1) + ">"
            if wanted not in content:
                fail("%s does not name doc link %d, which its marker [Link%d] follows: no %s"
                     % (name, owner + 1, number, wanted))
                break
    if whole:
        if len(files) + broken != len(links):
            fail("%d link files for %d doc links" % (len(files), len(links)))
        if not link_type & 16:
            for i, count in enumerate(per_link):
                if count == 0:
                    fail("doc link %d without its marker" % (i + 1))


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    faults = []
    db = sqlite3.connect("file:%s?mode=ro" % sys.argv[1], uri=True)
    count = 0
    with open(sys.argv[2]) as manifest:
        for line in manifest:
            line = line.strip()
            if line:
                check_mail(db, line, faults)
                count += 1
    db.close()
    for fault in faults:
        print(fault)
    sys.stderr.write("soak_end_check: %d MIME mails checked, %d faults\n" % (count, len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
