#!/usr/bin/env python3
"""Character-set names as ICU and Python know them, for the name tests.

iana
    Prints "SET<TAB>ALIAS" for every alias that ICU's alias table (uconv
    --canon -l) tags as registered with IANA, SET being the converter's
    preferred MIME name, else its IANA name.
python
    Reads names, one a line, and prints "NAME<TAB>CODEC" with the name of
    the codec Python's codecs.lookup gives, or "-" when it knows none.
"""
import codecs
import re
import subprocess
import sys


def command_iana():
    listing = subprocess.run(["uconv", "--canon", "-l"], check=True, stdout=subprocess.PIPE,
                             universal_newlines=True).stdout
    converters = []
    for line in listing.splitlines():
        if not line.strip() or line.startswith("{"):
            continue
        match = re.match(r"\s*(\S+)(?:\s*\{([^}]*)\})?", line)
        name, tags = match.group(1), (match.group(2) or "").split()
        if not line[0].isspace():
            converters.append([])
        converters[-1].append((name, tags))
    for aliases in converters:
        registered = [(name, tags) for name, tags in aliases if "IANA" in tags or "IANA*" in tags]
        if not registered:
            continue
        preferred = [name for name, tags in aliases if "MIME*" in tags]
        preferred = preferred or [name for name, tags in registered if "IANA*" in tags]
        preferred = preferred or [registered[0][0]]
        for name, _ in registered:
            print("%s\t%s" % (preferred[0], name))
    return 0


def command_python():
    for line in sys.stdin:
        name = line.rstrip("\n")
        try:
            codec = codecs.lookup(name).name
        except LookupError:
            codec = "-"
        print("%s\t%s" % (name, codec))
    return 0


def main():
    if len(sys.argv) == 2 and sys.argv[1] == "iana":
        return command_iana()
    if len(sys.argv) == 2 and sys.argv[1] == "python":
        return command_python()
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
