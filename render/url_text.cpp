#include "render/url_text.h"

#include <cstring>
#include <string>

#include "core/lmbcs_characters.h"
#include "core/status.h"
#include "platform/nls.h"
#include "render/generation_context.h"
#include "render/output_buffer.h"
#include "render/output_stage.h"

namespace {

constexpr BYTE kUnicodeGroup = 0x14;

void PutEscape(std::string& out, BYTE byte) {
    static const char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
}

bool SurrogateGroup(const BYTE* text, DWORD left, unsigned low, unsigned high) {
    if (left < 3 || text[0] != kUnicodeGroup) return false;
    const unsigned unit = static_cast<unsigned>(text[1]) << 8 | text[2];
    return unit >= low && unit <= high;
}

// Bytes of the character at text: one platform character, or two 0x14
// groups that hold a surrogate pair (one character beyond the BMP).
DWORD CharacterBytes(const BYTE* text, DWORD left) {
    if (SurrogateGroup(text, left, 0xD800, 0xDBFF) && SurrogateGroup(text + 3, left - 3, 0xDC00, 0xDFFF)) return 6;
    // A 0x14 group is three bytes even when one of them is 0.
    if (text[0] == kUnicodeGroup) return left < 3 ? left : 3;
    return LmbcsCharacterBytes(text, left);
}

// The escaped form of the character of bytes bytes at text.
void EncodeCharacter(const BYTE* text, DWORD bytes, DWORD flags, std::string& out) {
    if (bytes == 1 && text[0] < 0x80) {
        const char c = static_cast<char>(text[0]);
        if ((flags & URL_TEXT_PATH) && c == '\\') {
            out += '/';
        } else if (c == '&') {
            out += "&amp;";
        } else if (text[0] < 0x20 || text[0] == 0x7F || c == '"' || c == '<' || c == '>' ||
                   ((flags & URL_TEXT_PATH) && c == ' ') ||
                   ((flags & URL_TEXT_CSS) && (c == '\'' || c == '(' || c == ')' || c == ' '))) {
            PutEscape(out, text[0]);
        } else {
            out += c;
        }
        return;
    }
    // Beyond the BMP: the pair's code point, which the translation would
    // take as two lone halves. A lone half stands for no character.
    if (text[0] == kUnicodeGroup && bytes >= 3) {
        const unsigned unit = static_cast<unsigned>(text[1]) << 8 | text[2];
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            unsigned long code = 0xFFFD;
            if (bytes == 6) code = 0x10000ul + ((unit - 0xD800ul) << 10) + ((text[4] << 8 | text[5]) - 0xDC00ul);
            BYTE utf8[4];
            int n = 0;
            if (code >= 0x10000) {
                utf8[n++] = static_cast<BYTE>(0xF0 | code >> 18);
                utf8[n++] = static_cast<BYTE>(0x80 | (code >> 12 & 0x3F));
            } else {
                utf8[n++] = static_cast<BYTE>(0xE0 | code >> 12);
            }
            utf8[n++] = static_cast<BYTE>(0x80 | (code >> 6 & 0x3F));
            utf8[n++] = static_cast<BYTE>(0x80 | (code & 0x3F));
            for (int i = 0; i < n; ++i) PutEscape(out, utf8[i]);
            return;
        }
    }
    // A platform character: its UTF-8 bytes, each escaped, so that no group
    // byte of the platform's set reaches the markup.
    char utf8[16] = {0};
    const WORD written = OSTranslate(OS_TRANSLATE_LMBCS_TO_NATIVE, reinterpret_cast<const char*>(text),
                                     static_cast<WORD>(bytes), utf8, static_cast<WORD>(sizeof utf8));
    for (WORD i = 0; i < written && i < sizeof utf8; ++i) PutEscape(out, static_cast<BYTE>(utf8[i]));
}

// Calls put with the escaped form of each character in turn; stops at the
// first piece put refuses and returns its status.
template <typename Put>
STATUS EncodeText(const char* text, DWORD length, DWORD flags, Put put) {
    const BYTE* bytes = reinterpret_cast<const BYTE*>(text);
    std::string piece;
    for (DWORD at = 0; at < length;) {
        DWORD size = CharacterBytes(bytes + at, length - at);
        if (size == 0 || size > length - at) size = length - at;
        piece.clear();
        EncodeCharacter(bytes + at, size, flags, piece);
        const STATUS status = put(piece);
        if (status != NOERROR) return status;
        at += size;
    }
    return NOERROR;
}

}  // namespace

STATUS AppendURLText(html_generation_context* context, const char* text, DWORD length, DWORD flags) {
    if (!context || !context->buffer) return STATUS_BAD_ARGUMENT;
    if (!text || !length) return NOERROR;
    // Each character's escape goes out whole, so a flush never splits one.
    return EncodeText(text, length, flags, [context](const std::string& piece) {
        // A buffer that cannot be flushed takes no part of an escape.
        if (piece.size() > OutputRoom(context) && !OutputHasDestination(context))
            return static_cast<STATUS>(STATUS_OUT_OF_MEMORY);
        return AppendOutput(context, piece.data(), static_cast<DWORD>(piece.size()));
    });
}

STATUS CopyURLTextToBuffer(const char* text, DWORD length, DWORD flags, char* output, DWORD capacity) {
    if (!output || capacity == 0) return STATUS_BAD_ARGUMENT;
    DWORD used = static_cast<DWORD>(strnlen(output, capacity));
    if (used >= capacity) {
        // An output without its NUL: cut it so that it ends inside its room.
        output[capacity - 1] = 0;
        return STATUS_OUT_OF_MEMORY;
    }
    if (!text || !length) return NOERROR;
    return EncodeText(text, length, flags, [output, capacity, &used](const std::string& piece) {
        if (piece.size() > capacity - 1 - used) return static_cast<STATUS>(STATUS_OUT_OF_MEMORY);
        std::memcpy(output + used, piece.data(), piece.size());
        used += static_cast<DWORD>(piece.size());
        output[used] = 0;
        return static_cast<STATUS>(NOERROR);
    });
}
