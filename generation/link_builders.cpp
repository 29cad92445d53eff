/*
 * Writes links and popups as rich text records: URL links, document links taken from a chunk's
 * event data, popups, and hyperlinks to notes. A link is a hotspot begin, its data and visible
 * text, and a hotspot end, in places wrapped in a BEGIN/END pair. The functions with Begin in
 * their name leave the hotspot open, and GenerateLinkEnd closes it. Records are put together in
 * the pool block of a LinkWork and copied to the context's sink before the block is used again.
 * The session's note link carries the view ids from an event data link to later hyperlinks.
 */
#include "generation/link_builders.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "core/database_access.h"
#include "core/item.h"
#include "core/messages.h"
#include "core/pool.h"
#include "core/property.h"
#include "core/session.h"
#include "core/status.h"
#include "core/strings.h"
#include "core/view_selection.h"
#include "generation/attribute_records.h"
#include "generation/chunk_access.h"
#include "generation/emit_brackets.h"
#include "generation/emit_colour.h"
#include "generation/emit_text.h"
#include "generation/font_strings.h"
#include "generation/hex_ids.h"
#include "generation/import_hooks.h"
#include "generation/link_data.h"
#include "generation/record_buffer.h"
#include "generation/record_sink.h"
#include "platform/database.h"
#include "platform/id_table.h"
#include "platform/memory.h"

// The first three places turn to 'Y' as the replica id, the view id and the note id of an event
// data link are read. ClearNoteLink sets them back to 0.
char to_doclink[5] = {0, 0, 0, 0, 0};
// These three point at the texts of the last event data document link, either in the chunk's slots
// or at a literal. Nothing is copied, so they hold no longer than the chunk's texts do.
const char* to_popup = nullptr;
const char* to_hint = nullptr;
const char* to_anchor = nullptr;
char from_doclink[5] = {0, 0, 0, 0, 0};
const char* from_popup = nullptr;
const char* from_hint = nullptr;
const char* from_anchor = nullptr;

namespace {

constexpr WORD LINK_BRACKET_VERSION = 0;
constexpr WORD SIG_HOTSPOT_LINK_HEAD = 0xFF7E;
// A signature with a zero high byte belongs to a record with a two-byte header: the signature's
// low byte, then the record's length.
constexpr WORD SIG_V4HOTSPOTEND = 0x00AE;
constexpr WORD SIG_HOTSPOTEND = 0x00AA;
constexpr WORD SIG_LINKEXPORT2 = 0xFF92;
constexpr WORD HOTSPOT_TYPE_LINK = 11;
constexpr WORD HOTSPOT_TYPE_POPUP = 1;
constexpr WORD HOTSPOT_TYPE_MOUSEOVER = 22;
constexpr DWORD HOTSPOT_FLAG_LINK = 0x8;
constexpr DWORD HOTSPOT_FLAG_URL = 0x1008;
constexpr DWORD HOTSPOT_FLAG_POPUP = 0x4;
constexpr DWORD HOTSPOT_FLAG_HIGHLIGHT = 0x100008;
constexpr DWORD HOTSPOT_FLAG_NO_STYLE = 0x8;
constexpr DWORD DOCLINK_DATA_FLAGS = 2;
constexpr WORD DOCLINK_DATA_KIND = 2;
constexpr WORD DOCLINK_DATA_CLASS = 1;
constexpr WORD URL_DATA_KIND = 1;
constexpr DWORD LINK_HEAD_TYPE = 32;
constexpr DWORD LINK_HEAD_FLAGS = 8;
constexpr const char* DEFAULT_LINK_FONT = "BLUE +UNDERLINE";
constexpr const char* DEFAULT_POPUP_FONT = "+Highlight";

STATUS Send(const void* record, WORD signature, DWORD length, chunk_process_state* context) {
    return CopyCDUpdated(record, signature, length, &context->sink);
}

// The length to use of a text: a preset length when given, never past the
// text's own end.
size_t TextLength(const char* text, size_t preset) {
    // 0 means no preset. For the text "Open" a preset of 3 gives 3, while a preset of 9 gives 4.
    if (!text) return 0;
    size_t own = strlen(text);
    return preset != 0 && preset < own ? preset : own;
}

// The 16-byte head record of a link hotspot.
STATUS SendLinkHead(chunk_process_state* context) {
    // The fields go in by offset: signature at 0, length at 2, type at 4 and flags at 8. The bytes
    // not named here stay zero.
    BYTE record[16] = {};
    WORD signature = SIG_HOTSPOT_LINK_HEAD, length = sizeof record, type = LINK_HEAD_TYPE;
    DWORD flags = LINK_HEAD_FLAGS;
    memcpy(record, &signature, 2);
    memcpy(record + 2, &length, 2);
    memcpy(record + 4, &type, 2);
    memcpy(record + 8, &flags, 4);
    return Send(record, signature, sizeof record, context);
}

// A hotspot begin with its data: text and a NUL, then extra zero bytes.
STATUS SendHotspotBegin(LinkWork& work, WORD signature, WORD toldSignature, WORD type, DWORD flags,
                        const char* data, size_t dataLength, DWORD extra, chunk_process_state* context) {
    record_buffer* b = &work.buffer;
    // DataLength is 16 bits wide and counts the NUL: 0xFFFE bytes give 0xFFFF, but 0xFFFF bytes
    // would wrap to 0.
    if (dataLength >= 0xFFFF) return STATUS_BAD_ARGUMENT;
    STATUS status = RecordBufferStart(b, signature, RECORD_HEADER_WORD, sizeof(CDHOTSPOTBEGIN));
    if (status) return status;
    CDHOTSPOTBEGIN* head = reinterpret_cast<CDHOTSPOTBEGIN*>(b->data);
    head->Type = type;
    head->Flags = flags;
    head->DataLength = static_cast<uint16_t>(dataLength + 1);
    RecordBufferAppend(b, data, static_cast<DWORD>(dataLength));
    // The extra bytes are left out of DataLength. Four bytes of data with extra 2 give a
    // DataLength of 5 and three zero bytes after the data.
    RecordBufferAppendZeros(b, 1 + extra);
    status = RecordBufferFinish(b);
    if (status) return status;
    // The signature told to the sink is the caller's choice and may differ from the one in the
    // record's own header. Both must be given deliberately when a new caller is added.
    return CopyCDUpdated(b->data, toldSignature, b->length, &context->sink);
}

}  // namespace

// Without a session, or when the pool has no block, the buffer is set up with no room. Callers
// therefore ask Ok() before they build a record.
LinkWork::LinkWork(LSXLsiSession* session) : session_(session) {
    data_ = session ? static_cast<BYTE*>(POOL_ALLOC(session, SINK_MAX_RECORD_LENGTH, 0)) : nullptr;
    RecordBufferInit(&buffer, data_, data_ ? SINK_MAX_RECORD_LENGTH : 0);
}

// The block goes back to the session it came from, so the session must outlive this object.
LinkWork::~LinkWork() {
    if (data_) TarvoDeallocatePtr(session_, data_);
}

namespace {

// The flags tell which parts of the font the text named. ApplyFontOverride needs them together
// with the change.
struct ParsedFont {
    font_override change;
    DWORD flags[FONT_PART_COUNT];
};

// The change half of a parsed font text. Link matching writes thousands of
// links in one font, and reading a font text costs far more than a link's
// records, so the last text without a face name is kept (one without a face
// does not depend on the item's face table). Null for a text that does not
// parse.
const ParsedFont* ParsedFontOf(const char* fontText, TarvoRTItem* item) {
    // The result points at static storage that a later call may overwrite, so it has to be used at
    // once and by one thread at a time.
    static std::string lastText;
    static ParsedFont last;
    static bool kept = false;
    static ParsedFont fresh;
    if (kept && lastText == fontText) return &last;
    font_override overrides[2];
    DWORD flags[2][FONT_PART_COUNT];
    if (ParseFontString(fontText, nullptr, item, overrides, flags) != 0) return nullptr;
    fresh.change = overrides[0];
    memcpy(fresh.flags, flags[0], sizeof fresh.flags);
    // A text with a face name is handed out through fresh and leaves the kept text as it was, so
    // one such link between many others does not cost them the kept entry.
    if (!flags[0][FONT_PART_FACE]) {
        lastText = fontText;
        last = fresh;
        kept = true;
    }
    return &fresh;
}

}  // namespace

// The font is built in layers: the default font id, then the one of the item's text template, then
// the changes the font text asks for. A null, empty or unreadable font text leaves the first two.
// The colour comes back through rgb, where 0 means that no colour record is needed.
CDTEXT LinkTextFont(chunk_process_state* context, const char* fontText, DWORD* rgb) {
    CDTEXT font = {};
    font.Header.Signature = SIG_CD_TEXT;
    font.Header.Length = sizeof font;
    font.FontID = EMIT_DEFAULT_FONTID;
    TarvoRTItem* item = context->sink.item;
    if (item && item->internal) font.FontID = item->internal->cdtext_template.FontID;
    if (rgb) *rgb = 0;
    if (fontText && *fontText) {
        const ParsedFont* parsed = ParsedFontOf(fontText, item);
        if (parsed) {
            DWORD colour = 0;
            ApplyFontOverride(&font.FontID, &colour, nullptr, &parsed->change, parsed->flags);
            if (rgb) *rgb = colour;
        }
    }
    return font;
}

// The format must hold exactly one "%.*s", which takes the room and the text.
void ShowProgress(chunk_process_state* context, const char* format, const char* text) {
    LSXLsiSession* session = context->session;
    if (!session) return;
    // The text is cut so that the whole message fits the message buffer.
    int room = static_cast<int>(sizeof session->message_text) - static_cast<int>(strlen(format));
    // A negative precision counts as none given, which would drop the limit on the text. The four
    // characters of "%.*s" are counted in the format's length but not printed, and that leaves
    // space for the NUL.
    if (room < 0) room = 0;
    snprintf(session->message_text, sizeof session->message_text, format, room, text ? text : "");
    SendToMessageHandler(session->message_text);
}

namespace {

// Run before the ids of a new link are read, so that a link without a view or note does not keep
// those of the one before. NoteLinkOf reads the same session field, so hyperlinks made after this
// have an empty view until a document link sets one.
void ClearNoteLink(chunk_process_state* context) {
    if (context->session && context->session->internal) context->session->internal->note_link = NOTELINK{};
    to_doclink[0] = to_doclink[1] = to_doclink[2] = 0;
}

STATUS BuildDocLinkData(const NOTELINK& link, const char* popup, size_t popupLength, const char* hint,
                        size_t hintLength, const char* anchor, size_t anchorLength, record_buffer* b) {
    // Each length goes into a 16-bit field of the head, and a longer text would be stored with a
    // wrapped length.
    if (popupLength > 0xFFFF || hintLength > 0xFFFF || anchorLength > 0xFFFF) return STATUS_BAD_ARGUMENT;
    STATUS status = RecordBufferStart(b, SIG_CD_LINKDATA, RECORD_HEADER_WORD, sizeof(CDLINKDATA));
    if (status) return status;
    CDLINKDATA* head = reinterpret_cast<CDLINKDATA*>(b->data);
    head->Flags = DOCLINK_DATA_FLAGS;
    head->Kind = DOCLINK_DATA_KIND;
    head->Class = DOCLINK_DATA_CLASS;
    // DataLength counts the anchor alone, although the note link stands before it. The texts have
    // no NULs and are told apart by these lengths: a popup of 5 bytes, no hint and an anchor of 3
    // give 5 in Run2Length, 0 in Run1Length and 3 here. The order of the appends below must stay
    // hint, popup, note link, anchor.
    head->DataLength = static_cast<uint16_t>(anchorLength);
    head->Run1Length = static_cast<uint16_t>(hintLength);
    head->Run2Length = static_cast<uint16_t>(popupLength);
    RecordBufferAppend(b, hint, static_cast<DWORD>(hintLength));
    RecordBufferAppend(b, popup, static_cast<DWORD>(popupLength));
    RecordBufferAppend(b, &link, sizeof link);
    RecordBufferAppend(b, anchor, static_cast<DWORD>(anchorLength));
    return RecordBufferFinish(b);
}

// CDLINKEXPORT2: the note link, the first text and a NUL, the second text
// and a NUL, then the anchor, with a NUL when closeAnchor is set.
STATUS BuildLinkExport(const NOTELINK& link, const char* first, size_t firstLength, const char* second,
                       size_t secondLength, const char* anchor, size_t anchorLength, bool closeAnchor,
                       record_buffer* b) {
    // No lengths are stored for the texts, so the NULs are what separates them, and an empty text
    // still needs its own. "Go", an empty second text and a closed anchor "a" take 2 + 1 + 0 + 1 +
    // 1 + 1 = 6 bytes after the fixed part.
    STATUS status = RecordBufferStart(b, SIG_LINKEXPORT2, RECORD_HEADER_WORD, sizeof(CDLINKEXPORT2));
    if (status) return status;
    memcpy(b->data + offsetof(CDLINKEXPORT2, NoteLink), &link, sizeof link);
    RecordBufferAppend(b, first, static_cast<DWORD>(firstLength));
    RecordBufferAppendZeros(b, 1);
    RecordBufferAppend(b, second, static_cast<DWORD>(secondLength));
    RecordBufferAppendZeros(b, 1);
    RecordBufferAppend(b, anchor, static_cast<DWORD>(anchorLength));
    if (closeAnchor) RecordBufferAppendZeros(b, 1);
    return RecordBufferFinish(b);
}

// The hyperlink builders' CDLINKEXPORT2: the note link, the text and a
// NUL, and with an anchor a second NUL and the anchor.
STATUS BuildHyperlinkExport(const NOTELINK& link, const char* text, const char* anchor, record_buffer* b) {
    STATUS status = RecordBufferStart(b, SIG_LINKEXPORT2, RECORD_HEADER_WORD, sizeof(CDLINKEXPORT2));
    if (status) return status;
    memcpy(b->data + offsetof(CDLINKEXPORT2, NoteLink), &link, sizeof link);
    RecordBufferAppend(b, text, static_cast<DWORD>(strlen(text)));
    RecordBufferAppendZeros(b, 1);
    // The second NUL stands for an empty second text, so the anchor lands where BuildLinkExport
    // puts it. "Go" with the anchor "a" takes 5 bytes, as this anchor gets no NUL; without an
    // anchor "Go" takes 3.
    if (anchor && *anchor) {
        RecordBufferAppendZeros(b, 1);
        RecordBufferAppend(b, anchor, static_cast<DWORD>(strlen(anchor)));
    }
    return RecordBufferFinish(b);
}

}  // namespace

extern "C" {

// Closes what a begin function left open and belongs after one that succeeded. The signature is
// used both for the end record and for the END of the bracket; the two bytes of the record are the
// same for each signature.
STATUS GenerateLinkEnd(chunk_process_state* context, WORD signature) {
    if (!context) return STATUS_BAD_ARGUMENT;
    BYTE end[2] = {static_cast<BYTE>(SIG_V4HOTSPOTEND), 2};
    STATUS status = Send(end, signature, sizeof end, context);
    if (status) return status;
    return GenerateCDEnd(signature, LINK_BRACKET_VERSION, &context->sink);
}

STATUS GenerateURLBeginFromReference(const char* linkText, WORD textLength, const char* url, WORD urlLength,
                                     chunk_process_state* context, DWORD noText) {
    if (!context || !url) return STATUS_BAD_ARGUMENT;
    // A given urlLength is an upper limit and a NUL before it ends the URL. A given textLength is
    // taken as it is, so linkText must really have that many bytes.
    size_t urlBytes = urlLength ? strnlen(url, urlLength) : strlen(url);
    if (urlBytes > 0xFFFF) return STATUS_BAD_ARGUMENT;
    size_t textBytes = 0;
    if (!noText) {
        if (!linkText) return STATUS_BAD_ARGUMENT;
        textBytes = textLength ? textLength : strlen(linkText);
    }
    // The block is taken before the first record goes out, so running out of memory here leaves
    // the output untouched.
    LinkWork work(context->session);
    if (!work.Ok()) return STATUS_OUT_OF_MEMORY;

    STATUS status = GenerateCDBegin(SIG_CD_V4HOTSPOTBEGIN, LINK_BRACKET_VERSION, &context->sink);
    if (!status) status = SendLinkHead(context);
    if (status) return status;
    // The link data record and the hotspot begin share one buffer. The first must be sent before
    // SendHotspotBegin starts the second over it.
    link_data_parts parts = {};
    parts.signature = SIG_CD_LINKDATA;
    parts.kind = URL_DATA_KIND;
    parts.name = url;
    parts.name_length = urlBytes;
    status = BuildLinkDataRecord(&parts, &work.buffer);
    if (!status) status = Send(work.buffer.data, SIG_CD_LINKDATA, work.buffer.length, context);
    if (status) return status;
    // The record holds two zero bytes past the URL's NUL.
    status = SendHotspotBegin(work, SIG_CD_V4HOTSPOTBEGIN, SIG_CD_V4HOTSPOTBEGIN, HOTSPOT_TYPE_LINK,
                              HOTSPOT_FLAG_URL, url, urlBytes, 2, context);
    if (status) return status;

    if (!noText) {
        // During an import with a current link element, the element's own content becomes the
        // visible text and linkText is not used.
        const import_hooks* hooks = ImportHooksOf(context->sink);
        html_import_context* import = context->sink.import_context;
        void* element = hooks ? hooks->current_link_element(import) : nullptr;
        if (element) {
            status = hooks->import_text(context, import, element);
        } else {
            // The font is taken from the import's link font, then the item's URLFont, then the
            // default; an empty one counts as missing.
            const char* fontText = hooks ? hooks->link_font(import) : nullptr;
            TarvoRTItem* item = context->sink.item;
            if (!fontText || !*fontText) fontText = item && item->URLFont && *item->URLFont ? item->URLFont : DEFAULT_LINK_FONT;
            DWORD rgb = 0;
            CDTEXT font = LinkTextFont(context, fontText, &rgb);
            const BYTE* text = reinterpret_cast<const BYTE*>(linkText);
            // A colour needs a record of its own, and the BEGIN/END pair ties it to this text. A
            // font text that yields colour 0 goes the plain way, like one that names no colour.
            if (rgb) {
                status = GenerateCDBegin(SIG_CD_TEXT, LINK_BRACKET_VERSION, &context->sink);
                if (!status) status = GenerateCDText(text, static_cast<LONG>(textBytes), &font, &context->sink);
                if (!status)
                    status = GenerateCDColorValue(static_cast<BYTE>(SIG_CD_TEXTCOLOR), rgb, 0, &context->sink);
                if (!status) status = GenerateCDEnd(SIG_CD_TEXT, LINK_BRACKET_VERSION, &context->sink);
            } else {
                status = GenerateCDText(text, static_cast<LONG>(textBytes), &font, &context->sink);
            }
        }
        if (status) return status;
    }

    const char* properties = context->session && context->session->internal
                                 ? context->session->internal->operation_properties
                                 : nullptr;
    // The word may stand anywhere in the properties and in any case. It just decides whether an
    // ID/NAME record is tried; the record is written if a property changed it.
    if (properties && stristr(properties, "HTML")) {
        // The buffer still holds the hotspot begin, so the fixed part is cleared before the
        // properties are applied to it.
        memset(work.buffer.data, 0, sizeof(CDIDNAME));
        CDIDNAME* record = reinterpret_cast<CDIDNAME*>(work.buffer.data);
        record->Header.Signature = SIG_CD_IDNAME;
        record->Header.Length = sizeof(CDIDNAME);
        STATUS applied = NOERROR;
        // Room for the padding byte.
        DWORD changed = ApplyPropertiesToIDNAMERecord(context->session, record, SINK_MAX_RECORD_LENGTH - 1, nullptr,
                                                      "", properties, nullptr, &applied);
        if (applied) return applied;
        if (changed) {
            DWORD length = record->Header.Length;
            // The record is padded to an even length and the header counts the padding: 37 bytes
            // go out as 38.
            if (length & 1) {
                work.buffer.data[length] = 0;
                record->Header.Length = static_cast<uint16_t>(++length);
            }
            status = Send(work.buffer.data, SIG_CD_IDNAME, length, context);
        }
    }
    return status;
}

STATUS GenerateURLFromReference(const char* linkText, WORD textLength, const char* url, WORD urlLength,
                                chunk_process_state* context) {
    // The same signature must close the hotspot that the begin function opened; the end is written
    // after a begin that succeeded.
    STATUS status = GenerateURLBeginFromReference(linkText, textLength, url, urlLength, context, 0);
    if (status) return status;
    return GenerateLinkEnd(context, SIG_V4HOTSPOTEND);
}

STATUS GenerateLinkBeginFromEventData(const char* linkText, WORD textLength, chunk_process_state* context,
                                      DWORD /*notRead*/, DWORD wrap) {
    if (!context || !context->chunk) return STATUS_BAD_ARGUMENT;
    TarvoRTChunk* chunk = context->chunk;
    // The slots hold, in order, the replica id or URL, the view id, the note id, the popup text,
    // the hint and the anchor.
    const char* const* slots = ChunkEventSlots(chunk);
    const char* replica = slots[0];
    if (!replica || !*replica) return STATUS_BAD_ARGUMENT;
    // One of these characters turns the event data into a URL, and the chunk keeps that kind for
    // later callers. With a link text, a replica id written with a colon therefore counts as a URL
    // as well.
    if (linkText && strpbrk(replica, ":/.")) SetChunkEventDataKind(chunk, LINK_EVENT_URL);

    ClearNoteLink(context);
    // wrap is passed on as noText: in both cases the caller puts its own content into the open
    // hotspot.
    if (ChunkEventDataKind(chunk) == LINK_EVENT_URL)
        return GenerateURLBeginFromReference(linkText, textLength, replica, 0, context, wrap);

    NOTELINK link = {};
    DWORD words[4];
    // An unreadable replica id ends the call with no record written, but the session's note link
    // has been cleared by then.
    if (!ParseReplicaIdHex(replica, strlen(replica), HEX_ID_EXACT, words)) return STATUS_INTERRUPTED;
    memcpy(&link.File, words, 8);
    to_doclink[0] = 'Y';
    const char* view = slots[1];
    const char* note = slots[2];
    bool noteTaken = false;
    // A view id of the wrong length stops the later ids.
    if (view && *view && ParseUnidHex(view, strlen(view), HEX_ID_EXACT, words)) {
        // The 16 bytes fill ViewFile and run on into ViewNote, and likewise NoteFile and NoteNote
        // below. The two fields of each pair must stay next to each other.
        memcpy(&link.ViewFile, words, 16);
        to_doclink[1] = 'Y';
        if (note && *note && ParseUnidHex(note, strlen(note), HEX_ID_EXACT, words)) {
            memcpy(&link.NoteFile, words, 16);
            to_doclink[2] = 'Y';
            noteTaken = true;
        }
    }
    // Kept for NoteLinkOf, which takes the view ids of later hyperlinks from here.
    if (context->session && context->session->internal) context->session->internal->note_link = link;

    const char* popup = slots[3] && *slots[3] ? slots[3] : LINK_DEFAULT_POPUP;
    // A hint that starts with "*NONE*", in any case, asks for no hint.
    const char* hint = slots[4] && *slots[4] && strncasecmp(slots[4], "*NONE*", 6) != 0 ? slots[4] : "";
    // An anchor is a place inside a note, so it is dropped when no note id was read.
    const char* anchor = noteTaken && slots[5] ? slots[5] : "";
    to_popup = popup;
    to_hint = hint;
    to_anchor = anchor;
    record_sink_state& sink = context->sink;
    size_t popupLength = TextLength(popup, sink.preset_popup_length);
    size_t hintLength = TextLength(hint, sink.preset_hint_length);
    size_t anchorLength = TextLength(anchor, sink.preset_anchor_length);
    // The lengths used stay in the sink where none were preset. A later link through the same sink
    // is then cut to them unless they are set back to 0: after a popup of 5 bytes, one of 9 is
    // written with 5.
    if (!sink.preset_popup_length) sink.preset_popup_length = static_cast<WORD>(popupLength);
    if (!sink.preset_hint_length) sink.preset_hint_length = static_cast<WORD>(hintLength);
    if (!sink.preset_anchor_length) sink.preset_anchor_length = static_cast<WORD>(anchorLength);

    LinkWork work(context->session);
    if (!work.Ok()) return STATUS_OUT_OF_MEMORY;
    // Both records are made before anything is written: one that cannot be
    // had leaves the output as it was.
    STATUS status = BuildLinkExport(link, popup, popupLength, hint, hintLength, anchor, anchorLength,
                                    anchorLength != 0, &work.buffer);
    if (status) return status;
    WORD kind = ChunkEventDataKind(chunk);
    if (kind == LINK_EVENT_DOCLINK_WITH_TEXT || wrap) {
        // The export record waits in the first block until the hotspot has been opened, so the
        // records before it need a second one.
        LinkWork data(context->session);
        if (!data.Ok()) return STATUS_OUT_OF_MEMORY;
        status = BuildDocLinkData(link, popup, popupLength, hint, hintLength, anchor, anchorLength, &data.buffer);
        if (status) return status;
        status = GenerateCDBegin(SIG_CD_V4HOTSPOTBEGIN, LINK_BRACKET_VERSION, &sink);
        if (!status) status = SendLinkHead(context);
        if (!status) status = Send(data.buffer.data, SIG_CD_LINKDATA, data.buffer.length, context);
        if (!status)
            status = SendHotspotBegin(data, SIG_CD_V4HOTSPOTBEGIN, SIG_CD_HOTSPOTBEGIN, HOTSPOT_TYPE_LINK,
                                      HOTSPOT_FLAG_LINK, popup, popupLength, 0, context);
        if (status) return status;
    }
    // The export record has a bracket of its own. It stands inside the hotspot when one was opened
    // above, and alone for a plain document link.
    status = GenerateCDBegin(SIG_LINKEXPORT2, LINK_BRACKET_VERSION, &sink);
    if (!status) status = Send(work.buffer.data, SIG_LINKEXPORT2, work.buffer.length, context);
    if (!status) status = GenerateCDEnd(SIG_LINKEXPORT2, LINK_BRACKET_VERSION, &sink);
    if (status) return status;

    // With wrap the caller supplies the content, and a plain document link shows no text, so
    // neither gets any here.
    if (kind == LINK_EVENT_DOCLINK_WITH_TEXT && !wrap) {
        const import_hooks* hooks = ImportHooksOf(sink);
        void* element = hooks ? hooks->current_link_element(sink.import_context) : nullptr;
        if (element) return hooks->import_text(context, sink.import_context, element);
        TarvoRTItem* item = sink.item;
        const char* fontText =
            item && item->HyperlinkFont && *item->HyperlinkFont ? item->HyperlinkFont : DEFAULT_LINK_FONT;
        CDTEXT font = LinkTextFont(context, fontText, nullptr);
        // A null link text gives length 0, and a textLength of 0 means up to the NUL.
        size_t length = !linkText ? 0 : textLength ? textLength : strlen(linkText);
        status = GenerateCDText(reinterpret_cast<const BYTE*>(linkText), static_cast<LONG>(length), &font, &sink);
    }
    return status;
}

STATUS GenerateLinkFromEventData(const char* linkText, WORD textLength, chunk_process_state* context,
                                 DWORD notRead) {
    STATUS status = GenerateLinkBeginFromEventData(linkText, textLength, context, notRead, 0);
    if (status) return status;
    // The kind is asked for after the begin, which may have changed it to a URL. A plain document
    // link opened no hotspot, so there is nothing to close.
    if (ChunkEventDataKind(context->chunk) == LINK_EVENT_DOCLINK) return NOERROR;
    return GenerateLinkEnd(context, SIG_V4HOTSPOTEND);
}

STATUS GeneratePopupBeginFromReference(const char* visibleText, const char* popupText, const char* properties,
                                       chunk_process_state* context, DWORD noText) {
    if (!context) return STATUS_BAD_ARGUMENT;
    if (!visibleText) visibleText = "";
    if (!popupText) popupText = "";
    ShowProgress(context, "Adding popup text to %.*s...", visibleText);
    char value[PROPERTY_BUFFER_SIZE];
    WORD type = HOTSPOT_TYPE_POPUP;
    if (properties && ExtractProperty(properties, "Hotspot=", value) && strcasecmp(value, "Mouseover") == 0)
        type = HOTSPOT_TYPE_MOUSEOVER;
    DWORD flags = HOTSPOT_FLAG_POPUP;
    if (properties && ExtractProperty(properties, "Style=", value)) {
        // The style adds to the popup flag: Highlight gives 0x4 | 0x100008 = 0x10000C and None
        // gives 0x4 | 0x8 = 0xC. Other styles leave 0x4.
        if (strcasecmp(value, "Highlight") == 0) flags |= HOTSPOT_FLAG_HIGHLIGHT;
        else if (strcasecmp(value, "None") == 0) flags |= HOTSPOT_FLAG_NO_STYLE;
    }
    LinkWork work(context->session);
    if (!work.Ok()) return STATUS_OUT_OF_MEMORY;
    STATUS status = GenerateCDBegin(SIG_CD_V4HOTSPOTBEGIN, LINK_BRACKET_VERSION, &context->sink);
    if (!status)
        status = SendHotspotBegin(work, SIG_CD_HOTSPOTBEGIN, SIG_CD_HOTSPOTBEGIN, type, flags, popupText,
                                  strlen(popupText), 0, context);
    // With noText the hotspot is left open and empty for the caller's own content.
    if (status || noText) return status;
    TarvoRTItem* item = context->sink.item;
    const char* fontText = item && item->PopUpFont && *item->PopUpFont ? item->PopUpFont : DEFAULT_POPUP_FONT;
    CDTEXT font = LinkTextFont(context, fontText, nullptr);
    return GenerateCDText(reinterpret_cast<const BYTE*>(visibleText), static_cast<LONG>(strlen(visibleText)), &font,
                          &context->sink);
}

STATUS GeneratePopupFromReference(const char* visibleText, const char* popupText, const char* properties,
                                  chunk_process_state* context) {
    // The visible text is written by the begin function, so the end can follow directly.
    STATUS status = GeneratePopupBeginFromReference(visibleText, popupText, properties, context, 0);
    if (status) return status;
    return GenerateLinkEnd(context, SIG_V4HOTSPOTEND);
}

}  // extern "C"

namespace {

// The note link of a note of the item's database: its replica id, the
// session's current view and the note's UNID.
STATUS NoteLinkOf(chunk_process_state* context, NOTEID noteId, NOTELINK* link) {
    TarvoRTItem* item = context->sink.item;
    if (!item) return STATUS_BAD_ARGUMENT;
    ORIGINATORID oid = {};
    STATUS status = NSFDbGetNoteInfo(item->db_handle, noteId, &oid, nullptr, nullptr);
    if (status) return status;
    // The link is filled in after both lookups have succeeded; on a failure the caller's value is
    // not touched.
    DBREPLICAINFO replica = {};
    status = NSFDbReplicaInfoGet(item->db_handle, &replica);
    if (status) return status;
    *link = NOTELINK{};
    memcpy(&link->File, &replica.ID, sizeof link->File);
    if (context->session && context->session->internal) {
        // The view is the one the last event data document link left in the session, or zero when
        // there was none.
        link->ViewFile = context->session->internal->note_link.ViewFile;
        link->ViewNote = context->session->internal->note_link.ViewNote;
    }
    // The File and Note parts of the originator id together make the note's UNID; its other parts
    // are not needed.
    memcpy(&link->NoteFile, &oid.File, sizeof link->NoteFile);
    memcpy(&link->NoteNote, &oid.Note, sizeof link->NoteNote);
    return NOERROR;
}

// The hyperlink's ID/NAME record from ID=, Class=, Style=, Title=, Other=
// and Name=, with the WikiLink and title substitutions.
STATUS BuildHyperlinkIdName(const char* properties, const char* linkText, const char* comment,
                            const char* secondText, record_buffer* b) {
    // The order of the keys is the order of the field indexes, of the texts in the record and of
    // the lengths copied into its head. A change to one must be made to the others.
    static const char* const kKeys[IDNAME_FIELD_COUNT] = {"ID=", "Class=", "Style=", "Title=", "Other=", "Name="};
    char value[PROPERTY_BUFFER_SIZE];
    STATUS status = RecordBufferStart(b, SIG_CD_IDNAME, RECORD_HEADER_WORD, sizeof(CDIDNAME));
    if (status) return status;
    WORD lengths[IDNAME_FIELD_COUNT] = {};
    for (int field = 0; field < IDNAME_FIELD_COUNT; ++field) {
        // Cleared for each key so that a missing one cannot carry on the value of the key before
        // it.
        value[0] = '\0';
        ExtractProperty(properties, kKeys[field], value);
        DWORD before = b->length;
        // The placeholders work when they are the whole value. With the second text "Red", the
        // class "WikiLink$3" becomes "WikiLinkRed"; the title "$1" becomes the link text and "$2"
        // the comment.
        if (field == IDNAME_FIELD_CLASS && strcmp(value, "WikiLink$3") == 0) {
            RecordBufferAppend(b, "WikiLink", 8);
            if (secondText) RecordBufferAppend(b, secondText, static_cast<DWORD>(strlen(secondText)));
        } else if (field == IDNAME_FIELD_TITLE && strcmp(value, "$1") == 0) {
            RecordBufferAppend(b, linkText, static_cast<DWORD>(strlen(linkText)));
        } else if (field == IDNAME_FIELD_TITLE && strcmp(value, "$2") == 0) {
            RecordBufferAppend(b, comment, static_cast<DWORD>(strlen(comment)));
        } else {
            RecordBufferAppend(b, value, static_cast<DWORD>(strlen(value)));
        }
        // The length is worked out from the buffer's growth, so it means nothing after a failed
        // append.
        if (b->status) return b->status;
        if (b->length - before > 0xFFFF) return STATUS_BAD_ARGUMENT;
        lengths[field] = static_cast<WORD>(b->length - before);
    }
    // The six lengths lie side by side from IDLength on and are copied in one piece.
    memcpy(b->data + offsetof(CDIDNAME, IDLength), lengths, sizeof lengths);
    return RecordBufferFinish(b);
}

// A null font text asks for no changes, so the text takes the item's template font, or the default
// one without an item.
STATUS SendHyperlinkText(chunk_process_state* context, const char* linkText) {
    CDTEXT font = LinkTextFont(context, nullptr, nullptr);
    return GenerateCDText(reinterpret_cast<const BYTE*>(linkText), static_cast<LONG>(strlen(linkText)), &font,
                          &context->sink);
}

}  // namespace

extern "C" {

STATUS GenerateHyperlinksFromNoteID(const char* linkText, const char* commentText, NOTEID noteId,
                                    const char* properties, chunk_process_state* context) {
    if (!context || !linkText) return STATUS_BAD_ARGUMENT;
    NOTELINK link;
    STATUS status = NoteLinkOf(context, noteId, &link);
    if (status) return status;
    const char* shown = commentText && *commentText ? commentText : linkText;
    const char* comment = commentText ? commentText : "";
    bool withProperties = properties && *properties;
    char anchor[PROPERTY_BUFFER_SIZE] = "";
    if (withProperties) ExtractProperty(properties, "Anchor=", anchor);
    size_t anchorLength = strlen(anchor);

    // Each record has a block of its own because they are built before the first one is written. A
    // failure up to that point leaves the output as it was.
    LinkWork exportWork(context->session), dataWork(context->session), idWork(context->session);
    if (!exportWork.Ok() || !dataWork.Ok() || !idWork.Ok()) return STATUS_OUT_OF_MEMORY;
    status = BuildHyperlinkExport(link, shown, anchor, &exportWork.buffer);
    if (!status && withProperties)
        status = BuildDocLinkData(link, shown, strlen(shown), "", 0, anchor, anchorLength, &dataWork.buffer);
    if (!status && withProperties)
        status = BuildHyperlinkIdName(properties, linkText, comment, context->text2, &idWork.buffer);
    if (status) return status;

    if (!GlobalSuppressMessages) ShowProgress(context, "Adding hypertext link to %.*s...", linkText);
    // The bracket, head and link data are written with properties, and the END further down must
    // be tied to the same condition.
    if (withProperties) {
        status = GenerateCDBegin(SIG_CD_V4HOTSPOTBEGIN, LINK_BRACKET_VERSION, &context->sink);
        if (!status) status = SendLinkHead(context);
        if (!status) status = Send(dataWork.buffer.data, SIG_CD_LINKDATA, dataWork.buffer.length, context);
        if (status) return status;
    }
    // The link data has been sent by now, so its block can be used again. The hotspot carries the
    // link text, while the export record carries the comment when there is one.
    status = SendHotspotBegin(dataWork, SIG_CD_V4HOTSPOTBEGIN, SIG_CD_V4HOTSPOTBEGIN, HOTSPOT_TYPE_LINK,
                              HOTSPOT_FLAG_LINK, linkText, strlen(linkText), 0, context);
    if (!status) status = Send(exportWork.buffer.data, SIG_LINKEXPORT2, exportWork.buffer.length, context);
    if (!status) status = SendHyperlinkText(context, linkText);
    if (!status && withProperties) status = Send(idWork.buffer.data, SIG_CD_IDNAME, idWork.buffer.length, context);
    if (status) return status;
    // GenerateLinkEnd is not used here because it would write an END even when no BEGIN came
    // before.
    BYTE end[2] = {static_cast<BYTE>(SIG_V4HOTSPOTEND), 2};
    status = Send(end, SIG_V4HOTSPOTEND, sizeof end, context);
    if (!status && withProperties) status = GenerateCDEnd(SIG_V4HOTSPOTEND, LINK_BRACKET_VERSION, &context->sink);
    return status;
}

STATUS GenerateHyperlinksFromReference(const char* view, const char* linkText, const char* commentText,
                                       chunk_process_state* context) {
    if (!context || !linkText || !view || !context->sink.item) return STATUS_BAD_ARGUMENT;
    DHANDLE table = NULLHANDLE;
    STATUS status = ViewSelection(context->session, context->sink.item->db_handle, view, nullptr, &table, 0);
    if (status) return status;
    const char* shown = commentText && *commentText ? commentText : linkText;
    LinkWork work(context->session);
    if (!work.Ok()) {
        // The id table belongs to this function once ViewSelection has succeeded, so each way out
        // from here on frees it.
        OSMemFree(table);
        return STATUS_OUT_OF_MEMORY;
    }
    NOTEID id = 0;
    // TRUE starts the scan and FALSE goes on from the last id. The loop ends with the table or at
    // the first record that fails.
    for (BOOL first = TRUE; !status && IDScan(table, first, &id); first = FALSE) {
        NOTELINK link;
        // A note whose link cannot be made is passed over without ending the run, and its failure
        // is not reported.
        if (NoteLinkOf(context, id, &link) != NOERROR) continue;
        if (!GlobalSuppressMessages) ShowProgress(context, "Adding hypertext link to %.*s...", linkText);
        status = SendHotspotBegin(work, SIG_CD_V4HOTSPOTBEGIN, SIG_CD_HOTSPOTBEGIN, HOTSPOT_TYPE_LINK,
                                  HOTSPOT_FLAG_LINK, linkText, strlen(linkText), 0, context);
        if (!status) {
            // The hotspot begin has already been sent, so the block is free for the export record.
            status = BuildHyperlinkExport(link, shown, nullptr, &work.buffer);
            if (!status) status = Send(work.buffer.data, SIG_LINKEXPORT2, work.buffer.length, context);
        }
        if (!status) status = SendHyperlinkText(context, linkText);
        if (!status) {
            // No BEGIN was written for these hotspots, so the end record stands without an END.
            BYTE end[2] = {static_cast<BYTE>(SIG_V4HOTSPOTEND), 2};
            status = Send(end, SIG_HOTSPOTEND, sizeof end, context);
        }
    }
    OSMemFree(table);
    return status;
}

}  // extern "C"
