#!/usr/bin/env python3
"""Outside check of platform text against the text it should hold.

check LMBCS_FILE UTF8_FILE [prefix]: decodes LMBCS_FILE with ICU's uconv
        (LMBCS-1) and compares it with the UTF-8 text of UTF8_FILE: equal,
        or with "prefix" a non-empty leading part of it. Prints "ok" and
        the number of characters decoded, or "FAIL: " and what differs.
"""
import subprocess
import sys


def main(argv):
    if len(argv) < 3 or argv[0] != 'check':
        raise SystemExit(__doc__)
    with open(argv[1], 'rb') as f:
        lmbcs = f.read()
    with open(argv[2], 'rb') as f:
        expected = f.read().decode('utf-8')
    prefix = len(argv) > 3 and argv[3] == 'prefix'
    result = subprocess.run(['uconv', '-f', 'LMBCS-1', '-t', 'UTF-8', '--callback', 'stop'], input=lmbcs,
                            capture_output=True)
    if result.returncode != 0:
        print('FAIL: uconv cannot decode the bytes: ' + result.stderr.decode(errors='replace').strip())
        return 1
    text = result.stdout.decode('utf-8')
    good = (text and expected.startswith(text)) if prefix else text == expected
    if not good:
        print('FAIL: decoded %r, expected %s%r' % (text, 'a prefix of ' if prefix else '', expected))
        return 1
    print('ok %d' % len(text))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
