/*
 * Decides what takes the place of each link in a mail's body and writes it through the Generate
 * functions. handle_link is the centre: it drops links the server lists exclude, looks for a URL
 * mapping by replica ID, and then writes a URL, a description, a link file marker or a combination
 * of these, as the bits of doc_link_type ask. The context carries the settings and the current
 * link's text, and link_skipped tells the caller whether the link was passed over. The link limit
 * check and the text put before the body are separate entry points.
 */
#include "gateway/link_policy.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/status.h"
#include "gateway/gateway_globals.h"
#include "gateway/hold_mode.h"
#include "gateway/link_files.h"
#include "gateway/link_rewrite.h"
#include "gateway/link_settings.h"
#include "gateway/url_templates.h"
#include "gateway/utilities.h"
#include "gateway/zn_context.h"
#include "platform/messages.h"

namespace {

constexpr WORD kURLBits = ZN_LINK_URL_TEXT | ZN_LINK_URL_HOTSPOT | ZN_LINK_WEB_HOTSPOT;
const char kWebTemplate[] = "http://%server%/%db%/%view%/%note%%ext%";
const int kPrependLines = 20;
const int kPrependLineMax = 256;
const int kLogDbMax = 254;

bool TimeDateNull(const CD_TIMEDATE& t) { return t.Innards[0] == 0 && t.Innards[1] == 0; }

// The file half comes first, then the note half. NotesURL passes a null_flag of 1 and tests the
// text for empty; get_link_text passes 0 and prints the text as it comes.
void UnidText(const CD_TIMEDATE& file, const CD_TIMEDATE& note, char* target, int null_flag) {
    DWORD words[4] = {file.Innards[0], file.Innards[1], note.Innards[0], note.Innards[1]};
    get_unid_text(words, target, 0, null_flag);
}

// Whether the settings' server lists keep the link out.
bool IsExcluded(const zn_context* ctx, const char* server, const char* replica) {
    WORD level = ctx->dynamic.debug;
    // A link without a server is matched against the list entry "Local", whatever its case.
    bool noServer = !server || !server[0];
    // The replica list is an exception to both server lists: a link they would keep out stays in
    // when its whole replica ID is listed.
    auto replicaIncluded = [&]() {
        for (WORD i = 0; i < ctx->included_replica_count && i < ZN_INCLUDED_REPLICAS; ++i) {
            if (level > 2)
                AddInLogMessageText("Ostrel: Comparing '%s' with replica_override[%d]='%s'", 0, replica, i,
                                    ctx->included_replicas[i]);
            if (strcasecmp(replica, ctx->included_replicas[i]) == 0) {
                if (level > 1) AddInLogMessageText("Ostrel: Including link to replica '%s'", 0, replica);
                return true;
            }
        }
        return false;
    };
    auto logExcluded = [&]() {
        if (level <= 1) return;
        if (noServer) {
            AddInLogMessageText("Ostrel: Excluding link to Local doclink", 0);
        } else {
            AddInLogMessageText("Ostrel: Excluding link to server '%s'", 0, server);
        }
    };
    // A filled exclude list decides alone and the include list is not read: with A excluded and B
    // included, a link to C is kept.
    if (ctx->excluded_count > 0) {
        for (WORD i = 0; i < ctx->excluded_count && i < ZN_EXCLUDED_SERVERS; ++i) {
            const char* excluded = ctx->excluded_servers[i];
            bool match;
            if (noServer) {
                if (level > 2) AddInLogMessageText("Ostrel: Comparing Local with exclude[%d]='%s'", 0, i, excluded);
                match = strcasecmp(excluded, "Local") == 0;
            } else {
                if (level > 2)
                    AddInLogMessageText("Ostrel: Comparing '%s' with exclude[%d]='%s'", 0, server, i, excluded);
                match = strcasecmp(excluded, server) == 0;
            }
            if (match) {
                // The first matching entry settles it, so the replica list is searched once at
                // most.
                if (replicaIncluded()) return false;
                logExcluded();
                return true;
            }
        }
        return false;
    }
    if (ctx->included_count > 0) {
        for (WORD i = 0; i < ctx->included_count && i < ZN_INCLUDED_SERVERS; ++i) {
            const char* included = ctx->included_servers[i];
            if (noServer) {
                if (level > 2)
                    AddInLogMessageText("Ostrel: Comparing Local doclink with include[%d]='%s'", 0, i, included);
                if (strcasecmp(included, "Local") == 0) return false;
            } else {
                if (level > 2)
                    AddInLogMessageText("Ostrel: Comparing '%s' with include[%d]='%s'", 0, server, i, included);
                if (strcasecmp(included, server) == 0) return false;
            }
        }
        // With only an include list the default is reversed: a link is out unless its server or
        // its replica is listed.
        if (replicaIncluded()) return false;
        logExcluded();
        return true;
    }
    return false;
}

// The link's own notes:// address.
void NotesURL(const char* server, const char* replica, const NOTELINK* link, char* url, size_t size) {
    char view[ZN_UNID_TEXT_SIZE];
    char note[ZN_UNID_TEXT_SIZE];
    UnidText(link->ViewFile, link->ViewNote, view, 1);
    UnidText(link->NoteFile, link->NoteNote, note, 1);
    // n is the full length snprintf wanted, so the later parts are placed correctly only while the
    // address fits; handle_link allows 128 bytes beyond the server name for this.
    int n = std::snprintf(url, size, "notes://%s/__%s.nsf", server ? server : "", replica);
    // The "0" keeps the view's place: a note without a view gives .nsf/0/note, a view alone gives
    // .nsf/view, and a database link ends at .nsf.
    if (view[0] || note[0]) n += std::snprintf(url + n, size - n, "/%s", view[0] ? view : "0");
    if (note[0]) std::snprintf(url + n, size - n, "/%s", note);
}

// Writes the link's own text first, then the marker, with a space between them only if there was
// text. With text present, a doc_link_text of "Doc " and file 3 the marker is " [Doc 3]"; for file
// 0 it names the link number instead, as in " [Broken Link (4)]".
STATUS WriteMarker(zn_rewrite_state* state, const char* link_text, WORD file_number) {
    zn_context* ctx = state->context;
    STATUS status = NOERROR;
    bool withText = link_text[0] != '\0';
    if (withText) status = GenerateCDTextZN(link_text, state, 0, TRUE);
    if (status != NOERROR) return status;
    char marker[ZN_TEXT_SIZE + 32];
    if (file_number == 0) {
        std::snprintf(marker, sizeof marker, "%s[Broken Link (%d)]", withText ? " " : "", state->link_number);
    } else {
        std::snprintf(marker, sizeof marker, "%s[%s%d]", withText ? " " : "", ctx->doc_link_text, file_number);
    }
    return GenerateCDTextZN(marker, state, 0, FALSE);
}

}  // namespace

// A note outranks a view, and a view outranks the database. An anchor counts only together with a
// note.
int GetLinkKindZN(const NOTELINK* link, const char* anchor) {
    bool noteNull = TimeDateNull(link->NoteFile) && TimeDateNull(link->NoteNote);
    bool viewNull = TimeDateNull(link->ViewFile) && TimeDateNull(link->ViewNote);
    if (!noteNull) return (anchor && anchor[0]) ? ZN_KIND_ANCHOR : ZN_KIND_DOCUMENT;
    return viewNull ? ZN_KIND_DATABASE : ZN_KIND_VIEW;
}

STATUS handle_link(zn_rewrite_state* state, const char* server, const char* comment, const char* anchor,
                   const NOTELINK* link) {
    zn_context* ctx = state->context;
    WORD type = state->doc_link_type;
    if (!server) server = "";
    if (!comment) comment = "";
    // Comes before the exclusion test and the numbering, so such a link writes nothing and does
    // not use up a number.
    if (ctx->render_follows && (type & kURLBits)) {
        ctx->dynamic.link_skipped = 1;
        return NOERROR;
    }
    char replica[ZN_TIMEDATE_TEXT_SIZE];
    get_timedate_text(link->File.Innards[0], link->File.Innards[1], replica);
    const char* linkText = ctx->dynamic.link_text;
    STATUS status = NOERROR;

    // An excluded link without text gets the configured replacement, if there is one. One with
    // text has that text written out unless either preserve setting is on. Neither raises
    // link_number.
    if (IsExcluded(ctx, server, replica)) {
        ctx->dynamic.link_skipped = 1;
        if (!linkText[0]) {
            if (ctx->excluded_link_text[0]) status = GenerateCDTextZN(ctx->excluded_link_text, state, 0, FALSE);
        } else if (!ctx->preserve && !ctx->excluded_preserve) {
            status = GenerateCDTextZN(linkText, state, 0, TRUE);
        }
        return status;
    }
    ctx->dynamic.link_skipped = 0;
    ++state->link_number;

    int entry = -1;
    // Numbered map entries start at 1, since entry 0 is the default for replicas without an entry.
    // Only the first 16 characters are compared, and the first match wins.
    for (WORD i = 1; i <= ctx->map_count && i < ZN_NUMBERED_ENTRIES; ++i) {
        if (std::strncmp(ctx->map_sources[i], replica, 16) == 0) {
            entry = i;
            break;
        }
    }
    // The default applies only when a URL form is asked for and no rendering follows; otherwise
    // the link stays unmapped and can still get a description or a file.
    if (entry < 0 && !ctx->render_follows && (type & kURLBits) && ctx->map_targets[0][0]) {
        entry = 0;
    } else if (entry < 0 && !ctx->render_follows && (type & ZN_LINK_WEB_HOTSPOT)) {
        entry = 0;
        // Stored in the context, so later links find entry 0 filled and take the branch above.
        strdncpy(ctx->map_targets[0], kWebTemplate, ZN_MAP_TARGET_SIZE);
    }
    // Mapped does not mean there is a URL template: an entry may have an empty target and only a
    // forced view, and the two are tested separately below.
    bool mapped = entry >= 0;
    const char* target = mapped ? ctx->map_targets[entry] : "";

    if ((mapped && target[0]) || (type & kURLBits)) {
        char notesURL[ZN_SERVER_NAME_SIZE + 128];
        char* expanded = nullptr;
        const char* url = notesURL;
        if (mapped && target[0]) {
            DWORD length = 0;
            zn_expand_result result = ExpandURLTemplateZN(ctx, target, entry, server, link, linkText, &expanded, &length);
            if (result == ZN_EXPAND_NO_MEMORY) {
                AddInLogMessageText("ZarnLinks: Memory could not be allocated for the URL of link %d", 0,
                                    state->link_number);
                return STATUS_OUT_OF_MEMORY;
            }
            if (result == ZN_EXPAND_TOO_LONG) {
                // Left as the mail had it rather than cut into a wrong address.
                AddInLogMessageText("%s: URL of link %d is too long, link left as it was", 0, gProgramName,
                                    state->link_number);
                ctx->dynamic.link_skipped = 1;
                return RestoreCDFromReserve(state);
            }
            url = expanded;
        } else {
            NotesURL(server, replica, link, notesURL, sizeof notesURL);
        }
        if (type & ZN_LINK_URL_TEXT) {
            status = GenerateCDTextZN(url, state, 0, FALSE);
        } else {
            status = GenerateURLHotspotZN(linkText[0] ? linkText : ctx->doc_link_text, url, state);
        }
        std::free(expanded);
        if (status == NOERROR) status = GenerateCDTextZN(" ", state, 0, FALSE);
        if (status != NOERROR) return status;
    }

    // Mapped links get no description, but an unmapped one may have its URL, description and
    // marker one after another.
    if ((type & ZN_LINK_DESCRIPTION) && !mapped) {
        char description[ZN_LINK_TEXT_SIZE];
        get_link_text(server, comment, anchor, link, description, sizeof description);
        status = GenerateCDTextZN(description, state, 0, TRUE);
        if (status != NOERROR) return status;
    }

    // A file is made for an unmapped link, or for an entry that has a forced view but no URL
    // target. For example, entry 3 with a target gets its URL only, whatever its forced view; an
    // unmapped link takes the forced view of entry 0.
    bool fileForEntry = !mapped || (ctx->forced_views[entry][0] && !target[0]);
    if ((type & ZN_LINK_ATTACH_NDL) && fileForEntry) {
        WORD fileNumber = 0;
        // Past the last file the marker says the link is broken; without
        // memory for the file the rewrite fails, and the next event tries
        // again rather than send the mail short of a link.
        status = append_ndl_file(ctx, state->link_number, &fileNumber, server, comment, anchor, link,
                                 ctx->forced_views[mapped ? entry : 0]);
        if (status != NOERROR) return status;
        // An empty doc_link_text turns off the marker, the broken-link one included.
        if (!(type & ZN_LINK_NO_MARKER) && ctx->doc_link_text[0]) {
            status = WriteMarker(state, linkText, fileNumber);
        }
    }
    return status;
}

void get_link_text(const char* server, const char* comment, const char* anchor, const NOTELINK* link,
                   char* buffer, int size) {
    // With no room the buffer is not touched, not even terminated. Otherwise a text that is too
    // long is cut and still terminated.
    if (size <= 0) return;
    if (!server) server = "";
    if (!comment) comment = "";
    char replica[ZN_TIMEDATE_TEXT_SIZE];
    get_timedate_text(link->File.Innards[0], link->File.Innards[1], replica);
    char view[ZN_UNID_TEXT_SIZE];
    char note[ZN_UNID_TEXT_SIZE];
    UnidText(link->ViewFile, link->ViewNote, view, 0);
    UnidText(link->NoteFile, link->NoteNote, note, 0);
    switch (GetLinkKindZN(link, anchor)) {
        case ZN_KIND_DATABASE:
            std::snprintf(buffer, size, "DB-Link (%s) notes://%s/%s ", comment, server, replica);
            break;
        case ZN_KIND_VIEW:
            std::snprintf(buffer, size, "View-Link (%s) notes://%s/%s/%s ", comment, server, replica, view);
            break;
        default:  // a link to an anchor is described by its document
            std::snprintf(buffer, size, "Doc-Link (%s) notes://%s/%s/%s/%s ", comment, server, replica, view, note);
            break;
    }
}

STATUS PrependMessageText(zn_rewrite_state* state) {
    STATUS status = NOERROR;
    int written = 0;
    for (int n = 1; n <= kPrependLines && status == NOERROR; ++n) {
        char name[40];
        std::snprintf(name, sizeof name, "OstrelPrependDocLinkText%d", n);
        char line[kPrependLineMax + 1];
        if (MyGetEnvironmentString(name, line, sizeof line) == 0) break;
        status = GenerateCDTextZN(line, state, 1, FALSE);
        // Counted even if the write failed, but the status check below keeps the built-in line
        // from following a failure.
        ++written;
    }
    if (status == NOERROR && written == 0) {
        WORD type = state->doc_link_type;
        // Several bits may be set at once; the attached files are named first, then URL text, then
        // hotspots.
        const char* line = (type & ZN_LINK_ATTACH_NDL)                            ? "[NDL links attached at bottom]"
                           : (type & ZN_LINK_URL_TEXT)                            ? "[doclinks converted to URL text]"
                           : (type & (ZN_LINK_URL_HOTSPOT | ZN_LINK_WEB_HOTSPOT)) ? "[doclinks converted to URL hotspots]"
                                                                                  : "[doclinks converted]";
        status = GenerateCDTextZN(line, state, 1, FALSE);
    }
    if (status == NOERROR) status = GenerateCDTextZN("", state, 1, FALSE);
    return status;
}

// Returns 1 when the mail has more links than allowed, and 0 otherwise. A limit of 10 lets 10
// links through and stops at 11; a limit of 0 means no limit.
int check_doc_link_limit(zn_context* ctx, NOTEHANDLE note, DWORD link_count) {
    if (ctx->dynamic.debug != 0)
        AddInLogMessageText("%s: Doclink Limit: %d. Actual Doclink #%d", 0, gProgramName,
                            static_cast<int>(ctx->doc_link_limit), static_cast<int>(link_count));
    if (ctx->doc_link_limit == 0 || link_count <= ctx->doc_link_limit) return 0;
    char logDb[kLogDbMax + 1];
    if (MyGetEnvironmentString("OstrelLogDb", logDb, sizeof logDb) != 0 && logDb[0]) {
        // The trace copy is an extra: its failure is logged there and does not change the answer,
        // which is 1 with or without a log database.
        copy_document_to_database(note, logDb);
    }
    return 1;
}
