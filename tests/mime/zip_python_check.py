#!/usr/bin/env python3
"""Zip archives made and checked by Python's zipfile, for the zip storage tests.

make DIR    writes the archives below into DIR, each NAME.zip with Python's
            own extraction in DIR/NAME.py/ ("made N" at the end)
list FILE   checks FILE with testzip() and prints one line per entry:
            name, size, external attributes, sha256 of the bytes
extract FILE DIR
            Python's own extraction of FILE into DIR
"""
import hashlib
import os
import sys
import zipfile


def archives():
    data = bytes((i * 7 + 3) % 251 for i in range(70000))
    text = b"The quick brown fox jumps over the lazy dog.\n" * 400
    return {
        "stored": [("a.txt", text, zipfile.ZIP_STORED), ("b.bin", data, zipfile.ZIP_STORED)],
        "deflated": [("a.txt", text, zipfile.ZIP_DEFLATED), ("b.bin", data, zipfile.ZIP_DEFLATED)],
        "folders": [("top/", None, zipfile.ZIP_STORED), ("top/inner/", None, zipfile.ZIP_STORED),
                    ("top/inner/deep.txt", text, zipfile.ZIP_DEFLATED),
                    ("other/file.txt", b"no folder entry before me", zipfile.ZIP_DEFLATED)],
        "empty": [("empty.txt", b"", zipfile.ZIP_STORED), ("empty2.txt", b"", zipfile.ZIP_DEFLATED),
                  ("full.txt", b"x", zipfile.ZIP_STORED)],
        "content": [("mimetype", b"application/vnd.oasis.opendocument.text", zipfile.ZIP_STORED),
                    ("content.xml", b"<office:document-content/>", zipfile.ZIP_DEFLATED),
                    ("styles.xml", b"<office:document-styles/>", zipfile.ZIP_DEFLATED)],
        "utf8": [("caf\u00e9.txt", "na\u00efve".encode("utf-8"), zipfile.ZIP_DEFLATED),
                 ("\u65e5\u672c/\u8a9e.txt", b"nihongo", zipfile.ZIP_DEFLATED)],
    }


def make(directory):
    count = 0
    for name, entries in archives().items():
        path = os.path.join(directory, name + ".zip")
        with zipfile.ZipFile(path, "w") as archive:
            for entry, content, method in entries:
                if content is None:
                    archive.writestr(zipfile.ZipInfo(entry), b"")
                else:
                    archive.writestr(entry, content, compress_type=method)
        with zipfile.ZipFile(path) as archive:
            archive.extractall(os.path.join(directory, name + ".py"))
        count += 1
    print("made %d" % count)


def listing(path):
    with zipfile.ZipFile(path) as archive:
        bad = archive.testzip()
        if bad is not None:
            print("bad entry %s" % bad)
            return 1
        for info in archive.infolist():
            digest = hashlib.sha256(archive.read(info)).hexdigest()
            print("%s %d %d %s" % (info.filename, info.file_size, info.external_attr, digest))
    return 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "make":
        make(sys.argv[2])
        return 0
    if len(sys.argv) == 4 and sys.argv[1] == "extract":
        with zipfile.ZipFile(sys.argv[2]) as archive:
            archive.extractall(sys.argv[3])
        return 0
    if len(sys.argv) == 3 and sys.argv[1] == "list":
        return listing(sys.argv[2])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
