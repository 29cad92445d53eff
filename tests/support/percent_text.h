// %XX escapes of a URL decoded, as a browser reads them.
#ifndef TESTS_SUPPORT_PERCENT_TEXT_H
#define TESTS_SUPPORT_PERCENT_TEXT_H

#include <cctype>
#include <string>

// Each % followed by two hex digits becomes that byte; anything else stays.
inline std::string PercentDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

#endif
