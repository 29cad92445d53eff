/*
 * Reacts to the creation, opening and updating of notes by marking, annotating or converting
 * mails. The Route functions drop events of the wrong phase or with an error, unpack the argument
 * slots and, for opens and updates, call the matching Process function. That one runs its tests
 * first and touches the Body last: an open by a client or server process gets a marker text, while
 * a web open or an update is converted to MIME. EnsureSession has to succeed before ConnectBody,
 * which builds its item on the shared session. The rendering switches are kept in globals so that
 * only their changes are logged.
 */
#include "gateway/open_paths.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "core/item.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "gateway/allocator.h"
#include "gateway/gateway_globals.h"
#include "gateway/hold_mode.h"
#include "gateway/link_settings.h"
#include "gateway/recipient_filter.h"
#include "gateway/render_steps.h"
#include "gateway/zn_context.h"
#include "platform/database.h"
#include "platform/messages.h"
#include "platform/settings.h"

// The value read last. It starts at 0, so with debug on the first reading of a non-zero value is
// logged as "enabled".
WORD inbound_rendering = 0;

namespace {

// The 96 bytes leave room for what RoutedLabel adds: at most 11 characters for " [xxxxxxxx]" and
// 15 for " Flags=xxxxxxxx".
constexpr int kLabelSize = ZN_CLIENT_KIND_SIZE + 96;
constexpr WORD kSubjectSize = 41;           // at most 40 characters
constexpr WORD kMailOptionsSize = 41;       // at most 40 characters
constexpr WORD kMimePropertiesSize = 2048;  // at most 2,047 characters
constexpr WORD kMarkerSize = 60;            // at most 59 characters
// The 160 bytes cover the fixed texts RenderProperties adds to the setting: 21 characters of extra
// options, 65 of the gateway's own and 13 around the label, 99 in all.
constexpr int kPropertyStringSize = kMimePropertiesSize + 160 + kLabelSize;

// Open flags: a note opened by replication.
constexpr DWORD kOpenReplicating = 0x80000;
constexpr DWORD kOpenNoObjects = 0x8000;
// Update flags: the update the router makes on delivery.
constexpr DWORD kUpdateSkip = 0x8000;

const char kBody[] = "Body";
const char kMarkerFont[] = "Bold 8pt Red Default Serif";

// Labels are compared by their start because RoutedLabel may append details: "Client [8fa]
// Flags=0" must still count as "Client".
bool StartsWith(const char* text, const char* start) { return strncmp(text, start, strlen(start)) == 0; }

// One argument slot of the event; 0 past a missing argument list.
DWORD Slot(const EMRECORD* record, int at) { return record->Ap ? record->Ap[at] : 0; }

// The note handle behind the slot's pointer.
NOTEHANDLE NoteBehind(const EMRECORD* record, int at) {
    const NOTEHANDLE* pointer = reinterpret_cast<const NOTEHANDLE*>(static_cast<uintptr_t>(Slot(record, at)));
    return pointer ? *pointer : NULLHANDLE;
}

bool BodyIsMime(NOTEHANDLE note) {
    WORD type = 0;
    // A note without a Body gives false, as does one with a Body of another type. An inbound open
    // therefore leaves such a note alone, while a web open or an update goes on with it.
    return NSFItemInfo(note, kBody, sizeof kBody - 1, nullptr, &type, nullptr, nullptr) == NOERROR &&
           type == TYPE_MIME_PART;
}

void TraceNotNecessary(const char* label) {
    AddInLogMessageText("Ostrel (%s): OPEN: Ostrel not necessary for this document", 0, label);
}

// The iNotes rendering switch, logged when it changes; true when on.
bool WebRenderingSwitchedOn() {
    // Two bytes hold the one character that matters: a text starting with '0' switches rendering
    // off, and a missing setting or any other text leaves it on.
    char value[2] = "";
    if (OSGetEnvironmentString("OstreliNotesRendering", value, sizeof value) && value[0] == '0') {
        if (debug && mime_rendering) AddInLogMessageText("%s: iNotes MIME rendering disabled", 0, gProgramName);
        mime_rendering = 0;
        return false;
    }
    if (debug && !mime_rendering) AddInLogMessageText("%s: iNotes MIME rendering enabled", 0, gProgramName);
    mime_rendering = 1;
    return true;
}

// The inbound rendering switch (1 when not set), logged when it changes;
// true when on.
bool InboundRenderingSwitchedOn() {
    char exists[2];
    // The text is read only to learn whether the setting exists, since a missing number could not
    // be told from 0. Missing means 1, an explicit 0 means off.
    const long value = OSGetEnvironmentString("OstrelInboundRendering", exists, sizeof exists)
                           ? OSGetEnvironmentLong("OstrelInboundRendering")
                           : 1;
    const WORD now = static_cast<WORD>(value);
    // A change from 0 to 2 is logged as "enabled", one from 1 to 2 as "switched to 2". Without
    // debug the new value is still stored, so the change is not reported later.
    if (debug && now != inbound_rendering) {
        if (now == 0)
            AddInLogMessageText("%s: Inbound rendering disabled", 0, gProgramName);
        else if (inbound_rendering == 0)
            AddInLogMessageText("%s: Inbound rendering enabled", 0, gProgramName);
        else
            AddInLogMessageText("%s: Inbound rendering switched to %d", 0, gProgramName, static_cast<int>(now));
    }
    inbound_rendering = now;
    return now != 0;
}

// The marker text of the setting, on a line of its own at the end of the
// item, unless the item holds it already.
void AppendMarker(TarvoRTItem* item, const char* setting) {
    char marker[kMarkerSize] = "";
    OSGetEnvironmentString(setting, marker, sizeof marker);
    // Without a marker text, or without a chunk to append through, the item stays untouched.
    if (!marker[0] || !item->default_chunk) return;
    // The marker is matched in whichever quote it does not hold.
    const char* quote = !strchr(marker, '\'') ? "'" : !strchr(marker, '"') ? "\"" : "|";
    char definition[kMarkerSize + 16];
    // For the marker Don't reply the definition becomes: Text "Don't reply" 1. The longest one
    // takes 5 + 1 + 59 + 1 + 2 = 68 characters and the terminator, which fits the 76 bytes.
    snprintf(definition, sizeof definition, "Text %s%s%s 1", quote, marker, quote);
    TarvoRTChunk* found = item->DefineChunk(definition);
    const bool present = found && found->Exists();
    delete found;
    // This test keeps the marker from piling up when the same item passes here again.
    if (present) return;
    char font[sizeof kMarkerFont];
    memcpy(font, kMarkerFont, sizeof font);
    item->default_chunk->AppendNewLines(1, 0);
    item->default_chunk->AppendText(marker, static_cast<WORD>(strlen(marker)), font);
}

// "Ostrel: Converting <what> '<Subject>'" logged and shown, or the short
// form shown when there is no subject.
void ShowConverting(NOTEHANDLE note, const char* what, const char* shortForm) {
    char subject[kSubjectSize] = "";
    NSFItemGetText(note, "Subject", subject, sizeof subject);
    if (subject[0]) {
        char text[kSubjectSize + 64];
        snprintf(text, sizeof text, "Ostrel: Converting %s '%s'", what, subject);
        // The text goes in as an argument and not as the format, so a percent sign in the subject
        // is printed as it stands.
        AddInLogMessageText("%s", 0, text);
        ShowStatusLine(text);
    } else {
        ShowStatusLine(shortForm);
    }
}

// The rendering's options: the notes.ini properties, the caller's extra
// options, the gateway's own and the process label.
void RenderProperties(char* properties, size_t size, const char* extra, const char* label) {
    // The buffer must be a terminated string before AppendText adds to it, even when the setting
    // is missing.
    properties[0] = '\0';
    OSGetEnvironmentString("OstrelMIMEProperies", properties, kMimePropertiesSize);
    AppendText(properties, size, extra);
    AppendText(properties, size, "Ostrel='Yes' charset='iso-8859-1' Overwrite='Yes' ForceSave='No' ");
    size_t used = strlen(properties);
    // The label comes last, so if the buffer runs short it is the label that snprintf cuts, and
    // the string stays terminated.
    if (used + 1 < size) snprintf(properties + used, size - used, " ProcName='%s' ", label);
}

// Graphics inline, then the Body as MIME part items of the note in memory.
void RenderBody(TarvoRTItem* item, const char* header, char* properties, const char* label,
                const char* markerSetting) {
    // Without its pictures the message would be incomplete: no conversion.
    STATUS status = InlineStorageLinkGraphics(item);
    if (status == NOERROR) {
        char noOptions[] = "";
        if (item->default_chunk) item->default_chunk->ConvertBitmaps(noOptions);
        // The marker has to be in the item before ConvertToMIME runs, or it would not be part of
        // the message produced.
        if (markerSetting) AppendMarker(item, markerSetting);
        char target[] = "Body";
        char flavour[] = "HTML";
        char headerCopy[128];
        // The longer of the two headers passed in, with the disposition line, has 74 characters
        // and so fits the copy.
        snprintf(headerCopy, sizeof headerCopy, "%s", header);
        status = item->ConvertToMIME(target, headerCopy, nullptr, flavour, properties, 0, properties, 0, nullptr);
        // A call that returns success may still have left a failure in the item, so both are
        // checked. A failure is only logged here; the callers get no result and carry on.
        if (status == NOERROR) status = item->last_status;
    }
    if (status != NOERROR) AddInLogMessageText("%s (%s): Conversion to MIME failed", status, gProgramName, label);
}

TarvoRTItem* ConnectBody(NOTEHANDLE note, const char* label) {
    TarvoRTItem* item = new (std::nothrow) TarvoRTItem(gSession_);
    if (!item) {
        AddInLogMessageText("%s (%s): Cannot create the item", STATUS_OUT_OF_MEMORY, gProgramName, label);
        return nullptr;
    }
    // A failed connection is not reported here: callers must test IsConnected before they use the
    // item, and release it with DeleteItem either way.
    item->ConnectBackend(note, kBody, 1);
    return item;
}

void DeleteItem(TarvoRTItem* item) {
    // The chunk goes first because its pointer is read from the item.
    delete item->default_chunk;
    delete item;
}

// The web path's doc-link settings, with a context of its own as the
// handler sets one up; false when the mail is not to be rendered.
bool WebLinkLogicAdmits(DBHANDLE db, NOTEHANDLE note) {
    zn_context* ctx = static_cast<zn_context*>(malloc(sizeof(zn_context)));
    if (!ctx) return false;
    // malloc leaves the context unset, so it must be prepared before the settings are loaded and
    // before its allocations are looked at.
    PrepareContext(ctx);
    char label[kLabelSize];
    snprintf(label, sizeof label, "%s", stored_zarnclient);
    // This is more than a test: with a doc-link type set it also rewrites the links in the note.
    // It gives 0 when the mail is held, comes from outside the limited databases or could not be
    // rewritten.
    const int admits = ProcessZarnLinksLogic(db, note, label, nullptr, ctx);
    // The allocations are reached through the context, so they are freed before it.
    if (ctx->dynamic.allocations) TarvoZNDeallocateAndFreeAll(ctx);
    free(ctx);
    return admits != 0;
}

void DebugOpenDetails(NOTEHANDLE note, const char* label) {
    char subject[kSubjectSize] = "";
    NSFItemGetText(note, "Subject", subject, sizeof subject);
    AddInLogMessageText("Ostrel (%s): OPEN-DBG: %s", 0, label, subject);
    char options[kMailOptionsSize] = "";
    // Presence is tested apart from the text so that the log tells an empty field from a missing
    // one.
    if (NSFItemIsPresent(note, "MailOptions", 11)) {
        NSFItemGetText(note, "MailOptions", options, sizeof options);
        AddInLogMessageText("Ostrel: MailOptions field='%s'", 0, options);
    }
    else
        AddInLogMessageText("Ostrel: No 'MailOptions' field", 0);
}

// The label with the routing details a trace shows.
void RoutedLabel(char* out, size_t size, const char* label, const EMRECORD* record, DWORD flags, const zn_context* ctx) {
    snprintf(out, size, "%s", label);
    if (!ctx || ctx->dynamic.debug == 0) return;
    size_t used = strlen(out);
    // In these two events slot 1 is the note ID; an open by UNID has no such number there, so its
    // label gets the flags alone.
    if (record->EId == EM_NSFNOTEOPEN || record->EId == EM_NSFNOTEOPENEXTENDED) {
        snprintf(out + used, size - used, " [%0x]", static_cast<unsigned>(Slot(record, 1)));
        used = strlen(out);
    }
    snprintf(out + used, size - used, " Flags=%0x", static_cast<unsigned>(flags));
}

}  // namespace

int RouteCreateEvent(EMRECORD* record, const char* label, zn_context*) {
    // Opens and creations are handled after the call, when the note handle has been filled in, and
    // only if the call succeeded. An event passed over here gives 1, a handled one 0.
    if (record->NotificationType != EM_AFTER || record->Status != NOERROR) return 1;
    const DBHANDLE db = static_cast<DBHANDLE>(Slot(record, 0));
    const NOTEHANDLE note = NoteBehind(record, 1);
    if (note == NULLHANDLE || !StartsWith(label, "Client")) return 0;
    char exists[2];
    // Marking new notes needs a value of 2 or more: with 1, or with no setting, inbound rendering
    // is on but creations are left alone.
    if (!OSGetEnvironmentString("OstrelInboundRendering", exists, sizeof exists) ||
        OSGetEnvironmentLong("OstrelInboundRendering") < 2)
        return 0;
    // The length 0xFFFF has the platform measure the terminated string itself.
    if (NoteIsOstrelNeeded(db, note, label, 0, 0)) NSFItemSetText(note, gConvert, "Y", 0xFFFF);
    return 0;
}

int RouteOpenEvent(EMRECORD* record, const char* label, zn_context* ctx) {
    if (record->NotificationType != EM_AFTER || record->Status != NOERROR) return 1;
    const DBHANDLE db = static_cast<DBHANDLE>(Slot(record, 0));
    DWORD flags = 0;
    NOTEHANDLE note = NULLHANDLE;
    switch (record->EId) {
    case EM_NSFNOTEOPEN:
        // The flags of this call are 16 bits wide, so the upper half of the slot is dropped.
        flags = static_cast<WORD>(Slot(record, 2));
        note = NoteBehind(record, 3);
        break;
    case EM_NSFNOTEOPENBYUNID:
        flags = static_cast<WORD>(Slot(record, 2));
        note = NoteBehind(record, 3);
        break;
    default:  // EM_NSFNOTEOPENEXTENDED: two unused arguments before the note
        flags = Slot(record, 2);
        note = NoteBehind(record, 5);
        break;
    }
    // Both flags must be set. The replication flag lies above 16 bits, so only an extended open,
    // whose flags are taken whole, can be skipped here.
    if (OSGetEnvironmentLong("OstrelNoInboundOnReplicate") != 0 && (flags & kOpenReplicating) &&
        (flags & kOpenNoObjects))
        return 0;
    char routed[kLabelSize];
    RoutedLabel(routed, sizeof routed, label, record, flags, ctx);
    return ProcessOpenEvent(db, note, routed, web_server);
}

int RouteUpdateEvent(EMRECORD* record, const char* label, zn_context*) {
    // Updates are handled before the call, so that what is changed in the note goes into the save.
    if (record->NotificationType != EM_BEFORE || record->Status != NOERROR) return 1;
    const NOTEHANDLE note = static_cast<NOTEHANDLE>(Slot(record, 0));
    const DWORD flags =
        record->EId == EM_NSFNOTEUPDATE ? static_cast<WORD>(Slot(record, 1)) : Slot(record, 1);
    if (note == NULLHANDLE || (flags & kUpdateSkip)) return 0;
    DBHANDLE db = NULLHANDLE;
    // An update event carries no database handle, so the note is asked for its own.
    NSFNoteGetInfo(note, _NOTE_DB, &db);
    return ProcessUpdateEvent(db, note, label, web_server);
}

int ProcessOpenEvent(DBHANDLE db, NOTEHANDLE note, const char* label, DWORD web_flag) {
    if (!label) label = "";
    bool inbound = false;
    if (StartsWith(label, "Client") || StartsWith(label, "Server")) {
        if (!NoteIsOstrelNeeded(db, note, label, 0, 0)) {
            if (debug >= 5) TraceNotNecessary(label);
            return 0;
        }
        if (debug > 1) DebugOpenDetails(note, label);
        // The inbound path needs a MIME Body, the web path below one that is not MIME yet, so a
        // mail already converted is not converted again.
        if (!BodyIsMime(note)) {
            if (debug >= 4)
                AddInLogMessageText("Ostrel (%s): OPEN: Ostrel not necessary as %s is not in MIME", 0, label, kBody);
            return 0;
        }
        if (!InboundRenderingSwitchedOn()) return 0;
        inbound = true;
    } else if (StartsWith(label, "HTTP")) {
        if (!NoteIsOstrelNeeded(db, note, label, 0, web_flag)) {
            if (debug >= 5) TraceNotNecessary(label);
            return 0;
        }
        if (BodyIsMime(note)) {
            if (debug >= 5)
                AddInLogMessageText("Ostrel (%s): OPEN: Ostrel not necessary as %s is already MIME", 0, label,
                                    kBody);
            return 0;
        }
        // This comes after the cheaper tests because it reads many settings and may change the
        // note. It also runs before the rendering switch is read, so links may be rewritten even
        // when rendering is off.
        if (!WebLinkLogicAdmits(db, note)) return 0;
        if (!WebRenderingSwitchedOn()) return 0;
    } else {
        if (debug) AddInLogMessageText("%s: Open event caught for unknown reason", 0, label);
        return 0;
    }

    if (!EnsureSession(nullptr, label)) return 0;
    char properties[kPropertyStringSize];
    RenderProperties(properties, sizeof properties, inbound ? "" : "HybridFontTags='Yes' ", label);
    TarvoRTItem* item = ConnectBody(note, label);
    if (!item) return 0;
    if (item->IsConnected) {
        if (debug) ShowConverting(note, inbound ? "inbound email (open)" : "outbound email (open)",
                                  "Ostrel: Converting email (open)");
        if (inbound) {
            // An inbound mail only gets the marker text here; RenderBody is for the web path
            // alone.
            AppendMarker(item, "OstrelRenderToRT");
        } else {
            RenderBody(item, "Content-Type: text/html; charset=\"iso-8859-1\"", properties, label,
                       "OstrelRenderToMIME");
        }
        if (debug > 2) ShowStatusLine("Converted to MIME by Ostrel (open)");
    }
    DeleteItem(item);
    return 0;
}

int ProcessUpdateEvent(DBHANDLE db, NOTEHANDLE note, const char* label, DWORD web_flag) {
    if (!label) label = "";
    if (!NoteIsOstrelNeeded(db, note, label, 1, web_flag)) {
        if (debug > 4) TraceNotNecessary(label);
        return 0;
    }
    if (BodyIsMime(note)) {
        if (debug > 4)
            AddInLogMessageText("Ostrel (%s): OPEN: Ostrel not necessary as %s is already MIME", 0, label, kBody);
        return 0;
    }
    if (!WebRenderingSwitchedOn()) return 0;
    if (!EnsureSession(nullptr, label)) return 0;
    // The recipient filter applies outside the web server only. Recipients that cannot be read
    // stop the conversion just as a filter without a match does, but are logged whatever the debug
    // level.
    if (web_flag == 0) {
        filter_mode = OSGetEnvironmentLong("OstrelFilterMode");
        STATUS unread = NOERROR;
        const int includes = IncludesActionableAddress(note, filter_mode, web_flag, &unread);
        if (includes == ZN_RECIPIENTS_UNREADABLE) {
            AddInLogMessageText("Ostrel (%s): Cannot read the recipients", unread, label);
            return 0;
        }
        if (includes == 0) {
            char subject[kSubjectSize] = "";
            NSFItemGetText(note, "Subject", subject, sizeof subject);
            if (debug && subject[0]) AddInLogMessageText("No recipients match filter. Subject=%s", 0, subject);
            return 0;
        }
    }

    // The note is saved after the event: it keeps its Body whatever the
    // conversion could not put back.
    KeptBody kept;
    // The copy must be taken before the item is connected and the Body changed. Without a copy
    // there is no conversion, and the note is saved as it is.
    const STATUS taken = kept.Take(note);
    if (taken != NOERROR) {
        AddInLogMessageText("%s (%s): Conversion to MIME failed", taken, gProgramName, label);
        return 0;
    }
    char properties[kPropertyStringSize];
    RenderProperties(properties, sizeof properties, "", label);
    TarvoRTItem* item = ConnectBody(note, label);
    if (!item) return 0;
    if (item->IsConnected) {
        if (debug) ShowConverting(note, "email (update)", "Ostrel: Converting email (update)");
        // The disposition is a header line of its own: on the Content-Type
        // line it would be an invalid parameter of the type.
        RenderBody(item, "Content-Type: text/html; charset=\"iso-8859-1\"\r\nContent-Disposition: inline", properties,
                   label, nullptr);
        if (debug > 2) ShowStatusLine("Converted to MIME by Ostrel (update)");
    }
    DeleteItem(item);
    // The item is deleted first, so it is no longer connected to the Body when the copy goes back.
    // The put-back depends on Lost() alone, not on whether the conversion failed.
    if (kept.Lost()) kept.PutBack();
    return 0;
}
