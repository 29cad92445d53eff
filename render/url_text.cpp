#include "render/url_text.h"

#include <cstring>
#include <string>

#include "core/lmbcs_characters.h"
#include "core/status.h"
#include "platform/nls.h"
#include "render/generation_context.h"
#include "render/output_buffer.h"
#include "render/output_stage.h"
#include "render/surrogate_pairs.h"

namespace {

void PutEscape(std::string& out, BYTE byte) {
    static const char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
}

// Bytes of the character at text: one platform character, or two 0x14
// groups that hold a surrogate pair (one character beyond the BMP). *code
// is the pair's code point, U+FFFD for a lone half, else 0.
DWORD CharacterBytes(const BYTE* text, DWORD left, DWORD* code) {
    return SurrogatePairBytes(text, left, LmbcsCharacterBytes(text, left), code);
}

void PutUtf8(std::string& out, DWORD code) {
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
        DWORD code = 0;
        DWORD size = CharacterBytes(bytes + at, length - at, &code);
        if (size == 0 || size > length - at) size = length - at;
        piece.clear();
        // A pair, which the translation would take as two lone halves; a
        // lone half stands for no character.
        if (code)
            PutUtf8(piece, code);
        else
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
