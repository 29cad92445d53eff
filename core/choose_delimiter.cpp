/*
 * Scans the text once per candidate quote, so it's yields the double quote.
 */
#include "core/choose_delimiter.h"

#include <cstring>

extern "C" char ChooseDelimiter(const char* text, WORD length) {
    static const char kQuotes[] = {'\'', '"', '|'};
    if (!text) length = 0;
    for (char quote : kQuotes)
        if (!length || !std::memchr(text, quote, length)) return quote;
    return '~';
}
