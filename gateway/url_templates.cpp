/*
 * Builds one link's URL by copying a template from left to right and replacing its %...%
 * variables. Text collects in a url_buffer whose first failure sticks, so later appends do nothing
 * and the result is checked once at the end. What a variable yields can depend on the text already
 * written and on the level reached so far, so the order of variables in the template matters.
 */
#include "gateway/url_templates.h"

#include <cstdlib>
#include <cstring>

#include "gateway/utilities.h"
#include "gateway/zn_context.h"

namespace {

// A growing text that refuses to pass ZN_MAX_URL_LENGTH.
struct url_buffer {
    // There is no destructor: the text must be freed or handed on by whoever uses the buffer. It
    // is null until the first Append, so EndsWith and Drop need one before them.
    char* text = nullptr;
    DWORD length = 0;
    DWORD capacity = 0;
    zn_expand_result result = ZN_EXPAND_OK;

    bool Append(const char* bytes, DWORD count) {
        if (result != ZN_EXPAND_OK) return false;
        // Written as a subtraction so that a huge count cannot wrap the sum; length never exceeds
        // the limit, so the difference cannot wrap either.
        if (count > ZN_MAX_URL_LENGTH - length) {
            result = ZN_EXPAND_TOO_LONG;
            return false;
        }
        if (length + count + 1 > capacity) {
            DWORD wanted = capacity ? capacity : 256;
            while (wanted < length + count + 1) wanted *= 2;
            // Doubling from 256 would reach 65536, above the 65360 bytes that the longest URL and
            // its NUL need. The cap still fits, because the length was checked above.
            if (wanted > ZN_MAX_URL_LENGTH + 1) wanted = ZN_MAX_URL_LENGTH + 1;
            char* grown = static_cast<char*>(std::realloc(text, wanted));
            // After a failed realloc the old block is still held in text, and the caller frees it.
            if (!grown) {
                result = ZN_EXPAND_NO_MEMORY;
                return false;
            }
            text = grown;
            capacity = wanted;
        }
        std::memcpy(text + length, bytes, count);
        length += count;
        text[length] = '\0';
        return true;
    }
    bool Append(const char* s) { return Append(s, static_cast<DWORD>(std::strlen(s))); }
    bool EndsWith(const char* s) const {
        DWORD n = static_cast<DWORD>(std::strlen(s));
        return length >= n && std::memcmp(text + length - n, s, n) == 0;
    }
    // count must not exceed length; callers make sure of it by asking EndsWith first.
    void Drop(DWORD count) {
        length -= count;
        text[length] = '\0';
    }
};

bool Matches(const char* at, const char* variable, size_t* length) {
    *length = std::strlen(variable);
    return std::strncmp(at, variable, *length) == 0;
}

void UnidText(const CD_TIMEDATE& file, const CD_TIMEDATE& note, char* target) {
    DWORD words[4] = {file.Innards[0], file.Innards[1], note.Innards[0], note.Innards[1]};
    // The null flag makes an all-zero id an empty text, which is how the expansion tells that a
    // link has no view or no note.
    get_unid_text(words, target, 0, 1);
}

// The link text made safe for a URL and for an HTML attribute.
void AppendEscapedText(url_buffer* out, const char* text) {
    for (const char* p = text; *p && out->result == ZN_EXPAND_OK; ++p) {
        switch (*p) {
            case '\\': out->Append("/"); break;
            case ' ': out->Append("%20"); break;
            case '&': out->Append("&amp;"); break;
            case '"': out->Append("&quot;"); break;
            case '<': out->Append("&lt;"); break;
            case '>': out->Append("&gt;"); break;
            case '=': out->Append("%3D"); break;
            default: out->Append(p, 1); break;
        }
    }
}

}  // namespace

zn_expand_result ExpandURLTemplateZN(const zn_context* ctx, const char* url_template, int entry, const char* server,
                                     const NOTELINK* link, const char* link_text, char** url, DWORD* length) {
    *url = nullptr;
    *length = 0;
    char replica[ZN_TIMEDATE_TEXT_SIZE];
    get_timedate_text(link->File.Innards[0], link->File.Innards[1], replica);
    char view[ZN_UNID_TEXT_SIZE];
    char note[ZN_UNID_TEXT_SIZE];
    UnidText(link->ViewFile, link->ViewNote, view);
    UnidText(link->NoteFile, link->NoteNote, note);
    const char* hint = "";
    // The entry's own hint comes first, then the one of entry 0, then the caller's server. Entry 3
    // with an empty hint thus uses hint_servers[0].
    if (entry >= 0 && entry < ZN_NUMBERED_ENTRIES && ctx->hint_servers[entry][0]) {
        hint = ctx->hint_servers[entry];
    } else if (ctx->hint_servers[0][0]) {
        hint = ctx->hint_servers[0];
    } else if (server) {
        hint = server;
    }

    url_buffer out;
    out.Append("", 0);  // an empty template still gives an empty text
    // Deepest part reached: 1 database, 2 view, 3 document. %ext% reads it where it stands, so a
    // %view% or %note% after it has no effect on it.
    int level = 1;
    for (const char* p = url_template; *p && out.result == ZN_EXPAND_OK;) {
        size_t n = 0;
        if (Matches(p, "%server%", &n)) {
            if (hint[0]) {
                out.Append(hint);
            } else if (out.EndsWith("//")) {
                out.Drop(2);
            }
        } else if (Matches(p, "%db%", &n)) {
            out.Append("__");
            out.Append(replica);
            out.Append(".nsf");
        } else if (Matches(p, "%dbid%", &n)) {
            out.Append(replica);
        } else if (Matches(p, "%view%", &n)) {
            if (view[0]) {
                out.Append(view);
                level = 2;
            } else if (out.EndsWith("/")) {
                if (note[0]) {
                    // A note needs something in the view's place, so "x.nsf/%view%/%note%" without
                    // a view gives "x.nsf/0/" and the note's id.
                    out.Append("0");
                    level = 2;
                } else {
                    // With neither view nor note the slash is taken back. In "x.nsf/%view%/%note%"
                    // the second slash goes the same way at %note%, leaving "x.nsf" at level 1, so
                    // %ext% gives "?OpenDatabase".
                    out.Drop(1);
                }
            } else {
                level = 2;
            }
        } else if (Matches(p, "%note%", &n)) {
            if (!note[0] && out.EndsWith("/")) {
                out.Drop(1);
            } else {
                out.Append(note);
                level = 3;
            }
        } else if (Matches(p, "%ext%", &n)) {
            out.Append(level == 1 ? "?OpenDatabase" : level == 2 ? "?OpenView" : "?OpenDocument");
        } else if (Matches(p, "%text%", &n)) {
            AppendEscapedText(&out, link_text ? link_text : "");
        } else {
            // An unknown variable or a lone percent sign is copied as it stands, byte by byte.
            n = 1;
            out.Append(p, 1);
        }
        p += n;
    }
    if (out.result != ZN_EXPAND_OK) {
        std::free(out.text);
        return out.result;
    }
    *url = out.text;
    *length = out.length;
    return ZN_EXPAND_OK;
}
