#!/usr/bin/env python3
"""Messages with one HTML part in a character set, for the MIME import's tests.

build FOLDER...
    Each FOLDER holds page.bin (the page's bytes in the set) and charset.txt
    (the set's name as the part's Content-Type gives it) and, when Python's
    codecs lack that name, codec.txt (the codec Python reads it with). Writes
    FOLDER/message.eml, a multipart/alternative message whose HTML part holds
    the page in base64 lines of 76 characters, and splits it as
    mime_import_check.py does (part-NN.value, text.txt); prints what that
    prints, one line for each folder. One run for all the messages: the
    email package takes long to load.
"""
import base64
import codecs
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import mime_import_check  # noqa: E402


def message(page, charset):
    body = base64.encodebytes(page).replace(b"\n", b"\r\n")
    return (b"From: a@example.com\r\nSubject: sets\r\nMIME-Version: 1.0\r\n"
            b"Content-Type: multipart/alternative; boundary=\"b\"\r\n\r\n--b\r\n"
            b"Content-Type: text/html; charset=" + charset + b"\r\n"
            b"Content-Transfer-Encoding: base64\r\n\r\n" + body + b"--b--\r\n")


# Set names Python's codecs lack, and the codec each names.
ALIASES = {}


def key(name):
    return "".join(c for c in name.lower() if c not in "-_.:")


def search(name):
    codec = ALIASES.get(key(name))
    return codecs.lookup(codec) if codec else None


def command_build(folders):
    codecs.register(search)
    for folder in folders:
        codec = os.path.join(folder, "codec.txt")
        if os.path.exists(codec):
            with open(os.path.join(folder, "charset.txt")) as f:
                name = f.read().strip().strip('"')
            with open(codec) as f:
                ALIASES[key(name)] = f.read().strip()

        with open(os.path.join(folder, "page.bin"), "rb") as f:
            page = f.read()
        with open(os.path.join(folder, "charset.txt"), "rb") as f:
            charset = f.read().strip()
        path = os.path.join(folder, "message.eml")
        with open(path, "wb") as f:
            f.write(message(page, charset))
        sys.stdout.flush()
        mime_import_check.command_split(path, folder)
    return 0


def main():
    if len(sys.argv) < 3 or sys.argv[1] != "build":
        sys.stderr.write(__doc__)
        return 2
    return command_build(sys.argv[2:])


if __name__ == "__main__":
    sys.exit(main())
