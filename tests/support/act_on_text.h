// A host's ActOnText for the rendering tests: it keeps every piece handed
// to it, in order.
#ifndef TESTS_SUPPORT_ACT_ON_TEXT_H
#define TESTS_SUPPORT_ACT_ON_TEXT_H

#include <string>

#include "engine/chunk.h"

inline std::string& CollectedText() {
    static std::string text;
    return text;
}

inline WORD CollectText(TarvoRTChunk*, char* text, WORD length) {
    CollectedText().append(text, length);
    return 0;
}

// The text without the line ends and NUL line marks a wrapper adds.
inline std::string WithoutLineEnds(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '\r' && c != '\n' && c != '\0') out += c;
    return out;
}

#endif
