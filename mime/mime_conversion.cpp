// The connect path's conversion of a MIME item into rich text: the HTML
// part, its images and the message's files read from the part items, the
// HTML imported into a fresh item. Nothing of the note changes unless the
// conversion goes through: the part items are copied aside before the blank
// item replaces them and put back, with any attachment made taken away
// again, when a later step fails.
#include "mime/mime_conversion.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/item.h"
#include "core/item_values.h"
#include "core/messages.h"
#include "core/pool.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "generation/process_state.h"
#include "htmlimport/html_import_entries.h"
#include "htmlimport/import_context.h"
#include "htmlimport/parse_interface.h"
#include "engine/attachment_removal.h"
#include "mime/mime_import.h"
#include "platform/database.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/settings.h"

namespace {

constexpr char kUnableMessage[] = "Dovra: Unable to convert from named MIME field";
constexpr char kEverything[] = "Everything";
constexpr char kInline[] = "IN";

static_assert(sizeof(chunk_process_state) <= CACHED_STUFF_CAPACITY, "processing state fits a cached buffer");

// The two newest cached buffers of the session, made for this conversion.
bool TakeCachedBuffers(LSXLsiSession* session, BYTE** first, BYTE** second) {
    if (session->CreateCachedStuff() != NOERROR || session->CreateCachedStuff() != NOERROR) return false;
    cached_stuff* node = session->internal->cached;
    while (node && node->next && node->next->next) node = node->next;
    if (!node || !node->next) return false;
    *first = node->data;
    *second = node->next->data;
    // Each buffer's first word names the session.
    std::memcpy(*first, &session, sizeof session);
    std::memcpy(*second, &session, sizeof session);
    return true;
}

void DropNuls(char* text, DWORD* length) {
    DWORD kept = 0;
    for (DWORD i = 0; i < *length; ++i)
        if (text[i]) text[kept++] = text[i];
    text[kept] = '\0';
    *length = kept;
}

// Parses the HTML only: 14409 when it refers to images that are not parts
// of the message. The import context is larger than a cached buffer, so it
// comes from the session's pool; the parse is freed here.
STATUS CheckParse(LSXLsiSession* session, const char* html, DWORD length, const char* properties, BYTE* stateBuffer) {
    auto* context = static_cast<html_import_context*>(POOL_ALLOC(session, sizeof(html_import_context), 1));
    if (!context) return STATUS_OUT_OF_MEMORY;
    std::memset(stateBuffer, 0, sizeof(chunk_process_state));
    auto* state = reinterpret_cast<chunk_process_state*>(stateBuffer);
    state->session = session;
    const STATUS status = html_import_entry_points.inline_text(html, length, properties, state, context,
                                                               HTML_PHASE_PARSE_ONLY);
    if (context->lexer || context->document) html_parse_entry_points.free_parse(context);
    if (context->properties) POOL_FREE(session, context->properties);
    POOL_FREE(session, context);
    return status;
}

// Whether the page may hold an image source that is not "cid:": every
// "src" followed by "=" (blanks around it allowed) must lead, past an
// optional quote, to "cid:". Entities cannot occur in a name, so a page
// that passes cannot give the parse's image refusal; one that does not is
// parsed to find out.
bool MayHoldOtherSources(const char* text, DWORD length) {
    for (DWORD i = 0; i + 3 <= length; ++i) {
        if ((text[i] | 0x20) != 's' || (text[i + 1] | 0x20) != 'r' || (text[i + 2] | 0x20) != 'c') continue;
        DWORD at = i + 3;
        while (at < length && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
        if (at >= length || text[at] != '=') continue;
        ++at;
        while (at < length && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
        if (at < length && (text[at] == '"' || text[at] == '\'')) ++at;
        if (at + 4 > length || strncasecmp(text + at, "cid:", 4) != 0) return true;
    }
    return false;
}

}  // namespace

STATUS TarvoRTItem::ConvertFromMIMEBackend(unsigned int /*notUsed*/, char* itemName, char* properties,
                                           WORD /*notUsed2*/, char* /*notUsed3*/, WORD /*notUsed4*/) {
    debug_level = static_cast<int>(OSGetEnvironmentLong("ZarnEditDebug"));
    if (!session || !session->internal || !note_handle || !itemName || !*itemName) return STATUS_BAD_ARGUMENT;
    delete default_chunk;
    default_chunk = nullptr;
    replacementproperties[0] = '\0';
    // The item's own name may be what itemName points at.
    const std::string name = itemName;

    char* html = nullptr;
    DWORD length = 0;
    STATUS status = ExtractMimeBody(note_handle, name.c_str(), &html, &length);
    if (status == STATUS_MIME_PART_REFUSED) status = STATUS_INTERRUPTED;
    if (status == STATUS_NOT_FOUND) {
        // A plain text body, or none: the item stays a MIME item.
        SendToMessageHandler(kUnableMessage);
        return NOERROR;
    }
    if (status != NOERROR) {
        std::free(html);
        SendToMessageHandler(kUnableMessage);
        return status;
    }
    if (!html) {
        html = static_cast<char*>(std::calloc(1, 1));
        length = 0;
        if (!html) {
            DOVRA_OUT_OF_MEMORY();
            return STATUS_OUT_OF_MEMORY;
        }
    }
    // The decoders may leave NULs where line ends went.
    DropNuls(html, &length);

    const char* importProperties = properties && *properties ? properties : replacementproperties;
    // A later extraction may rewrite the process-wide text; keep this
    // conversion's own.
    std::string ownProperties = importProperties;
    // The extraction translated the part: a meta naming the part's set must
    // not make the import translate it again.
    if (importProperties == replacementproperties && ownProperties == "CharEncoding='raw' ")
        ownProperties += "PlatformText='Yes' ";
    BYTE* contextBuffer = nullptr;
    BYTE* stateBuffer = nullptr;
    mime_image_storage* images = nullptr;
    if (!TakeCachedBuffers(session, &contextBuffer, &stateBuffer)) status = STATUS_OUT_OF_MEMORY;
    if (status == NOERROR) images = ExtractMimeImages(note_handle, name.c_str(), nullptr, &status, session);
    // The import passes over images it cannot take without telling, so the
    // page is parsed first when it may hold any; a parse of a megabyte is
    // most of an import's time, so only then.
    if (status == NOERROR && length && MayHoldOtherSources(html, length))
        status = CheckParse(session, html, length, ownProperties.c_str(), stateBuffer);
    session->CleanUpCachedStuff();
    if (status != NOERROR) {
        FreeMimeImages(images);
        std::free(html);
        IsConnected = 0;
        if (status != STATUS_IMAGES_SKIPPED) SendToMessageHandler(kUnableMessage);
        return status;
    }

    // From here on the note changes: keep its part items to put back.
    SavedItemValues saved;
    std::vector<std::string> attached;
    std::vector<BLOCKID> holders;
    bool blanked = false;
    status = saved.Take(note_handle, name.c_str());
    if (status == NOERROR) status = ExtractMimeAttachments(note_handle, name.c_str(), session, &attached, &holders);
    if (status == NOERROR) {
        status = CreateBlankRichTextItem();
        blanked = status == NOERROR;
    }
    if (status == NOERROR) {
        IsConnected = 1;
        status = InitialFontTable();
    }
    if (status == NOERROR && !default_chunk) {
        default_chunk = DefineChunk(kEverything);
        if (!default_chunk) status = STATUS_OUT_OF_MEMORY;
    }
    if (status == NOERROR) {
        default_chunk->item = this;
        // The import looks up "cid:" sources here; the chunk frees them.
        mime_image_storage** tail = &default_chunk->internal->mime_images;
        while (*tail) tail = &(*tail)->next;
        *tail = images;
        images = nullptr;
        if (length) {
            char mode[] = "IN";
            static_assert(sizeof mode == sizeof kInline, "inline mode");
            std::string importText = ownProperties;
            status = default_chunk->AppendHTML(mode, html, &importText[0]);
        }
    }
    std::free(html);
    FreeMimeImages(images);
    // The files the writer moved part bodies into go with their parts.
    for (const BLOCKID& holder : holders)
        if (status == NOERROR) status = NSFNoteDetachFile(note_handle, holder);
    if (status == NOERROR) return NOERROR;

    // Put the note back as it was.
    IsConnected = 0;
    if (internal && internal->pending) {
        DeleteBodyContext(session, internal->pending);
        internal->pending = nullptr;
    }
    delete default_chunk;
    default_chunk = nullptr;
    if (blanked) saved.Restore();
    for (const std::string& file : attached) RemoveAttachmentByName(note_handle, file.c_str());
    if (status != STATUS_IMAGES_SKIPPED) SendToMessageHandler(kUnableMessage);
    return status;
}
