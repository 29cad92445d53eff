"""The URLs a page's links should become, one a line, read by html.parser.

Every a element with content and an href that is not an anchor ("#...") or
empty gives its href, joined with the base path as the importer does: an
address with a colon as it stands; one rooted in "/" (not "//") gets the base
path unless the text after the "/" begins with it (any case); one that begins
with a letter or digit gets the base path; anything else as it stands.

usage: link_hrefs_check.py page.html base-path
"""
import sys
from html.parser import HTMLParser


class Links(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.open = []  # [href, has content] of the a elements being read
        self.hrefs = []

    def handle_starttag(self, tag, attrs):
        for entry in self.open:
            entry[1] = True
        if tag == "a":
            href = None
            for name, value in attrs:
                if name == "href" and value:
                    href = value
            self.open.append([href, False])

    def handle_startendtag(self, tag, attrs):
        for entry in self.open:
            entry[1] = True

    def handle_data(self, data):
        if data:
            for entry in self.open:
                entry[1] = True

    def handle_endtag(self, tag):
        if tag == "a" and self.open:
            href, content = self.open.pop()
            if href is not None and content and not href.startswith("#"):
                self.hrefs.append(href)


def joined(href, base):
    if ":" in href:
        return href
    if href.startswith("/") and not href.startswith("//"):
        return href if href[1:].lower().startswith(base.lower()) else base + href
    if href[:1].isalnum():
        return base + href
    return href


def main():
    page, base = sys.argv[1], sys.argv[2]
    with open(page, encoding="utf-8") as source:
        parser = Links()
        parser.feed(source.read())
        parser.close()
    for href in parser.hrefs:
        print(joined(href, base))


if __name__ == "__main__":
    main()
