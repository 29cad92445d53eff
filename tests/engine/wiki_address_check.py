#!/usr/bin/env python3
"""Decodes the web-search and help addresses of wiki matching.

Reads a file of lines "search <address>" or "help <address>" (the path is
the only argument) and prints, for each, the target the address carries:
the search address's q parameter decoded with unquote (blanks are %20),
the help address's Focus parameter with unquote_plus (blanks are '+').
"""
import sys
from urllib.parse import unquote, unquote_plus, urlsplit


def main():
    with open(sys.argv[1], encoding="latin-1") as lines:
        for line in lines:
            kind, address = line.rstrip("\n").split(" ", 1)
            parts = urlsplit(address)
            if kind == "search":
                assert parts.path == "/search", parts.path
                assert parts.query.startswith("q="), parts.query
                print(unquote(parts.query[2:]))
            else:
                assert parts.path == "/showcase.nsf/DovraHelp", parts.path
                assert parts.query.startswith("ReadForm&Focus="), parts.query
                print(unquote_plus(parts.query[len("ReadForm&Focus="):]))


if __name__ == "__main__":
    main()
