#!/usr/bin/env python3
"""Checks the named web colours against the CSS3 colour names of webcolors.

Usage: css3_colour_names.py FILE, where FILE holds one "Name RRGGBB" a line:
each name as the library reads it and the colour it gives.

Every name that CSS3 also has must give the CSS3 value, except the few that
keep their own value (stored colours were written with them); the names that
CSS3 does not have must be exactly the known ones. Prints each difference and
"checked N" at the end; exits 1 when there is a difference.
"""
import sys

import webcolors

# Names whose value differs from CSS3's, with the value they keep.
OWN_VALUES = {'mediumpurple': '9370D8', 'palevioletred': 'D87093'}
# Names that CSS3 does not have.
NOT_CSS3 = {'feldspar', 'lightslateblue', 'violetred'}


def css3_names():
    """CSS3 name -> RRGGBB, from whichever interface this webcolors has."""
    if hasattr(webcolors, 'names'):
        return {name: webcolors.name_to_hex(name, spec='css3')[1:].upper()
                for name in webcolors.names('css3')}
    return {name: value[1:].upper() for name, value in webcolors.CSS3_NAMES_TO_HEX.items()}


def main():
    css3 = css3_names()
    problems = []
    seen = set()
    with open(sys.argv[1]) as table:
        rows = [line.split() for line in table if line.strip()]
    for name, value in rows:
        key = name.lower()
        seen.add(key)
        value = value.upper()
        if key in NOT_CSS3:
            if key in css3:
                problems.append('%s is a CSS3 name after all' % name)
        elif key not in css3:
            problems.append('%s is not a CSS3 name' % name)
        elif key in OWN_VALUES:
            if value != OWN_VALUES[key]:
                problems.append('%s gives %s, not its own %s' % (name, value, OWN_VALUES[key]))
            if value == css3[key]:
                problems.append('%s no longer differs from CSS3' % name)
        elif value != css3[key]:
            problems.append('%s gives %s, CSS3 %s' % (name, value, css3[key]))
    for key in sorted((NOT_CSS3 | set(OWN_VALUES)) - seen):
        problems.append('%s is missing' % key)
    for problem in problems:
        print(problem)
    print('checked %d' % len(rows))
    sys.exit(1 if problems else 0)


if __name__ == '__main__':
    main()
