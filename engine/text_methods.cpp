// The chunk's text and font methods: each is one action of the engine.
#include <cstring>

#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "engine/text_run_cases.h"
#include "engine/text_stream.h"
#include "platform/nls.h"

namespace {

// Returned for a missing text argument; not kept as the last error.
constexpr WORD kMissingArgument = 20017;

// Scope flags of ReplaceTextQuick from its scope text (case-sensitive). TEXT
// counts only where it first occurs, and not inside NONTEXT.
WORD ScopeFlags(const char* scope) {
    if (!scope || !*scope) return REPLACE_SCOPE_TEXT;
    WORD flags = 0;
    if (std::strstr(scope, "EVERYTHING")) flags |= REPLACE_SCOPE_EVERYTHING;
    if (std::strstr(scope, "NONTEXT")) flags |= REPLACE_SCOPE_NONTEXT;
    if (std::strstr(scope, "FORMULA")) flags |= REPLACE_SCOPE_FORMULA;
    if (std::strstr(scope, "HIDEWHEN")) flags |= REPLACE_SCOPE_HIDEWHEN;
    if (std::strstr(scope, "URL")) flags |= REPLACE_SCOPE_URL;
    const char* text = std::strstr(scope, "TEXT");
    if (text && (text == scope || text[-1] != 'N')) flags |= REPLACE_SCOPE_TEXT;
    return flags;
}

}  // namespace

WORD TarvoRTChunk::ChangeFont(char* font, char* filter, int flag) {
    last_error = 0;
    if (!font) return 0;
    return AlterRichText(TEXT_ACTION_CHANGE_FONT, static_cast<WORD>(flag), 0, 0, 0, font, filter, nullptr, nullptr);
}

WORD TarvoRTChunk::Highlight(int flag) {
    last_error = 0;
    return AlterRichText(TEXT_ACTION_HIGHLIGHT, static_cast<WORD>(flag), 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

WORD TarvoRTChunk::HighlightText(char* text, WORD length) {
    last_error = 0;
    if (!text) return kMissingArgument;
    // Characters into bytes: the whole text counts its NUL, which the
    // pattern must not hold; a character count stops before it.
    const NLS_PINFO info = session && session->internal ? static_cast<NLS_PINFO>(session->internal->charset_info)
                                                        : nullptr;
    WORD bytes = 0;
    size_t count;
    if (NLS_string_bytes(reinterpret_cast<const BYTE*>(text), length ? length : NLS_NULLTERM, &bytes, info) ==
        NOERROR) {
        count = bytes;
        if (!length && count) --count;
    } else {
        count = std::strlen(text);
    }
    // No TEXT record holds that much: the action could find nothing, and
    // the length would not fit its word.
    if (count > 0xFFFF) {
        last_error = STATUS_BAD_ARGUMENT;
        return last_error;
    }
    return AlterRichText(TEXT_ACTION_HIGHLIGHT_TEXT, 0, static_cast<WORD>(count), 0, 0, nullptr, text, nullptr,
                         nullptr);
}

int TarvoRTChunk::FontInUse(char* font) {
    last_error = 0;
    if (!font || !session) return 0;
    std::strcpy(session->main_scratch, "0");
    AlterRichText(TEXT_ACTION_FONT_IN_USE, 0, 0, 0, 0, font, nullptr, nullptr, nullptr);
    return std::strcmp(session->main_scratch, "1") == 0 ? 1 : 0;
}

WORD TarvoRTChunk::ReplaceTextQuick(char* find, WORD findLength, char* replace, WORD replaceLength, char* scope) {
    last_error = 0;
    if (!find || !replace) return kMissingArgument;
    return AlterRichText(TEXT_ACTION_REPLACE, replaceLength, findLength, ScopeFlags(scope), 0, replace, find, nullptr,
                         nullptr);
}
