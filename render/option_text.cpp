/*
 * Escapes text one character at a time into a new string; a null pointer gives an empty string,
 * like empty text.
 */
#include "render/option_text.h"

std::string OptionAttributeText(const char* text) {
    std::string out;
    for (const char* p = text; p && *p; ++p) {
        switch (*p) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += *p; break;
        }
    }
    return out;
}
