#!/usr/bin/env python3
"""Outside model of the HTML parser's input decoding, over Python's codecs.

decode ENCODING FILE: ENCODING is latin1, mac or utf8. Prints three lines:
        the number of Windows-1252 warnings, the characters the parser sees
        (hex code points, comma-separated) and those characters in UTF-8
        (hex). Latin-1 is the latin-1 codec with 0x80-0x9F taken from cp1252
        (the five bytes cp1252 leaves undefined are dropped); mac is the
        mac_roman codec; utf8 is the utf-8 codec where a byte that does not
        belong to a valid sequence stands for itself and U+FFFE and U+FFFF
        (which libtidy refuses) become U+FFFD with a warning each. Then, as
        the lexer sees
        them: CR LF and a lone CR become LF, a tab becomes blanks up to the
        next multiple of 4 plus 1, control characters 1-31 other than LF and
        ESC are dropped, and 0x80-0x9F go through cp1252 as above.
utf8 SEED COUNT FILE: writes COUNT random characters (no control
        characters, no 0x80-0x9F, no surrogates) as UTF-8 to FILE and prints
        their code points (hex, comma-separated).
"""
import random
import sys

refused = [0]


def characters(encoding, data):
    if encoding == 'latin1':
        return data.decode('latin-1')
    if encoding == 'mac':
        return data.decode('mac_roman')
    if encoding == 'utf8':
        text = data.decode('utf-8', 'surrogateescape')
        refused[0] += text.count('\ufffe') + text.count('\uffff')
        text = text.replace('\ufffe', '\ufffd').replace('\uffff', '\ufffd')
        return ''.join(chr(ord(c) - 0xDC00) if 0xDC80 <= ord(c) <= 0xDCFF else c for c in text)
    raise SystemExit('unknown encoding ' + encoding)


def lexer_view(text):
    text = text.replace('\r\n', '\n').replace('\r', '\n')
    out = []
    warnings = refused[0]
    column = 1
    for c in text:
        code = ord(c)
        if c == '\n':
            out.append(code)
            column = 1
        elif c == '\t':
            blanks = 4 - (column - 1) % 4
            out.extend([32] * blanks)
            column += blanks
        elif 0 < code < 32 and code != 27:
            continue
        else:
            if 0x80 <= code <= 0x9F:
                warnings += 1
                try:
                    code = ord(bytes([code]).decode('cp1252'))
                except UnicodeDecodeError:
                    continue
            out.append(code)
            column += 1
    return warnings, out


def random_text(seed, count):
    rng = random.Random(seed)
    ranges = [(0x20, 0x7E), (0xA0, 0x7FF), (0x800, 0xD7FF), (0xE000, 0xFFFD), (0x10000, 0x10FFFF)]
    codes = []
    for _ in range(count):
        if rng.random() < 0.05:
            codes.append(0x0A)
        else:
            low, high = rng.choice(ranges)
            codes.append(rng.randint(low, high))
    return codes


def main():
    if sys.argv[1] == 'decode':
        with open(sys.argv[3], 'rb') as f:
            data = f.read()
        warnings, out = lexer_view(characters(sys.argv[2], data))
        print(warnings)
        print(','.join('%x' % c for c in out))
        print(''.join(chr(c) for c in out).encode('utf-8').hex())
    elif sys.argv[1] == 'utf8':
        codes = random_text(int(sys.argv[2]), int(sys.argv[3]))
        with open(sys.argv[4], 'wb') as f:
            f.write(''.join(chr(c) for c in codes).encode('utf-8'))
        print(','.join('%x' % c for c in codes))
    else:
        raise SystemExit(__doc__)


if __name__ == '__main__':
    main()
