#!/usr/bin/env python3
"""Expected answers of the text search and replace, from Python's re and
str.replace, for random ASCII texts and patterns.

Prints one case a line, every text in hex:
  search W C A B TEXT PATTERN POSITION LENGTH
      W wildcards, C case sensitive, A accent sensitive, B word boundaries
      (0 or 1); POSITION -1 (and LENGTH 0) when there is no match.
  replace TEXT OLD NEW RESULT
      case sensitive, no wildcards, no word boundaries.

The search as a regular expression (DOTALL): '?' is '.'; the first '*' is
a lazy '.*?', or '.*' to the end of the text when it ends the pattern; a
later '*' is itself; the part after the '*' ignores case; word boundaries
are a look-behind and a look-ahead for a letter, with no look-behind when
the pattern begins with a '?' or '*' wildcard.

Usage: text_search_re.py [SEED [SEARCHES [REPLACES]]]
"""
import random
import re
import sys

LETTER = '[A-Za-z]'
# Few symbols, so that matches are common; the wildcards, a blank and
# punctuation are in the texts too.
TEXT_ALPHABET = 'abcABC?* .-x1'
PATTERN_ALPHABET = 'abcABC?* .-x'


def piece(text, ignore_case, wildcards):
    body = ''.join('.' if wildcards and c == '?' else re.escape(c) for c in text)
    return '(?i:%s)' % body if ignore_case and body else body


def regex(pattern, wildcards, case_sensitive, words):
    star = pattern.find('*') if wildcards else -1
    if star < 0:
        core = piece(pattern, not case_sensitive, wildcards)
    else:
        core = piece(pattern[:star], not case_sensitive, True)
        suffix = pattern[star + 1:]
        if suffix:
            # A later '*' is a plain character.
            core += '.*?' + piece(suffix, True, True)
        else:
            core += '.*'
    if words:
        starts_wild = wildcards and pattern[0] in '?*'
        core = ('' if starts_wild else '(?<!%s)' % LETTER) + core + '(?!%s)' % LETTER
    return re.compile(core, re.DOTALL)


def random_text(rng, alphabet, low, high):
    return ''.join(rng.choice(alphabet) for _ in range(rng.randint(low, high)))


def pattern_from(rng, text):
    """A piece of the text, some characters swapped for a wildcard or
    changed in case, so that many patterns match."""
    start = rng.randrange(len(text))
    chosen = list(text[start:start + rng.randint(1, 6)])
    for i, c in enumerate(chosen):
        roll = rng.random()
        if roll < 0.15:
            chosen[i] = '?'
        elif roll < 0.25:
            chosen[i] = '*'
        elif roll < 0.4:
            chosen[i] = c.swapcase()
    return ''.join(chosen)


def hexed(text):
    return text.encode('ascii').hex() or '-'


def main():
    seed = int(sys.argv[1]) if len(sys.argv) > 1 else 14
    searches = int(sys.argv[2]) if len(sys.argv) > 2 else 4000
    replaces = int(sys.argv[3]) if len(sys.argv) > 3 else 800
    rng = random.Random(seed)
    out = []
    for _ in range(searches):
        text = random_text(rng, TEXT_ALPHABET, 1, 24)
        if rng.random() < 0.5:
            pattern = pattern_from(rng, text)
        else:
            pattern = random_text(rng, PATTERN_ALPHABET, 1, 6)
        w, c, a, b = (rng.randint(0, 1) for _ in range(4))
        found = regex(pattern, w, c, b).search(text)
        position, length = (found.start(), found.end() - found.start()) if found else (-1, 0)
        out.append('search %d %d %d %d %s %s %d %d' % (w, c, a, b, hexed(text), hexed(pattern), position, length))
    for _ in range(replaces):
        text = random_text(rng, TEXT_ALPHABET, 1, 40)
        old = random_text(rng, TEXT_ALPHABET[:6] + ' ', 1, 3)
        new = random_text(rng, TEXT_ALPHABET, 0, 5)
        out.append('replace %s %s %s %s' % (hexed(text), hexed(old), hexed(new), hexed(text.replace(old, new))))
    print('\n'.join(out))


if __name__ == '__main__':
    main()
