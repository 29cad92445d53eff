/*
 * Prints the numbers with minimum widths and then upper-cases the hex digits, so item 12 at offset
 * 255 of a non-JPEG begins _1_0000120000FF.
 */
#include "core/content_id.h"

#include <cctype>
#include <cstdio>

std::string ImageContentIdText(WORD imageType, WORD itemNumber, DWORD offset, DWORD noteHigh, DWORD noteLow) {
    char text[64];
    std::snprintf(text, sizeof text, "_%d_%.6d%.6x%.8lx%.8lx", imageType == 2 ? 2 : 1, int(itemNumber),
                  unsigned(offset), static_cast<unsigned long>(noteHigh), static_cast<unsigned long>(noteLow));
    for (char* p = text; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return text;
}
