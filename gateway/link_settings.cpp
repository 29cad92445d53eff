#include "gateway/link_settings.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/status.h"
#include "gateway/gateway_globals.h"
#include "gateway/hold_mode.h"
#include "gateway/link_rewrite.h"
#include "gateway/zn_context.h"
#include "platform/database.h"
#include "platform/messages.h"
#include "platform/nls.h"
#include "platform/settings.h"
#include "platform/status.h"

namespace {

constexpr int kNumberedEntries = ZN_NUMBERED_ENTRIES - 1;  // 1..50
constexpr int kLimitedDatabases = 99;
constexpr WORD kLimitedDatabaseSize = 256;  // at most 255 characters
constexpr WORD kTraceDbSize = 255;          // at most 254 characters
constexpr WORD kExcludedLinkTextSize = 256;  // at most 255 characters
constexpr WORD kMapSourceSize = 17;          // 16 hexadecimal digits
constexpr WORD kStackRawSize = 1024;

// "<stem><n>", or the stem alone for n 0.
void NumberedName(char* out, size_t size, const char* stem, int n) {
    if (n == 0)
        snprintf(out, size, "%s", stem);
    else
        snprintf(out, size, "%s%d", stem, n);
}

WORD ReadNumbered(const char* stem, int n, char* buffer, WORD size) {
    char name[64];
    NumberedName(name, sizeof name, stem, n);
    return MyGetEnvironmentString(name, buffer, size);
}

// A numbered list read from <stem>1 into entries from index `first` on,
// ending at the first missing entry; the rest are cleared. Returns how many
// were read.
template <size_t Count, size_t Size>
WORD ReadList(const char* stem, char (&entries)[Count][Size], size_t first) {
    memset(entries[first], 0, (Count - first) * Size);
    WORD count = 0;
    for (size_t at = first; at < Count; ++at) {
        if (ReadNumbered(stem, static_cast<int>(count + 1), entries[at], Size) == 0) break;
        ++count;
    }
    return count;
}

// Entry 0 from the unnumbered name, then the numbered list.
template <size_t Count, size_t Size>
void ReadNamedList(const char* stem, char (&entries)[Count][Size]) {
    MyGetEnvironmentString(stem, entries[0], Size);
    ReadList(stem, entries, 1);
}

// A setting whose text exists and starts with '0' turns rendering off.
bool SwitchedOff(const char* name) {
    char value[2] = "";
    return OSGetEnvironmentString(name, value, sizeof value) && value[0] == '0';
}

// The entry matches where its first occurrence opens the path or a folder.
bool PathAdmits(const char* path, const char* entry) {
    const char* at = strstr(path, entry);
    return at && (at == path || at[-1] == '/' || at[-1] == '\\');
}

// 1 when the mail's database is one of the limited ones or none is set.
int LimitedDatabaseAdmits(NOTEHANDLE note, const char* label) {
    char entry[kLimitedDatabaseSize];
    if (MyGetEnvironmentString("OstrelLimitToDB1", entry, sizeof entry) == 0) return 1;

    DBHANDLE db = NULLHANDLE;
    NSFNoteGetInfo(note, _NOTE_DB, &db);
    char path[MAXPATH + 1] = "";
    STATUS status = NSFDbPathGet(db, path, nullptr);
    if (status != NOERROR) {
        if (debug >= 2) AddInLogMessageText("%s: Skipped because error with database and limited dbs", status, label);
        return 0;
    }
    for (int n = 1; n <= kLimitedDatabases; ++n) {
        if (n > 1 && ReadNumbered("OstrelLimitToDB", n, entry, sizeof entry) == 0) break;
        if (PathAdmits(path, entry)) {
            if (debug > 1) AddInLogMessageText("%s: Allowed '%s' because one of limited dbs", 0, label, path);
            return 1;
        }
    }
    if (debug >= 2) AddInLogMessageText("%s: Skipped '%s' because not one of limited dbs", 0, label, path);
    return 0;
}

void ReadDatabaseMap(zn_context* ctx) {
    memset(ctx->map_sources, 0, sizeof ctx->map_sources);
    memset(ctx->map_targets, 0, sizeof ctx->map_targets);
    ctx->map_count = 0;
    MyGetEnvironmentString("OstrelMapDBTo", ctx->map_targets[0], sizeof ctx->map_targets[0]);
    for (int n = 1; n <= kNumberedEntries; ++n) {
        if (ReadNumbered("OstrelMapDBFrom", n, ctx->map_sources[n], kMapSourceSize) == 0) break;
        // A source without a target still counts when it forces a view.
        if (ReadNumbered("OstrelMapDBTo", n, ctx->map_targets[n], sizeof ctx->map_targets[n]) == 0 &&
            ReadNumbered("OstrelForceView", n, ctx->forced_views[n], sizeof ctx->forced_views[n]) == 0) {
            ctx->map_sources[n][0] = '\0';
            break;
        }
        ++ctx->map_count;
    }
}

// Included servers count only without excluded ones, and replicas only with
// a server of either kind.
void ReadServerLists(zn_context* ctx) {
    ctx->excluded_count = ReadList("OstrelExcludeHintServer", ctx->excluded_servers, 0);
    memset(ctx->included_servers, 0, sizeof ctx->included_servers);
    ctx->included_count = 0;
    if (ctx->excluded_count == 0)
        ctx->included_count = ReadList("OstrelIncludeHintServer", ctx->included_servers, 0);
    memset(ctx->included_replicas, 0, sizeof ctx->included_replicas);
    ctx->included_replica_count = 0;
    if (ctx->excluded_count + ctx->included_count > 0)
        ctx->included_replica_count = ReadList("OstrelIncludeReplicaID", ctx->included_replicas, 0);
}

}  // namespace

WORD MyGetEnvironmentString(const char* name, char* buffer, WORD size) {
    if (!buffer || size == 0) return 0;
    buffer[0] = '\0';
    if (!name) return 0;

    // Each ISO-8859-1 character takes at least one byte translated, so
    // size - 1 of them are all that can fit.
    char stackRaw[kStackRawSize];
    char* raw = size <= kStackRawSize ? stackRaw : static_cast<char*>(malloc(size));
    if (!raw) return 0;
    WORD length = 0;
    if (OSGetEnvironmentString(name, raw, size)) {
        const WORD rawLength = static_cast<WORD>(strlen(raw));
        NLS_PINFO info = nullptr;
        WORD room = static_cast<WORD>(size - 1);  // the terminator's byte stays free
        STATUS status = NLS_load_charset(NLS_CS_ISO88591, &info);
        if (status == NOERROR)
            status = NLS_translate(reinterpret_cast<const BYTE*>(raw), rawLength, reinterpret_cast<BYTE*>(buffer),
                                   &room, NLS_TARGETISLMBCS, info);
        NLS_unload_charset(info);
        // A text cut short keeps the whole characters that fit.
        if (status == NOERROR || status == ERR_NLS_BUFFER_SMALL) length = room < size ? room : 0;
        buffer[length] = '\0';
    }
    if (raw != stackRaw) free(raw);
    return length;
}

int ApplyLinkSettings(NOTEHANDLE note, const char* label, zn_context* ctx) {
    if (!ctx) return 0;
    if (!label) label = "";

    ctx->doc_link_type = static_cast<WORD>(OSGetEnvironmentLong("OstrelDocLinkType"));
    ctx->render_follows =
        SwitchedOff(strncmp(label, "HTTP", 4) == 0 ? "OstreliNotesRendering" : "OstrelOutboundRendering") ? 0 : 1;
    if (ctx->doc_link_type == 0) return 1;

    ReadNamedList("OstrelHintServer", ctx->hint_servers);
    ReadNamedList("OstrelForceView", ctx->forced_views);
    if (!LimitedDatabaseAdmits(note, label)) return 0;
    ReadDatabaseMap(ctx);
    ReadServerLists(ctx);
    MyGetEnvironmentString("OstrelExcludedLinkText", ctx->excluded_link_text, kExcludedLinkTextSize);

    if (OSGetEnvironmentLong("OstrelMode") != 0) {
        stop_mail_in_mailbox(note);
        return 0;
    }
    char trace[kTraceDbSize];
    // A trace copy that fails is logged there; the mail goes on.
    if (MyGetEnvironmentString("OstrelTraceDb", trace, sizeof trace) != 0) copy_document_to_database(note, trace);
    return 1;
}

STATUS RewriteMailLinks(zn_context* ctx, NOTEHANDLE note, DWORD* modified) {
    if (!ctx) return STATUS_BAD_ARGUMENT;
    // Type 0 reads and changes nothing.
    if (ctx->doc_link_type == 0) return NOERROR;
    ctx->dynamic.rewrite_status = NOERROR;
    ctx->dynamic.link_files.count = 0;
    debug = static_cast<WORD>(OSGetEnvironmentLong("OstrelDebug"));
    // A rewrite that failed left the mail as it was.
    const STATUS rewritten = replace_links_in_note(ctx, note);
    ctx->dynamic.rewrite_status = rewritten;
    if (rewritten == NOERROR && modified) *modified = 1;
    return rewritten;
}

int ProcessZarnLinksLogic(DBHANDLE db, NOTEHANDLE note, const char* label, DWORD* modified, zn_context* ctx) {
    (void)db;  // the limited-database test asks the note for its own database
    if (!ApplyLinkSettings(note, label, ctx)) return 0;
    return RewriteMailLinks(ctx, note, modified) == NOERROR ? 1 : 0;
}
