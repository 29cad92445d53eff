/*
 * Copies doc-link settings from the documents of a configuration view into the context. The view
 * is read in batches of note ids, and each document is opened, read and closed in turn. Documents
 * write to the same fields, so a later one overrides an earlier one. Reading goes on until a
 * document has link type 0 or no more entries are signalled.
 */
#include "gateway/config_database.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "gateway/render_steps.h"
#include "gateway/zn_context.h"
#include "platform/database.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/view.h"

namespace {

constexpr WORD kValueSize = 256;  // at most 255 characters
constexpr WORD kFormSize = 65;
const char kViewName[] = "Configuration";

// An empty value, or text that does not begin with a number, gives 0.
long ReadNumber(NOTEHANDLE note, const char* name) {
    char value[kValueSize] = "";
    NSFItemGetText(note, name, value, sizeof value);
    return atol(value);
}

// One configuration document into ctx; false when its link type is 0,
// which ends the reading.
bool ReadDocument(DBHANDLE db, NOTEID id, zn_context* ctx) {
    NOTEHANDLE note = NULLHANDLE;
    // A document that cannot be opened is passed over, and the reading goes on with the next one.
    if (NSFNoteOpen(db, id, 0, &note) != NOERROR) return true;
    bool more = true;
    char form[kFormSize] = "";
    NSFItemGetText(note, "Form", form, sizeof form);
    if (strcmp(form, "Database Setup") != 0) {
        ctx->doc_link_type = static_cast<WORD>(ReadNumber(note, "OstrelDocLinkType"));
        // The type is already stored as 0 here, while the other five settings keep what an earlier
        // document gave them.
        if (ctx->doc_link_type == 0) {
            more = false;
        } else {
            ctx->preserve = static_cast<WORD>(ReadNumber(note, "OstrelDocLinkPreserve"));
            ctx->excluded_preserve = static_cast<WORD>(ReadNumber(note, "OstrelExcludedDocLinkPreserve"));
            ctx->skip_without_links_item = static_cast<DWORD>(ReadNumber(note, "OstrelSkipNoLinksItem"));
            ctx->prepend = static_cast<DWORD>(ReadNumber(note, "OstrelPrependDocLink"));
            ctx->doc_link_limit = static_cast<DWORD>(ReadNumber(note, "OstrelDocLinkLimit"));
        }
    }
    NSFNoteClose(note);
    return more;
}

}  // namespace

STATUS update_context_from_config_database(const char* path, zn_context* ctx) {
    if (!path || !ctx) return 0;
    DBHANDLE db = NULLHANDLE;
    // A failed open is the one case that returns a status other than 0; the later failures return
    // 0.
    STATUS status = NSFDbOpen(path, &db);
    if (status != NOERROR) {
        AddInLogMessageText("Ostrel: Configuration database '%s' not found or inaccessible", status, path);
        return status;
    }
    NOTEID viewId = 0;
    if (NIFFindDesignNote(db, kViewName, NOTE_CLASS_VIEW, &viewId) != NOERROR) {
        char text[64 + sizeof kViewName];
        snprintf(text, sizeof text, "Ostrel: View '%s' not found", kViewName);
        ShowStatusLine(text);
    }
    HCOLLECTION collection = 0;
    if (NIFOpenCollection(db, db, viewId, 0, NULLHANDLE, &collection, nullptr, nullptr, nullptr, nullptr) !=
        NOERROR) {
        AddInLogMessageText("Ostrel: Could not open view '%s'", 0, "Configuaration");
        NSFDbClose(db);
        return 0;
    }

    COLLECTIONPOSITION position;
    memset(&position, 0, sizeof position);
    bool first = true;
    bool reading = true;
    while (reading) {
        DHANDLE buffer = NULLHANDLE;
        DWORD returned = 0;
        WORD signal = 0;
        // The first read starts at the first entry; later ones go on after
        // the last entry returned.
        if (NIFReadEntries(collection, &position, NAVIGATE_NEXT, first ? 0 : 1, NAVIGATE_NEXT, NIF_READ_MAX_ENTRIES,
                           READ_MASK_NOTEID, &buffer, nullptr, nullptr, &returned, &signal) != NOERROR)
            returned = 0;
        if (first && returned == 0) AddInLogMessageText("Ostrel: Configuration database empty", 0);
        first = false;
        const NOTEID* ids = buffer ? static_cast<const NOTEID*>(OSLockObject(buffer)) : nullptr;
        // Category rows have no document to open. Testing reading here stops the rest of the batch
        // once a document has ended it.
        for (DWORD at = 0; ids && at < returned && reading; ++at)
            if (!(ids[at] & NOTEID_CATEGORY)) reading = ReadDocument(db, ids[at], ctx);
        // Each pass gets its own buffer, so it is unlocked and freed before the next read, also
        // when a document ended the reading.
        if (buffer) {
            if (ids) OSUnlockObject(buffer);
            OSMemFree(buffer);
        }
        // signal is reset to 0 on each pass, so a failed read that leaves it alone ends the loop
        // too.
        if (!(signal & SIGNAL_MORE_TO_DO)) reading = false;
    }
    NIFCloseCollection(collection);
    NSFDbClose(db);
    return 0;
}
