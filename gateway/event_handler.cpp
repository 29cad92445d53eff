#include "gateway/event_handler.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "gateway/allocator.h"
#include "gateway/gateway_globals.h"
#include "gateway/link_settings.h"
#include "gateway/mail_transaction.h"
#include "gateway/open_paths.h"
#include "gateway/recipient_filter.h"
#include "gateway/render_steps.h"
#include "gateway/zn_context.h"
#include "platform/database.h"
#include "platform/messages.h"
#include "platform/settings.h"
#include "platform/timedate.h"

namespace {

constexpr int kLabelSize = ZN_CLIENT_KIND_SIZE + 64;
constexpr WORD kSubjectSize = 41;          // at most 40 characters
constexpr WORD kMimePropertiesSize = 2048;  // at most 2,047 characters
constexpr int kPropertyStringSize = kMimePropertiesSize + 128 + kLabelSize;

constexpr WORD kSendUpdateFlagSkip = 0x0400;
constexpr WORD kMailboxFlagSkip = 0x8000;

const char kBody[] = "Body";

const char* EventLabel(WORD event) {
    switch (event) {
    case EM_NSFNOTEOPEN: return ":Open";
    case EM_NSFNOTECREATE: return ":Create";
    case EM_NSFNOTEOPENBYUNID: return ":OpenByID";
    case EM_NSFNOTEUPDATE: return ":Update";
    case EM_NSFNOTEOPENEXTENDED: return ":OpenExtended";
    case EM_MAILSENDNOTE: return ":Send";
    case EM_NSFNOTEUPDATEXTENDED: return ":UpdateExtended";
    case EM_NSFNOTEUPDATEMAILBOX: return ":UpdateMailbox";
    default: return ":Other";
    }
}

// Frees the event's blocks and the template; force_rc is the answer.
STATUS CommonExit(zn_context* ctx) {
    // Blocks taken before a session existed are freed too: nothing of an
    // event may outlive it.
    if (ctx->session || ctx->dynamic.allocations) TarvoZNDeallocateAndFreeAll(ctx);
    if (GlobalCtx_) {
        free(GlobalCtx_);
        GlobalCtx_ = nullptr;
    }
    return static_cast<STATUS>(force_rc);
}

// The outbound rendering switch, logged when it changes; true when on.
bool RenderingSwitchedOn() {
    char value[2] = "";
    if (OSGetEnvironmentString("OstrelOutboundRendering", value, sizeof value) && value[0] == '0') {
        if (mime_rendering == 1) AddInLogMessageText("%s: Outbound MIME rendering disabled", 0, gProgramName);
        mime_rendering = 0;
        return false;
    }
    if (mime_rendering == 0) AddInLogMessageText("%s: Outbound MIME rendering enabled", 0, gProgramName);
    mime_rendering = 1;
    return true;
}

STATUS SetStamp(NOTEHANDLE note, const char* label) {
    TIMEDATE now;
    OSCurrentTIMEDATE(&now);
    STATUS status = NSFItemSetTime(note, gStampDate, &now);
    if (status != NOERROR) AddInLogMessageText("%s (%s): Cannot set %s", status, gProgramName, label, gStampDate);
    return status;
}

// On deposit the stamp and the conversion go together: a stamp without the
// conversion would make the send event pass the mail over, and a conversion
// whose stamp could not be set afterwards could not be taken back. So an
// unstamped mail is stamped first (false when that fails: the mail is then
// not converted) and the stamp is taken off again when the conversion
// fails. With rendering on the link rewrite leaves the stamp to this step
// (it marks its own work with OstrelLinksDone); a failed conversion is taken
// back with the rewrite, and the event tries both again.
bool StampBeforeConversion(NOTEHANDLE note, WORD event, const char* label, bool* stamped_here) {
    *stamped_here = false;
    if (event != EM_NSFNOTEUPDATEMAILBOX) return true;
    if (NSFItemIsPresent(note, gStampDate, static_cast<WORD>(strlen(gStampDate)))) return true;
    if (SetStamp(note, label) != NOERROR) return false;
    *stamped_here = true;
    return true;
}

// Renders a selected mail: session, item on its Body, graphics, conversion.
// 0 when converted; else why not.
STATUS RenderMail(zn_context* ctx, NOTEHANDLE note, WORD event, const char* label) {
    if (!EnsureSession(ctx, label)) return STATUS_OUT_OF_MEMORY;

    char properties[kPropertyStringSize] = "";
    OSGetEnvironmentString("OstrelMIMEProperies", properties, kMimePropertiesSize);
    AppendText(properties, sizeof properties, "Ostrel='Yes' charset='iso-8859-1' Overwrite='Yes' ForceSave='No' ");
    size_t used = strlen(properties);
    snprintf(properties + used, sizeof properties - used, " ProcName='%s' ", label);

    TarvoRTItem* item = new (std::nothrow) TarvoRTItem(ctx->session);
    if (!item) {
        AddInLogMessageText("%s (%s): Cannot create the item", STATUS_OUT_OF_MEMORY, gProgramName, label);
        return STATUS_OUT_OF_MEMORY;
    }
    item->ConnectBackend(note, kBody, 1);
    bool stamped_here = false;
    STATUS result = NOERROR;
    if (!item->IsConnected) result = item->last_status != NOERROR ? STATUS(item->last_status) : STATUS(STATUS_INTERRUPTED);
    if (item->IsConnected) {
        if (debug != 0) {
            char subject[kSubjectSize] = "";
            NSFItemGetText(note, "Subject", subject, sizeof subject);
            if (subject[0]) {
                char text[kSubjectSize + 64];
                snprintf(text, sizeof text, "Ostrel: Converting email '%s'", subject);
                AddInLogMessageText("%s", 0, text);
                ShowStatusLine(text);
            } else {
                ShowStatusLine("Ostrel: Converting email");
            }
        }

        const STATUS inlined = InlineStorageLinkGraphics(item);
        char noOptions[] = "";
        if (inlined == NOERROR && item->default_chunk) item->default_chunk->ConvertBitmaps(noOptions);
        // Without its pictures the message would be incomplete: the try
        // fails, and is taken back.
        if (inlined != NOERROR) {
            result = inlined;
            AddInLogMessageText("%s (%s): Conversion to MIME failed", inlined, gProgramName, label);
        } else if (!StampBeforeConversion(note, event, label, &stamped_here)) {
            result = STATUS_OUT_OF_MEMORY;
        } else {
            char target[] = "Body";
            char header[] = "Content-Type: text/html; charset=\"iso-8859-1\"";
            char flavour[] = "HTML";
            STATUS status =
                item->ConvertToMIME(target, header, nullptr, flavour, properties, 0, properties, 0, nullptr);
            if (status == NOERROR) status = item->last_status;
            result = status;
            if (status != NOERROR) {
                // The Body is as it was; the stamp goes with the failed try.
                if (stamped_here) NSFItemDelete(note, gStampDate, static_cast<WORD>(strlen(gStampDate)));
                AddInLogMessageText("%s (%s): Conversion to MIME failed", status, gProgramName, label);
            } else {
                if (debug > 2) ShowStatusLine("Converted to MIME by Ostrel");
                if (event == EM_NSFNOTEUPDATEMAILBOX && !stamped_here) SetStamp(note, label);
            }
        }
    }
    delete item->default_chunk;
    delete item;
    return result;
}

// One run of an event's steps over a mail: the link rewrite, then the
// conversion when rendering is on.
struct MailSteps {
    zn_context* ctx;
    NOTEHANDLE note;
    WORD event;
    const char* label;
    DWORD* modified;
};

MailStepsRun RunMailSteps(void* data) {
    const MailSteps* steps = static_cast<const MailSteps*>(data);
    const STATUS rewritten = RewriteMailLinks(steps->ctx, steps->note, steps->modified);
    // A damaged Body (257) fails every rewrite.
    if (rewritten != NOERROR) return MailStepsRun{rewritten, rewritten == STATUS_INTERRUPTED};
    if (!RenderingSwitchedOn()) return MailStepsRun{NOERROR, false};
    const STATUS rendered = RenderMail(steps->ctx, steps->note, steps->event, steps->label);
    if (rendered != NOERROR) return MailStepsRun{rendered, MailNeverConverts(rendered)};
    WORD bodyType = 0;
    const bool converted =
        NSFItemInfo(steps->note, kBody, sizeof kBody - 1, nullptr, &bodyType, nullptr, nullptr) == NOERROR &&
        bodyType == TYPE_MIME_PART;
    return MailStepsRun{converted ? NOERROR : STATUS(STATUS_INTERRUPTED), !converted};
}

// Events 83 and 164; every skip returns to the common exit.
STATUS HandleMailEvent(EMRECORD* record, zn_context* ctx, char* label) {
    const WORD event = record->EId;
    const bool send = event == EM_MAILSENDNOTE;
    debug = static_cast<WORD>(OSGetEnvironmentLong("OstrelDebug"));
    if (debug > 3)
        AddInLogMessageText("%s: Trapping %s event (%s) (hnote=%ld)", 0, gProgramName,
                            send ? "MailSendNote" : "NSFNoteUpdateMailBox",
                            record->NotificationType == EM_BEFORE ? "Before" : "After",
                            static_cast<long>(record->Ap ? record->Ap[0] : 0));
    if (record->NotificationType != EM_BEFORE) return CommonExit(ctx);

    NOTEHANDLE note = record->Ap ? static_cast<NOTEHANDLE>(record->Ap[0]) : NULLHANDLE;
    if (note == NULLHANDLE) return STATUS_EM_CONTINUE;

    DWORD* modified = nullptr;
    if (send) {
        WORD flags = static_cast<WORD>(record->Ap[2]);
        bool skip = (flags & kSendUpdateFlagSkip) != 0;
        if (debug > 2) {
            char text[64];
            snprintf(text, sizeof text, "EM_MAILSENDNOTE: UpdateFlags=%0x (%s)", flags, skip ? "true" : "false");
            AddInLogMessageText("%s", 0, text);
            ShowStatusLine(text);
        }
        if (skip) return CommonExit(ctx);
        modified = reinterpret_cast<DWORD*>(static_cast<uintptr_t>(record->Ap[3]));
    } else {
        WORD flags = static_cast<WORD>(record->Ap[1]);
        if (flags & kMailboxFlagSkip) return CommonExit(ctx);
    }

    WORD noteClass = 0;
    NSFNoteGetInfo(note, _NOTE_CLASS, &noteClass);
    if (noteClass != NOTE_CLASS_DOCUMENT) return CommonExit(ctx);
    if (NSFItemIsPresent(note, gStampDate, static_cast<WORD>(strlen(gStampDate)))) return CommonExit(ctx);

    WORD bodyType = 0;
    if (NSFItemInfo(note, kBody, sizeof kBody - 1, nullptr, &bodyType, nullptr, nullptr) == NOERROR &&
        bodyType == TYPE_MIME_PART) {
        if (debug >= 5)
            AddInLogMessageText("%s (%s): OPEN: Ostrel not necessary as %s is already MIME", 0, gProgramName, label,
                                kBody);
        return CommonExit(ctx);
    }

    char mode[2] = "";
    filter_mode = OSGetEnvironmentString("OstrelFilterMode", mode, sizeof mode) ? atoi(mode) : 1;
    STATUS unread = NOERROR;
    const int includes = filter_mode != 0 ? IncludesActionableAddress(note, filter_mode, web_server, &unread) : 1;
    // Recipients that could not be read are not "no recipient": the mail
    // goes on as it is, unstamped, for the next event.
    if (includes == ZN_RECIPIENTS_UNREADABLE) {
        AddInLogMessageText("%s (%s): Cannot read the recipients", unread, gProgramName, label);
        return CommonExit(ctx);
    }
    if (includes == 0) {
        if (debug >= 2) {
            char subject[kSubjectSize] = "";
            NSFItemGetText(note, "Subject", subject, sizeof subject);
            if (subject[0]) AddInLogMessageText("No recipients match filter. Subject=%s", 0, subject);
        }
        return CommonExit(ctx);
    }

    DBHANDLE db = NULLHANDLE;
    NOTEID noteId = 0;
    NSFNoteGetInfo(note, _NOTE_DB, &db);
    NSFNoteGetInfo(note, _NOTE_ID, &noteId);
    if (debug != 0) {
        size_t used = strlen(label);
        snprintf(label + used, kLabelSize - used, "%s [%0x]", EventLabel(event), static_cast<unsigned>(noteId));
    }

    // Held by the administrator, or not from a limited database.
    if (!ApplyLinkSettings(note, label, ctx)) return CommonExit(ctx);

    MailSteps steps{ctx, note, event, label, modified};
    MailTransaction change(note, &ctx->dynamic.link_files);
    STATUS why = NOERROR;
    switch (change.Run(RunMailSteps, &steps, &why)) {
    case ZN_MAIL_CHANGED:
        break;
    case ZN_MAIL_AS_IT_CAME:
        AddInLogMessageText("%s (%s): Mail goes on unconverted", why, gProgramName, label);
        break;
    case ZN_MAIL_NOT_WHOLE:
        // Saved or sent, the mail would lack its Body: the platform's call
        // fails with this answer, and the mail stays with its sender.
        AddInLogMessageText("%s (%s): Mail refused, its Body could not be put back", why, gProgramName, label);
        CommonExit(ctx);
        return why != NOERROR && why != STATUS_EM_CONTINUE ? why : STATUS(STATUS_PARTIAL_ITEM);
    }
    return CommonExit(ctx);
}

}  // namespace

extern "C" STATUS EMHandlerProc(EMRECORD* record) {
    if (!record) return STATUS_EM_CONTINUE;
    zn_context ctx;
    PrepareContext(&ctx);
    char label[kLabelSize];
    snprintf(label, sizeof label, "%s", stored_zarnclient);

    switch (record->EId) {
    case EM_MAILSENDNOTE:
    case EM_NSFNOTEUPDATEMAILBOX:
        return HandleMailEvent(record, &ctx, label);
    default:
        break;
    }

    if (ctx.dynamic.debug != 0) AppendText(label, sizeof label, EventLabel(record->EId));
    int routed = 1;
    switch (record->EId) {
    case EM_NSFNOTECREATE:
        routed = RouteCreateEvent(record, label, &ctx);
        break;
    case EM_NSFNOTEOPEN:
    case EM_NSFNOTEOPENBYUNID:
    case EM_NSFNOTEOPENEXTENDED:
        routed = RouteOpenEvent(record, label, &ctx);
        break;
    case EM_NSFNOTEUPDATE:
    case EM_NSFNOTEUPDATEXTENDED:
        routed = RouteUpdateEvent(record, label, &ctx);
        break;
    default:
        break;
    }
    if (routed == 0) {
        if (ctx.dynamic.allocations) TarvoZNDeallocateAndFreeAll(&ctx);
        return STATUS_EM_CONTINUE;
    }
    return CommonExit(&ctx);
}
