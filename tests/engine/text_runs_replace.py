#!/usr/bin/env python3
"""Expected text of items after a plain replacement, from Python's
str.replace, for random ASCII texts spread over several TEXT records.

Prints one case a line, every text in hex ("-" for the empty text):
  TEXT1,TEXT2,... OLD NEW RESULT
RESULT is str.replace on the concatenated texts. Only cases in which no
occurrence spans two records are printed (replacing record by record gives
the same text).

Usage: text_runs_replace.py [SEED [CASES]]
"""
import random
import sys

ALPHABET = 'abcA .'


def hexed(text):
    return text.encode('ascii').hex() if text else '-'


def main():
    seed = int(sys.argv[1]) if len(sys.argv) > 1 else 30
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    rng = random.Random(seed)
    printed = 0
    while printed < count:
        records = [''.join(rng.choice(ALPHABET) for _ in range(rng.randint(0, 40)))
                   for _ in range(rng.randint(1, 6))]
        old = ''.join(rng.choice(ALPHABET) for _ in range(rng.randint(1, 3)))
        new = ''.join(rng.choice(ALPHABET) for _ in range(rng.randint(0, 5)))
        whole = ''.join(records).replace(old, new)
        if whole != ''.join(r.replace(old, new) for r in records):
            continue
        print(','.join(hexed(r) for r in records), hexed(old), hexed(new), hexed(whole))
        printed += 1


if __name__ == '__main__':
    main()
