// The chunk's insertion methods: new lines, tabs, page breaks, text, HTML
// and anchors at the chunk's insert side, and the attachment methods.
#include <cstring>
#include <strings.h>

#include "core/item.h"
#include "core/pool.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "engine/insert_steps.h"

namespace {

constexpr WORD kMergeTextAction = 49;
constexpr WORD kRefreshAttachmentIconAction = 2814;
constexpr WORD kRenameAttachmentAction = 2815;

// The HTML mode of a mode word; 0 for a word that names none.
WORD HtmlMode(const char* mode) {
    // A null or empty mode counts as FILE, so a caller may leave the mode out. The comparisons
    // ignore case.
    if (!mode || !*mode || strcasecmp(mode, "FILE") == 0) return HTML_MODE_FILE;
    if (strcasecmp(mode, "BodyContext") == 0) return HTML_MODE_BODY_CONTEXT;
    // Two letters are enough, whatever follows them: "IN", "in" and "Inline" all give mode 3.
    if (strncasecmp(mode, "IN", 2) == 0) return HTML_MODE_INLINE;
    if (strcasecmp(mode, "URL") == 0) return HTML_MODE_URL;
    return 0;
}

// Runs an attachment action with a copy of the property string as the
// session's current one for the call.
WORD WithProperties(TarvoRTChunk* chunk, WORD action, int number, char* name, const char* properties) {
    chunk->last_error = 0;
    // The properties travel through the session, so without its internals the action is not run at
    // all.
    LSXLsiSession* session = chunk->session;
    if (!session || !session->internal) {
        chunk->last_error = STATUS_BAD_ARGUMENT;
        return chunk->last_error;
    }
    // Stays null for null or empty properties; the action then runs with no current property
    // string rather than with the one set before.
    char* copy = nullptr;
    if (properties && *properties) {
        copy = POOL_COPY(session, properties, 0);
        if (!copy) {
            chunk->last_error = STATUS_OUT_OF_MEMORY;
            return chunk->last_error;
        }
    }
    const char* saved = session->internal->operation_properties;
    session->internal->operation_properties = copy;
    chunk->AlterRichText(action, static_cast<WORD>(number), 0, 0, 0, nullptr, name, nullptr, nullptr);
    // The earlier string goes back before the copy is freed, so the session never points at freed
    // memory, whether or not the action failed.
    session->internal->operation_properties = saved;
    if (copy) POOL_FREE(session, copy);
    return chunk->last_error;
}

}  // namespace

WORD TarvoRTChunk::AppendAnchor(char* name, WORD length) {
    last_error = 0;
    AlterRichText(ACTION_APPEND_ANCHOR, 0, length, 0, 0, name, nullptr, nullptr, nullptr);
    return last_error;
}

// Any nonzero newParagraph becomes 1. The count is handed on unclipped.
WORD TarvoRTChunk::AppendNewLines(WORD count, int newParagraph) {
    last_error = 0;
    AlterRichText(ACTION_APPEND_NEW_LINES, count, newParagraph ? 1 : 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    return last_error;
}

WORD TarvoRTChunk::AppendTabs(WORD count) {
    last_error = 0;
    AlterRichText(ACTION_APPEND_TABS, count, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    return last_error;
}

WORD TarvoRTChunk::AppendPageBreak() {
    last_error = 0;
    AlterRichText(ACTION_APPEND_PAGE_BREAK, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    return last_error;
}

WORD TarvoRTChunk::AppendText(char* text, WORD length, char* font) {
    last_error = 0;
    AlterRichText(ACTION_APPEND_TEXT, 0, length, 0, 0, text, font, nullptr, nullptr);
    // Read after the insertion, so this is the item as that call left it.
    _internal_RTITEM* state = item ? item->internal : nullptr;
    // The merge follows only an insertion that wrote something and succeeded. Its own status lands
    // in last_error and becomes the result.
    if (state && state->pending_merge && length && last_error == NOERROR)
        AlterRichText(kMergeTextAction, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    // Cleared on every path: an empty or failed insertion also uses up the pending merge, so it
    // cannot run after a later, unrelated text.
    if (state) state->pending_merge = 0;
    return last_error;
}

WORD TarvoRTChunk::AppendHTML(char* mode, char* html, char* properties) {
    last_error = 0;
    const WORD code = HtmlMode(mode);
    if (!code) {
        last_error = STATUS_BAD_ARGUMENT;
        return last_error;
    }
    // Mode URL ends here with last_error 0 and never reaches AlterRichText.
    if (code == HTML_MODE_URL) return last_error;
    // Reset before the action starts, so that a value left by an earlier HTML insertion does not
    // carry over into this one.
    if (session && session->internal) session->internal->generation.append_pab_base = 0;
    AlterRichText(ACTION_APPEND_HTML, code, 0, 0, 0, html, properties, nullptr, nullptr);
    return last_error;
}

WORD TarvoRTChunk::RefreshAttachmentIcon(int number, char* properties) {
    return WithProperties(this, kRefreshAttachmentIconAction, number, nullptr, properties);
}

WORD TarvoRTChunk::RenameAttachment(char* name, int number, char* properties) {
    return WithProperties(this, kRenameAttachmentAction, number, name, properties);
}

WORD TarvoRTChunk::ConvertBitmaps(char*) { return 0; }
