#!/usr/bin/env python3
"""Outside checks of MIME messages and of MIME part item values.

Independent of the project's code: it reads messages with Python's email
package and part item values with struct from the platform's layout.

check MESSAGE [OPTIONS]
    Parses MESSAGE with email.policy.strict (any defect the parser finds is
    an error), requires every defect list (message, parts, headers) to be
    empty but for the allowed header defects below, every header line of
    the message and its parts to be ASCII and at most 998 characters, and
    one over 78 to have no blank it could have folded at (after the name's
    colon and the blanks after it), RFC 2047 encoded words to be at most 75
    characters of whole characters, decodes every leaf
    body (base64 bodies also with base64.b64decode(validate=True)), and
    requires every cid: of an HTML part to name exactly one Content-ID.
    Options, each repeatable:
      --expect-header NAME FILE     the next NAME header (in order) reads
                                    back, unfolded and its encoded words
                                    decoded, as FILE (UTF-8); the count of
                                    NAME headers must equal the count of
                                    these options for NAME
      --expect-parsed NAME FILE     the one NAME header reads back through
                                    Python's email (str() of the header,
                                    policy default and strict) as FILE
      --expect-header-lmbcs NAME FILE
                                    as --expect-header, FILE being the
                                    item's text in LMBCS (uconv -f LMBCS-1
                                    -t UTF-8), each run of line breaks in
                                    it read back as a tab (or as nothing
                                    before a blank or tab)
      --absent NAME                 no NAME header
      --expect-date NAME EPOCH ZONE the NAME header parses with
                                    parsedate_to_datetime to the instant
                                    EPOCH (seconds) with the offset that
                                    zoneinfo's ZONE has then
      --html-lmbcs FILE             the text/html part read back with
                                    html.parser equals FILE (LMBCS) through
                                    uconv (line breaks around the markup
                                    are not text)
      --part CID FILE               the part with Content-ID CID holds the
                                    bytes of FILE
      --attachment FILENAME FILE    the part with that file name holds the
                                    bytes of FILE (the name as get_filename
                                    reads it, with either policy)
      --parts N                     the message has N leaf parts
      --html-contains FILE          the decoded text/html part (as text)
                                    holds the text of FILE (UTF-8) whole
      --html-reads FILE             the decoded text/html part as
                                    html.parser reads it holds the text of
                                    FILE (UTF-8) whole, in both each run of
                                    blanks, no-break spaces and line breaks
                                    one blank (as a reader sees it)
      --longest-line N              no line of the message, its line end
                                    not counted, is longer than N bytes
    Prints "ok" and a line per header and per leaf part, or a "FAIL: ..."
    line per fault; the exit status is 0 for ok, 1 otherwise.

write-part OUT [--flags N] [--type N] [--boundary FILE] [--headers FILE]
           [--body FILE] [--byte-count N] [--boundary-length N]
           [--headers-length N] [--type-word N] [--cut N] [--version N]
    Writes one part item value, type word first (as `nsf put-raw` takes
    it), from the part record's layout (ODS type 639, little-endian: u16
    version, u32 flags, u8 part type, u8 spare, u16 byte count, u16
    boundary length, u16 headers length, u16 spare, u32 spare) and the three
    areas. The lengths are the areas' own unless given (damaged values);
    --cut N keeps only the first N bytes of the value.

read-part VALUE [--areas PREFIX]
    Reads a part item value (type word first): prints "version V flags F
    type T count C boundary B headers H body N", or "damaged: ..." with
    exit status 1 when the record or the areas do not lie inside the value.
    --areas writes PREFIX.boundary, PREFIX.headers and PREFIX.body.

reassemble DB NOTEID NAME OUT --nsf COMMAND [--areas PREFIX]
    Reads the note's items through the nsf tool (COMMAND, e.g.
    "qemu-i386 build/tools/nsf"), joins boundary, headers and body of the
    part items of NAME in note order (a flag-4 body replaced by the named
    attachment's bytes and CR LF, the line break that belongs to the next
    boundary, RFC 2046), prefixes "MIME-Version: 1.0" CR LF, and writes OUT.
    --areas writes each part's areas as PREFIX.N.boundary (.headers,
    .body), N from 0. Prints "parts N" or what went wrong (exit status 1).
"""
import base64
import email
import email.policy
import email.utils
import hashlib
import html.parser
import os
import re
import shlex
import struct
import subprocess
import tempfile
import sys
import urllib.parse
from datetime import datetime, timezone

# Headers RFC 5322 and RFC 2045 allow at most once in a header block.
UNIQUE = {"date", "from", "sender", "reply-to", "to", "cc", "bcc", "message-id", "in-reply-to",
          "references", "subject", "mime-version", "content-type", "content-transfer-encoding",
          "content-id", "content-disposition", "content-description"}

# The writer's placeholder for a From: or To: line without mail fields. It
# is no address, and it is written on purpose.
GENERATED_BY = re.compile(r"^<Generated by .*, \d\d/\d\d/\d\d\d\d \(mm/dd/yyyy\)>$")
# Written on purpose for an item that cannot be read.
NOT_RETRIEVED = "<Not successfully retrieved>"


def lmbcs_to_utf8(raw):
    if not raw:
        return ""
    done = subprocess.run(["uconv", "-f", "LMBCS-1", "-t", "UTF-8"], input=raw, capture_output=True)
    if done.returncode != 0:
        raise RuntimeError("uconv failed: " + done.stderr.decode("utf-8", "replace"))
    return done.stdout.decode("utf-8")


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def raw_text(value):
    """A raw header value as text: the parser keeps bytes >= 0x80 as
    surrogate escapes; they must be UTF-8."""
    return value.encode("ascii", "surrogateescape").decode("utf-8")


ENCODED_WORD = re.compile(r"=\?([^?\s]+)\?([bBqQ])\?([^?\s]*)\?=")


def decode_word(charset, encoding, text):
    """One RFC 2047 encoded word's text; raises ValueError where it is not
    whole characters of its charset."""
    if encoding in "bB":
        data = base64.b64decode(text, validate=True)
    else:
        data = re.sub(rb"=([0-9A-Fa-f]{2})", lambda m: bytes([int(m.group(1), 16)]),
                      text.replace("_", " ").encode("ascii"))
    return data.decode(charset.split("*")[0], "strict")


def decode_words(value):
    """The value with its encoded words decoded (RFC 2047: blanks between
    two encoded words do not belong to the text); (text, faults)."""
    faults = []
    out = []
    last_end = 0
    previous_word = False
    for match in ENCODED_WORD.finditer(value):
        between = value[last_end:match.start()]
        # An encoded word stands alone between blanks (or the value's ends).
        before_ok = match.start() == 0 or value[match.start() - 1] in " \t\r\n"
        after_ok = match.end() == len(value) or value[match.end()] in " \t\r\n"
        if not (before_ok and after_ok):
            out.append(between + match.group(0))
            last_end = match.end()
            previous_word = False
            continue
        if not (previous_word and between.strip(" \t\r\n") == ""):
            out.append(between)
        if len(match.group(0)) > 75:
            faults.append("encoded word of %d characters: %s" % (len(match.group(0)), match.group(0)))
        try:
            out.append(decode_word(match.group(1), match.group(2), match.group(3)))
        except (ValueError, LookupError) as e:
            faults.append("encoded word %s: %s" % (match.group(0), e))
        last_end = match.end()
        previous_word = True
    out.append(value[last_end:])
    return "".join(out), faults


def unfold(value):
    return re.sub(r"(\r\n|\r|\n)(?=[ \t])", "", value).rstrip("\r\n")


def folded_readback(text):
    """What a value holding line breaks reads back as once folded: each run
    of line breaks became one break and a tab, unless a blank or tab
    followed it already."""
    return re.sub(r"(?:\r\n|\r|\n)+([ \t]?)", lambda m: m.group(1) or "\t", text)


class HtmlText(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.text = []
        self.cids = []

    def handle_starttag(self, tag, attrs):
        for _, value in attrs:
            if value and value[:4].lower() == "cid:":
                self.cids.append(value[4:])

    handle_startendtag = handle_starttag

    def handle_data(self, data):
        self.text.append(data)


def cid_name(text):
    text = text.strip()
    if text.startswith("<") and text.endswith(">"):
        text = text[1:-1]
    return urllib.parse.unquote(text)


class Checker:
    def __init__(self):
        self.faults = []
        self.lines = []

    def fail(self, text):
        self.faults.append(text)

    def header_lines(self, where, part):
        """Every header line ASCII and at most 998 characters; a line over
        78 only where it had no blank to fold at (RFC 5322 2.1.1, 2.2.3)."""
        for name, value in part.raw_items():
            if any(ord(c) > 0x7E or (ord(c) < 0x20 and c not in "\t\r\n") for c in value) or \
                    any(ord(c) > 0x7E for c in name):
                self.fail("%s header %s is not ASCII: %r" % (where, name, value))
            # The parser keeps the folds; the first line lost its blank.
            lines = re.split(r"\r\n|\r|\n", name + ": " + value)
            for number, line in enumerate(lines):
                if number == len(lines) - 1 and line == "":
                    continue
                if len(line) > 998:
                    self.fail("%s header %s line %d has %d characters" % (where, name, number, len(line)))
                if len(line) <= 78:
                    continue
                start = len(name) + 1 if number == 0 else 0
                while start < len(line) and line[start] in " \t":
                    start += 1
                for at in range(start + 1, 79):
                    if line[at] in " \t" and line[at - 1] not in " \t":
                        self.fail("%s header %s line %d has %d characters and could fold at %d" % (
                            where, name, number, len(line), at))
                        break

    def header_defects(self, where, part):
        self.header_lines(where, part)
        for (name, value), (_, header) in zip(part.raw_items(), part.items()):
            try:
                text = raw_text(value)
            except UnicodeDecodeError:
                self.fail("%s header %s is not UTF-8: %r" % (where, name, value))
                continue
            unfolded = unfold(text)
            for defect in header.defects:
                kind = type(defect).__name__
                if unfolded == NOT_RETRIEVED:
                    continue  # a placeholder the writer puts on purpose
                if name.lower() in ("from", "to") and GENERATED_BY.match(unfolded):
                    continue  # the "Generated by" placeholder, on purpose
                if kind == "UndecodableBytesDefect" and text != value:
                    # Python flags raw UTF-8 in a structured header (address,
                    # parameter), which RFC 6532 allows; the value decoded as
                    # UTF-8 above, and the expectations compare it.
                    continue
                self.fail("%s header %s: %s: %s" % (where, name, kind, defect))
        counts = {}
        for name, _ in part.raw_items():
            counts[name.lower()] = counts.get(name.lower(), 0) + 1
        for name, count in counts.items():
            if name in UNIQUE and count > 1:
                self.fail("%s has %d %s headers" % (where, count, name))

    def check(self, path, options):
        raw = read_file(path)
        try:
            message = email.message_from_bytes(raw, policy=email.policy.strict)
        except Exception as e:  # any defect the parser meets raises
            self.fail("parse: %s: %s" % (type(e).__name__, e))
            return
        if message.defects:
            self.fail("message defects: %r" % message.defects)
        self.header_defects("message", message)
        headers = []
        for n, v in message.raw_items():
            if not self.decodes(v):
                continue
            text, faults = decode_words(unfold(raw_text(v)))
            for fault in faults:
                self.fail("header %s: %s" % (n, fault))
            headers.append((n, text))
        self.parsed_expectations(raw, options)
        for name, value in headers:
            self.lines.append("header %s: %s" % (name, value.encode("unicode_escape").decode("ascii")))
        self.expectations(headers, options)
        leaves = []
        htmls = []
        ids = {}
        for index, part in enumerate(message.walk()):
            where = "part %d (%s)" % (index, part.get_content_type())
            try:
                if part.defects:
                    self.fail("%s defects: %r" % (where, part.defects))
                if part is not message:
                    self.header_defects(where, part)
                if part.is_multipart():
                    continue
                body = self.leaf_bytes(where, part)
            except Exception as e:
                self.fail("%s: %s: %s" % (where, type(e).__name__, e))
                continue
            if body is None:
                continue
            cid = part.get("Content-ID")
            if cid is not None:
                key = cid_name(str(cid))
                ids[key] = ids.get(key, 0) + 1
            leaves.append((part, body))
            if part.get_content_type() == "text/html":
                htmls.append((part, body))
            self.lines.append("part %s cid=%s filename=%s bytes=%d sha256=%s" % (
                part.get_content_type(), cid_name(str(cid)) if cid is not None else "-",
                part.get_filename() or "-", len(body), hashlib.sha256(body).hexdigest()))
        for key, count in ids.items():
            if count > 1:
                self.fail("Content-ID %r names %d parts" % (key, count))
        read_texts = []  # each HTML part's text as html.parser reads it
        for part, body in htmls:
            reader = HtmlText()
            content = part.get_content()
            reader.feed(content)
            reader.close()
            read_texts.append("".join(reader.text))
            # Style sheets and style attributes name images by url(cid:...).
            reader.cids += re.findall(r"""url\(\s*['"]?cid:([^'")\s]+)""", content, re.I)
            for cid in reader.cids:
                if ids.get(cid_name(cid), 0) != 1:
                    self.fail("cid:%s names %d parts" % (cid, ids.get(cid_name(cid), 0)))
            if options["html"] is not None:
                expected = lmbcs_to_utf8(read_file(options["html"]))
                # Line breaks before and after the markup are the part's
                # layout (the writer opens the body with one), not text.
                text = "".join(reader.text).replace("\xa0", " ").strip("\r\n")
                if text != expected:
                    self.fail("HTML text %r != %r" % (text, expected))
        def as_read(text):
            return re.sub(r"[ \t\r\n]+", " ", text.replace("\xa0", " "))
        read = [as_read(text) for text in read_texts]
        for wanted in options["reads"]:
            if not any(as_read(wanted) in text for text in read):
                self.fail("no HTML part reads as the %d characters %r... whole" % (len(wanted), wanted[:40]))
        for wanted in options["contains"]:
            if not any(wanted in part.get_content() for part, _ in htmls):
                self.fail("no HTML part holds the %d characters %r... whole" % (len(wanted), wanted[:40]))
        if options["longest"] is not None:
            for number, line in enumerate(re.split(rb"\r\n|\n", raw), 1):
                if len(line) > options["longest"]:
                    self.fail("line %d has %d bytes" % (number, len(line)))
                    break
        if options["html"] is not None and len(htmls) != 1:
            self.fail("%d HTML parts" % len(htmls))
        for cid, source in options["parts"]:
            found = [b for p, b in leaves if p.get("Content-ID") is not None
                     and cid_name(str(p.get("Content-ID"))) == cid_name(cid)]
            if len(found) != 1:
                self.fail("%d parts with Content-ID %s" % (len(found), cid))
            elif found[0] != read_file(source):
                self.fail("part %s differs from %s (%d bytes, %d expected)" % (
                    cid, source, len(found[0]), len(read_file(source))))
        for filename, source in options["attachments"]:
            found = [b for p, b in leaves if p.get_filename() == filename]
            if len(found) != 1:
                self.fail("%d parts with file name %s" % (len(found), filename))
            elif found[0] != read_file(source):
                self.fail("attachment %s differs from %s (%d bytes, %d expected)" % (
                    filename, source, len(found[0]), len(read_file(source))))
        if options["count"] is not None and len(leaves) != options["count"]:
            self.fail("%d leaf parts, %d expected" % (len(leaves), options["count"]))

    def parsed_expectations(self, raw, options):
        """--expect-parsed: the header as Python's email reads it, with the
        default policy and with the strict one."""
        for policy_name in ("default", "strict"):
            message = email.message_from_bytes(raw, policy=getattr(email.policy, policy_name))
            for name, want in options["parsed"]:
                got = message.get_all(name) or []
                if len(got) != 1:
                    self.fail("%s: %d %s headers" % (policy_name, len(got), name))
                elif str(got[0]) != want:
                    self.fail("%s: %s header %r != %r" % (policy_name, name, str(got[0]), want))
            for filename, source in options["attachments"]:
                found = [p for p in message.walk() if not p.is_multipart() and p.get_filename() == filename]
                if len(found) != 1:
                    self.fail("%s: %d parts with file name %r" % (policy_name, len(found), filename))

    def decodes(self, value):
        try:
            raw_text(value)
            return True
        except UnicodeDecodeError:
            return False

    def leaf_bytes(self, where, part):
        """The decoded body; base64 also strictly, with line breaks removed."""
        encoding = str(part.get("Content-Transfer-Encoding", "7bit")).strip().lower()
        content = part.get_content()
        if isinstance(content, str):
            decoded = part.get_payload(decode=True)
        else:
            decoded = content
        if encoding == "base64":
            payload = part.get_payload(decode=False)
            strict = base64.b64decode(re.sub(r"\r\n|\r|\n", "", payload), validate=True)
            if strict != decoded:
                self.fail("%s: base64 decodes differently when strict" % where)
        if encoding == "7bit" and any(b >= 0x80 for b in decoded):
            self.fail("%s: 8-bit bytes in a 7bit body" % where)
        if part.get_content_maintype() == "text":
            # get_content() replaces what its charset cannot decode; here
            # that is a fault.
            charset = part.get_content_charset("us-ascii")
            try:
                decoded.decode(charset)
            except (LookupError, UnicodeDecodeError) as e:
                self.fail("%s: body is not %s: %s" % (where, charset, e))
        if part.defects:
            self.fail("%s defects after decoding: %r" % (where, part.defects))
        return decoded

    def expectations(self, headers, options):
        expected = {}
        for name, value in options["headers"]:
            expected.setdefault(name.lower(), []).append(value)
        for name, values in expected.items():
            found = [v for n, v in headers if n.lower() == name]
            if len(found) != len(values):
                self.fail("%d %s headers, %d expected" % (len(found), name, len(values)))
                continue
            for index, (got, want) in enumerate(zip(found, values)):
                if got != want:
                    self.fail("%s header %d: %r != %r" % (name, index, got, want))
        for name in options["absent"]:
            if any(n.lower() == name.lower() for n, _ in headers):
                self.fail("a %s header is there" % name)
        for name, epoch, zone in options["dates"]:
            found = [v for n, v in headers if n.lower() == name.lower()]
            if len(found) != 1:
                self.fail("%d %s headers" % (len(found), name))
                continue
            try:
                when = email.utils.parsedate_to_datetime(found[0])
            except (TypeError, ValueError) as e:
                self.fail("%s %r does not parse: %s" % (name, found[0], e))
                continue
            from zoneinfo import ZoneInfo
            instant = datetime.fromtimestamp(epoch, tz=timezone.utc)
            offset = instant.astimezone(ZoneInfo(zone)).utcoffset()
            if when.tzinfo is None or int(when.timestamp()) != epoch or when.utcoffset() != offset:
                self.fail("%s %r: %s, expected %s at offset %s" % (
                    name, found[0], when.isoformat(), instant.isoformat(), offset))


def parse_check_options(arguments):
    options = {"headers": [], "parsed": [], "absent": [], "dates": [], "html": None, "parts": [],
               "attachments": [], "count": None, "contains": [], "reads": [], "longest": None}
    i = 0
    while i < len(arguments):
        option = arguments[i]
        if option == "--expect-header":
            options["headers"].append((arguments[i + 1], read_file(arguments[i + 2]).decode("utf-8")))
            i += 3
        elif option == "--expect-header-lmbcs":
            text = lmbcs_to_utf8(read_file(arguments[i + 2]))
            options["headers"].append((arguments[i + 1], folded_readback(text)))
            i += 3
        elif option == "--expect-parsed":
            options["parsed"].append((arguments[i + 1], read_file(arguments[i + 2]).decode("utf-8")))
            i += 3
        elif option == "--absent":
            options["absent"].append(arguments[i + 1])
            i += 2
        elif option == "--expect-date":
            options["dates"].append((arguments[i + 1], int(arguments[i + 2]), arguments[i + 3]))
            i += 4
        elif option == "--html-lmbcs":
            options["html"] = arguments[i + 1]
            i += 2
        elif option == "--part":
            options["parts"].append((arguments[i + 1], arguments[i + 2]))
            i += 3
        elif option == "--attachment":
            options["attachments"].append((arguments[i + 1], arguments[i + 2]))
            i += 3
        elif option == "--parts":
            options["count"] = int(arguments[i + 1])
            i += 2
        elif option == "--html-contains":
            options["contains"].append(read_file(arguments[i + 1]).decode("utf-8"))
            i += 2
        elif option == "--html-reads":
            options["reads"].append(read_file(arguments[i + 1]).decode("utf-8"))
            i += 2
        elif option == "--longest-line":
            options["longest"] = int(arguments[i + 1])
            i += 2
        else:
            raise SystemExit("unknown option %s" % option)
    return options


def command_check(arguments):
    checker = Checker()
    try:
        checker.check(arguments[0], parse_check_options(arguments[1:]))
    except Exception as e:
        checker.fail("%s: %s" % (type(e).__name__, e))
    if checker.faults:
        for fault in checker.faults:
            print("FAIL: " + fault)
        return 1
    print("ok")
    for line in checker.lines:
        print(line)
    return 0


# The part record on disk (ODS type 639), little-endian and packed.
PART_RECORD = struct.Struct("<HIBBHHHHI")
TYPE_MIME_PART = 25


def part_value(flags, part_type, boundary, headers, body, version=2, byte_count=None,
               boundary_length=None, headers_length=None, type_word=TYPE_MIME_PART):
    count = len(boundary) + len(headers) + len(body) if byte_count is None else byte_count
    record = PART_RECORD.pack(version, flags, part_type, 0, count,
                              len(boundary) if boundary_length is None else boundary_length,
                              len(headers) if headers_length is None else headers_length, 0, 0)
    return struct.pack("<H", type_word) + record + boundary + headers + body


class Damaged(Exception):
    pass


def read_part_value(value):
    """(record fields, boundary, headers, body) of a stored value."""
    if len(value) < 2 + PART_RECORD.size:
        raise Damaged("value of %d bytes is shorter than the record" % len(value))
    (type_word,) = struct.unpack_from("<H", value)
    if type_word != TYPE_MIME_PART:
        raise Damaged("type word %d" % type_word)
    version, flags, part_type, _, count, blen, hlen, _, _ = PART_RECORD.unpack_from(value, 2)
    room = len(value) - 2 - PART_RECORD.size
    if blen + hlen > count or count > room:
        raise Damaged("boundary %d + headers %d, byte count %d, room %d" % (blen, hlen, count, room))
    areas = value[2 + PART_RECORD.size:]
    fields = {"version": version, "flags": flags, "type": part_type, "count": count}
    return fields, areas[:blen], areas[blen:blen + hlen], areas[blen + hlen:count]


def write_areas(prefix, boundary, headers, body):
    for suffix, data in (("boundary", boundary), ("headers", headers), ("body", body)):
        with open("%s.%s" % (prefix, suffix), "wb") as f:
            f.write(data)


def command_write_part(arguments):
    out = arguments[0]
    numbers = {"--flags": 0, "--type": 2, "--version": 2}
    optional = {"--byte-count": None, "--boundary-length": None, "--headers-length": None, "--cut": None,
                "--type-word": TYPE_MIME_PART}
    areas = {"--boundary": b"", "--headers": b"", "--body": b""}
    i = 1
    while i < len(arguments):
        option, value = arguments[i], arguments[i + 1]
        if option in numbers:
            numbers[option] = int(value, 0)
        elif option in optional:
            optional[option] = int(value, 0)
        elif option in areas:
            areas[option] = read_file(value)
        else:
            raise SystemExit("unknown option %s" % option)
        i += 2
    value = part_value(numbers["--flags"], numbers["--type"], areas["--boundary"], areas["--headers"],
                       areas["--body"], version=numbers["--version"], byte_count=optional["--byte-count"],
                       boundary_length=optional["--boundary-length"],
                       headers_length=optional["--headers-length"], type_word=optional["--type-word"])
    if optional["--cut"] is not None:
        value = value[:optional["--cut"]]
    with open(out, "wb") as f:
        f.write(value)
    print("wrote %d" % len(value))
    return 0


def command_read_part(arguments):
    try:
        fields, boundary, headers, body = read_part_value(read_file(arguments[0]))
    except Damaged as e:
        print("damaged: %s" % e)
        return 1
    if len(arguments) > 2 and arguments[1] == "--areas":
        write_areas(arguments[2], boundary, headers, body)
    print("version %d flags %d type %d count %d boundary %d headers %d body %d" % (
        fields["version"], fields["flags"], fields["type"], fields["count"], len(boundary), len(headers),
        len(body)))
    return 0


ITEM_LINE = re.compile(r"^\s*(\d+)  (.*?)\s*  type 0x([0-9A-F]{4})  flags 0x([0-9A-F]{4})  (\d+) bytes$")


class Nsf:
    def __init__(self, command, db, note):
        self.command = shlex.split(command)
        self.db = db
        self.note = note

    def run(self, *arguments):
        done = subprocess.run(self.command + [arguments[0], self.db, self.note] + list(arguments[1:]),
                              capture_output=True)
        if done.returncode != 0:
            raise RuntimeError("%s %s: exit %d: %s" % (" ".join(self.command), " ".join(arguments), done.returncode,
                                                        done.stderr.decode("latin-1").strip()))
        return done.stdout.decode("latin-1")

    def items(self):
        found = []
        for line in self.run("items").splitlines():
            match = ITEM_LINE.match(line)
            if match:
                found.append((match.group(2), int(match.group(3), 16)))
        return found

    def value(self, name, index):
        data = bytearray()
        for line in self.run("dump", name, str(index)).splitlines():
            data += bytes.fromhex(line[9:9 + 48])
        return bytes(data)

    def attachment(self, name):
        handle, path = tempfile.mkstemp(prefix="mime_check_")
        os.close(handle)
        try:
            self.run("extract", name, path)
            return read_file(path)
        finally:
            os.unlink(path)


def command_reassemble(arguments):
    db, note, name, out = arguments[:4]
    options = dict(zip(arguments[4::2], arguments[5::2]))
    nsf = Nsf(options["--nsf"], db, note)
    try:
        count = sum(1 for item, _ in nsf.items() if item.lower() == name.lower())
        message = bytearray(b"MIME-Version: 1.0\r\n")
        for index in range(count):
            fields, boundary, headers, body = read_part_value(nsf.value(name, index))
            if "--areas" in options:
                write_areas("%s.%d" % (options["--areas"], index), boundary, headers, body)
            message += boundary + headers
            if fields["flags"] & 4:
                message += nsf.attachment(body.decode("latin-1")) + b"\r\n"
            else:
                message += body
    except (Damaged, RuntimeError) as e:
        print("FAIL: %s" % e)
        return 1
    with open(out, "wb") as f:
        f.write(message)
    print("parts %d" % count)
    return 0


COMMANDS = {"check": command_check, "write-part": command_write_part, "read-part": command_read_part,
            "reassemble": command_reassemble}


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in COMMANDS:
        sys.stderr.write(__doc__)
        return 2
    return COMMANDS[sys.argv[1]](sys.argv[2:])


if __name__ == "__main__":
    sys.exit(main())
