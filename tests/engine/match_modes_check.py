#!/usr/bin/env python3
"""Expected matches of link matching's modes, by Python's re.

Prints one case a line, fields split by tabs: the properties, the text, the
keywords joined by '|', and the matched texts in the order of the text
joined by '|'. Whole word is (?<![A-Za-z])kw(?![A-Za-z]), word start and
word end keep one of the look-arounds, anywhere is plain; ReplaceExtra
widens a match over the letters on the mode's side(s); SingleMatch keeps
each keyword's first match.
"""
import random
import re

MODES = {
    "": (r"(?<![A-Za-z]){kw}(?![A-Za-z])", r"[A-Za-z]*{kw}[A-Za-z]*"),
    "MatchText=Starts": (r"(?<![A-Za-z]){kw}", r"(?<![A-Za-z]){kw}[A-Za-z]*"),
    "MatchText=Ends": (r"{kw}(?![A-Za-z])", r"[A-Za-z]*{kw}(?![A-Za-z])"),
    "MatchText=Substr": (r"{kw}", r"{kw}"),
}


def matches(mode, extra, keyword, text):
    pattern = MODES[mode][1 if extra else 0].format(kw=re.escape(keyword))
    return [(m.start(), m.end()) for m in re.finditer("(?i)" + pattern, text)]


def words(rng, letters, count):
    out = []
    for _ in range(count):
        word = "".join(rng.choice(letters) for _ in range(rng.randint(1, 7)))
        out.append(word + rng.choice(["", "", ",", ".", "-"]))
    return " ".join(out)


def main():
    rng = random.Random(38)
    cases = []
    # One keyword: every mode, with and without ReplaceExtra and SingleMatch.
    for n in range(40):
        mode = list(MODES)[n % 4]
        extra = (n // 4) % 2 == 1
        single = (n // 8) % 2 == 1
        text = words(rng, "abAB", 12)
        keyword = "".join(rng.choice("ab") for _ in range(rng.randint(2, 3)))
        spans = matches(mode, extra, keyword, text)
        if single:
            spans = spans[:1]
        properties = " ".join(p for p in [mode, "ReplaceExtra=Yes" if extra else "", "SingleMatch=Yes" if single else "",
                                          "MinLength=2"] if p)
        cases.append((properties, text, [keyword], spans))
    # Two keywords over letters of their own, so that their matches cannot
    # overlap.
    for n in range(12):
        mode = list(MODES)[n % 4]
        text = words(rng, "abcdAC", 14)
        keywords = ["".join(rng.choice("ab") for _ in range(2)), "".join(rng.choice("cd") for _ in range(2))]
        spans = sorted(matches(mode, False, keywords[0], text) + matches(mode, False, keywords[1], text))
        properties = " ".join(p for p in [mode, "MinLength=2"] if p)
        cases.append((properties, text, keywords, spans))
    for properties, text, keywords, spans in cases:
        print("\t".join([properties, text, "|".join(keywords), "|".join(text[s:e] for s, e in spans)]))


if __name__ == "__main__":
    main()
