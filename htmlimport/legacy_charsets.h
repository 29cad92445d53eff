// The two single-byte character sets that the HTML parser's input maps to
// Unicode itself: Mac Roman, and the Windows-1252 characters that pages
// declared as Latin-1 put at 0x80-0x9F.
#ifndef HTMLIMPORT_LEGACY_CHARSETS_H
#define HTMLIMPORT_LEGACY_CHARSETS_H

#include "platform/types.h"

// The Unicode character of a Mac Roman byte (0x00-0x7F are ASCII).
DWORD MacRomanToUnicode(BYTE byte);

// The Unicode character of a Windows-1252 byte in 0x80-0x9F, or 0 for the
// five that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D)
// and for any code outside that range.
DWORD Windows1252ToUnicode(DWORD code);

#endif
