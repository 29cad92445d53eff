#include "gateway/render_steps.h"

#include <stdio.h>
#include <string.h>

#include <new>

#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "gateway/gateway_globals.h"
#include "gateway/storage_link_scan.h"
#include "gateway/zn_context.h"
#include "platform/messages.h"
#include "platform/settings.h"
#include "platform/status.h"

namespace {

constexpr WORD kGraphicStorageSize = 513;
const char kStorageLink[] = "Storage Link Attachment";

// The first record of the target the chunk's last locate found; 0 when
// unknown.
WORD LocatedRecord(const TarvoRTChunk* chunk) {
    return chunk->session && chunk->session->internal ? chunk->session->internal->generation.first_record : 0;
}

}  // namespace

void PrepareContext(zn_context* ctx) {
    if (GlobalCtx_)
        memcpy(ctx, GlobalCtx_, sizeof *ctx);
    else
        memset(ctx, 0, sizeof *ctx);
    memset(&ctx->dynamic, 0, sizeof ctx->dynamic);
    snprintf(ctx->doc_link_text, sizeof ctx->doc_link_text, "Link");
    snprintf(ctx->attachment_text, sizeof ctx->attachment_text, "Link");
    ctx->session = gSession_;
    ctx->dynamic.debug = static_cast<WORD>(OSGetEnvironmentLong("OstrelDebug"));
}

void ShowStatusLine(const char* text) {
    OSSIGMSGPROC show = reinterpret_cast<OSSIGMSGPROC>(OSGetSignalHandler(OS_SIGNAL_MESSAGE));
    if (show) show(text, MSG_TYPE_NOTICE);
}

void AppendText(char* target, size_t size, const char* text) {
    size_t used = strlen(target);
    if (used + 1 < size) snprintf(target + used, size - used, "%s", text);
}

bool EnsureSession(zn_context* ctx, const char* label) {
    if (ctx && ctx->session) return true;
    if (!gSession_) {
        LSXLsiSession* session = new (std::nothrow) LSXLsiSession();
        if (!session || !session->internal) {
            delete session;
            AddInLogMessageText("%s (%s): Cannot create the session", STATUS_OUT_OF_MEMORY, gProgramName, label);
            return false;
        }
        gSession_ = session;
    }
    if (ctx) ctx->session = gSession_;
    return true;
}

bool MailNeverConverts(STATUS status) {
    switch (status) {
    case STATUS_INTERRUPTED:
    case STATUS_PARTIAL_ITEM:
    case ERR_CD_TRUNCATED:
    case ERR_CD_TOO_LONG:
    case ERR_CD_BAD_LENGTH:
    case ERR_ODS_SHORT:
    case ERR_ODS_UNKNOWN_TYPE:
    case ERR_ITEM_TOO_BIG:
        return true;
    default:
        return false;
    }
}

STATUS InlineStorageLinkGraphics(TarvoRTItem* item) {
    // The walk and its changes work on one copy of the records, written back
    // once by the conversion, rather than loading and storing the whole Body
    // at every step.
    item->CacheRecords = 1;
    // The definition always parses: no chunk means no memory for one.
    TarvoRTChunk* chunk = item->DefineChunk("Graphic 1");
    if (!chunk) return STATUS_OUT_OF_MEMORY;
    STATUS status = NOERROR;
    if (chunk->Exists()) {
        do {
            // Each step is a pass over the whole Body: none is taken once no
            // graphic kept as an attachment is left from the one located.
            const WORD located = LocatedRecord(chunk);
            if (!ItemHasStorageLinkGraphicFrom(item, located)) break;
            // Asked before the change renumbers the records.
            const bool more = ItemHasStorageLinkGraphicFrom(item, static_cast<WORD>(located + 1));
            // The graphic's storage read from the records when the located
            // one is a graphic, else asked of the engine (another pass).
            int kept = ItemGraphicKeptAsAttachmentAt(item, located);
            if (kept < 0) {
                char storage[kGraphicStorageSize] = "Not sure";
                kept = chunk->GetPropertyText("GraphicStorage", storage, sizeof storage) > 0 &&
                       strcmp(storage, kStorageLink) == 0;
            }
            if (kept && !chunk->SetPropertyText("GraphicStorage", "inline", 0)) {
                status = chunk->last_error != NOERROR ? STATUS(chunk->last_error) : STATUS(STATUS_OUT_OF_MEMORY);
                break;
            }
            if (!more) break;
        } while (chunk->GetNextTarget(0));
    }
    delete chunk;
    return status;
}
