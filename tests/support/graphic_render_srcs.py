"""Prints the src of every img of an HTML document (standard input), one a
line, as html.parser reads it and with its %XX escapes undone. With
--parts each line holds the parts urlsplit gives instead: scheme, host,
path (escapes undone), query and fragment, separated by tabs."""
import sys
from html.parser import HTMLParser
from urllib.parse import unquote, urlsplit

PARTS = "--parts" in sys.argv[1:]


class Images(HTMLParser):
    def handle_starttag(self, tag, attrs):
        if tag == "img":
            src = dict(attrs).get("src")
            if src is None:
                return
            parts = urlsplit(src)
            if PARTS:
                print("\t".join([parts.scheme, parts.netloc, unquote(parts.path), parts.query, parts.fragment]))
            else:
                print(unquote(parts.path))

    handle_startendtag = handle_starttag


Images().feed(sys.stdin.read())
