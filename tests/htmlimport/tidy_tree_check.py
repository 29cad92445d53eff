#!/usr/bin/env python3
"""Checks the HTML import's tree against Debian's tidy command.

    tidy_tree_check.py check PAGE TREE [--tidy COMMAND]

PAGE holds the UTF-8 that the import handed to libtidy; TREE is the import's
tree before its own passes, as htmltree prints it (HtmlTreeText). tidy
(the same libtidy) parses PAGE with the import's options and prints HTML,
which html.parser reads back with character references as written; the two
trees must have the same elements, attributes and texts. libtidy decodes
the character references for both sides; tidy's printer escapes a few
characters again (&amp; &lt; &gt; &quot; &nbsp;), which are read back.
Differences that belong to the import are applied to tidy's side first: a
style element without type getting type="text/css", and an attribute
written empty reading as one without a value. The charset= of a meta is not
compared: tidy's printer writes its output encoding there. Prints "ok", or "FAIL: ..." lines;
exit 0 or 1.
"""
import html.parser
import os
import re
import shutil
import subprocess
import sys
import tempfile

OPTIONS = """doctype: loose
merge-spans: no
merge-divs: yes
enclose-text: no
enclose-block-text: no
fix-uri: no
tidy-mark: no
fix-style-tags: no
drop-empty-elements: yes
drop-empty-paras: yes
fix-bad-comments: yes
fix-backslash: yes
preserve-entities: no
quiet: yes
tab-size: 4
merge-emphasis: yes
word-2000: yes
new-empty-tags: v:imagedata w:wrap
input-encoding: utf8
output-encoding: utf8
output-html: yes
wrap: 0
indent: no
force-output: yes
show-warnings: no
"""

# HTML 4.01's empty elements, those libtidy prints without an end tag, and
# the two the import declares.
EMPTY = {"area", "base", "basefont", "br", "col", "frame", "hr", "img", "input", "isindex", "link",
         "meta", "param", "embed", "spacer", "wbr", "keygen", "bgsound", "v:imagedata", "w:wrap"}
# Elements whose content is not HTML text.
RAW_TEXT = {"script", "style"}
# Elements whose blanks and line ends are kept.
KEEP_LINES = {"pre", "textarea", "listing", "xmp", "plaintext"}


class Node:
    def __init__(self, kind, name=None, attrs=None, text=b""):
        self.kind = kind  # "element", "text", "comment"
        self.name = name
        self.attrs = attrs or []
        self.text = text
        self.children = []

    def describe(self):
        if self.kind == "element":
            return "<%s>" % self.name
        return "%s %r" % (self.kind, self.text)


# --- the import's side ---------------------------------------------------

def unescape_dump(text):
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            n = text[i + 1]
            if n == "n":
                out += b"\n"
                i += 2
            elif n == "t":
                out += b"\t"
                i += 2
            elif n == "x":
                out.append(int(text[i + 2:i + 4], 16))
                i += 4
            else:
                out += n.encode("utf-8", "surrogateescape")
                i += 2
        else:
            out += c.encode("utf-8", "surrogateescape")
            i += 1
    return bytes(out)


def quoted_end(text, start):
    """Index of the closing quote of the quoted text opening at start."""
    i = start + 1
    while text[i] != '"':
        i += 2 if text[i] == "\\" else 1
    return i


def parse_element_line(line):
    m = re.match(r"<([^ >]+)", line)
    name = m.group(1)
    attrs = []
    i = m.end()
    while line[i] == " ":
        j = i + 1
        while line[j] not in " =>":
            j += 1
        attr = line[i + 1:j]
        if line[j] == "=":
            end = quoted_end(line, j + 1)
            attrs.append((attr, unescape_dump(line[j + 2:end])))
            i = end + 1
        else:
            attrs.append((attr, None))
            i = j
    return Node("element", name, attrs)


def read_dump(path):
    root = Node("element", "#root")
    stack = [(-1, root)]
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        for raw in f:
            line = raw.rstrip("\n")
            if not line or line.startswith("errors "):
                continue
            depth = (len(line) - len(line.lstrip(" "))) // 2
            body = line.lstrip(" ")
            if body.startswith('"'):
                node = Node("text", text=unescape_dump(body[1:quoted_end(body, 0)]))
            elif body.startswith("<!--"):
                node = Node("comment", text=unescape_dump(body[4:-3]))
            elif body.startswith("<!DOCTYPE"):
                node = Node("doctype")
            elif body.startswith("<"):
                node = parse_element_line(body)
            else:
                node = Node("other", text=body.encode("utf-8", "surrogateescape"))
            while stack[-1][0] >= depth:
                stack.pop()
            stack[-1][1].children.append(node)
            stack.append((depth, node))
    return root


# --- tidy's side -----------------------------------------------------------

# What tidy's printer writes for a character of a text or attribute value.
PRINTED = {"amp": "&", "lt": "<", "gt": ">", "quot": '"', "nbsp": "\u00a0"}


def decode_text(text):
    """The characters tidy printed, its escapes read back."""
    return re.sub(r"&(amp|lt|gt|quot|nbsp);", lambda m: PRINTED[m.group(1)], text)


class TidyReader(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=False)
        self.root = Node("element", "#root")
        self.stack = [self.root]

    def add(self, node):
        self.stack[-1].children.append(node)

    def add_text(self, text):
        siblings = self.stack[-1].children
        if siblings and siblings[-1].kind == "text":
            siblings[-1].text += text
        else:
            self.add(Node("text", text=text))

    def handle_starttag(self, tag, attrs):
        node = Node("element", tag, attrs)
        self.add(node)
        if tag not in EMPTY:
            self.stack.append(node)

    def handle_startendtag(self, tag, attrs):
        self.add(Node("element", tag, attrs))

    def handle_endtag(self, tag):
        for i in range(len(self.stack) - 1, 0, -1):
            if self.stack[i].name == tag:
                del self.stack[i:]
                return

    def handle_data(self, data):
        self.add_text(data)

    def handle_entityref(self, name):
        self.add_text("&%s;" % name)

    def handle_charref(self, name):
        self.add_text("&#%s;" % name)

    def handle_comment(self, data):
        self.add(Node("comment", text=data))

    def handle_decl(self, decl):
        self.add(Node("doctype"))


def read_tidy(page, command):
    tidy = shutil.which(command)
    if not tidy:
        raise RuntimeError("the tidy command is missing: run scripts/install-deps")
    with tempfile.TemporaryDirectory() as work:
        config = os.path.join(work, "options.cfg")
        with open(config, "w") as f:
            f.write(OPTIONS)
        run = subprocess.run([tidy, "-q", "-config", config, page], capture_output=True)
    if run.returncode not in (0, 1) or not run.stdout:
        raise RuntimeError("tidy failed with status %d: %s" % (run.returncode, run.stderr.decode(errors="replace")))
    # Attribute values as printed: only the printer's escapes are read back.
    saved = html.parser.unescape
    html.parser.unescape = lambda s: s
    try:
        reader = TidyReader()
        reader.feed(run.stdout.decode("utf-8", "surrogateescape"))
        reader.close()
    finally:
        html.parser.unescape = saved
    return reader.root


def meta_charset_hidden(name, attrs):
    """tidy's printer writes its own output encoding into a meta's charset=:
    that value is left out on both sides."""
    if name != "meta":
        return attrs
    return [(attr, re.sub(rb"(?i)(charset=)[^\s;\"']*", rb"\1*", value) if value else value)
            for attr, value in attrs]


def normalize_tidy(node, context=None):
    """tidy's tree as the import must hold it."""
    out = []
    for child in node.children:
        if child.kind == "text":
            text = child.text
            if context in RAW_TEXT:
                text = text.strip("\n")
            else:
                if context not in KEEP_LINES:
                    text = text.replace("\n", "")
                text = decode_text(text)
            if text:
                out.append(Node("text", text=text.encode("utf-8", "surrogateescape")))
        elif child.kind == "element":
            attrs = [(name, (decode_text(value) if value else None)) for name, value in child.attrs]
            attrs = [(name, value.encode("utf-8", "surrogateescape") if value else None) for name, value in attrs]
            if child.name == "style" and not any(name == "type" for name, _ in attrs):
                attrs.append(("type", b"text/css"))
            copy = Node("element", child.name, meta_charset_hidden(child.name, attrs))
            inner = child.name if child.name in RAW_TEXT | KEEP_LINES else context
            copy.children = normalize_tidy(child, inner)
            out.append(copy)
        elif child.kind == "comment":
            out.append(Node("comment", text=child.text.encode("utf-8", "surrogateescape")))
    return merge_texts(out)


def normalize_ours(node, context=None):
    out = []
    for child in node.children:
        if child.kind == "text":
            text = child.text.strip(b"\n") if context in RAW_TEXT else child.text
            if text:
                out.append(Node("text", text=text))
        elif child.kind == "element":
            attrs = [(name, value if value else None) for name, value in child.attrs]
            copy = Node("element", child.name, meta_charset_hidden(child.name, attrs))
            inner = child.name if child.name in RAW_TEXT | KEEP_LINES else context
            copy.children = normalize_ours(child, inner)
            out.append(copy)
        elif child.kind == "comment":
            out.append(child)
    return merge_texts(out)


def merge_texts(nodes):
    merged = []
    for node in nodes:
        if node.kind == "text" and merged and merged[-1].kind == "text":
            merged[-1] = Node("text", text=merged[-1].text + node.text)
        else:
            merged.append(node)
    return merged


def compare(ours, theirs, path, faults):
    if len(faults) > 10:
        return
    for i in range(max(len(ours), len(theirs))):
        a = ours[i] if i < len(ours) else None
        b = theirs[i] if i < len(theirs) else None
        where = "%s[%d]" % (path, i)
        if a is None or b is None:
            faults.append("%s: ours %s, tidy's %s" % (where, a.describe() if a else "nothing",
                                                     b.describe() if b else "nothing"))
            return
        if a.kind != b.kind or a.name != b.name:
            faults.append("%s: ours %s, tidy's %s" % (where, a.describe(), b.describe()))
            return
        if a.kind in ("text", "comment") and a.text != b.text:
            faults.append("%s: ours %r, tidy's %r" % (where, a.text, b.text))
        if a.kind == "element":
            if a.attrs != b.attrs:
                faults.append("%s <%s>: ours %r, tidy's %r" % (where, a.name, a.attrs, b.attrs))
            compare(a.children, b.children, "%s/%s" % (where, a.name), faults)


def check(page, dump, command="tidy"):
    try:
        theirs = normalize_tidy(read_tidy(page, command))
    except RuntimeError as e:
        print("FAIL: %s" % e)
        return 1
    ours = normalize_ours(read_dump(dump))
    faults = []
    compare(ours, theirs, "", faults)
    if faults:
        for fault in faults:
            print("FAIL: %s" % fault)
        return 1
    print("ok")
    return 0


def main(argv):
    if len(argv) == 4 and argv[1] == "check":
        return check(argv[2], argv[3])
    if len(argv) == 6 and argv[1] == "check" and argv[4] == "--tidy":
        return check(argv[2], argv[3], argv[5])
    print(__doc__.strip(), file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
