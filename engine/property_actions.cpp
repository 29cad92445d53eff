// The per-record property actions of the chunk.
#include "engine/property_actions.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/item.h"
#include "core/little_endian.h"
#include "core/pool.h"
#include "core/record_codec.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "engine/graphic_storage.h"
#include "engine/image_dimensions.h"
#include "engine/target_parameters.h"
#include "engine/text_stream.h"
#include "generation/emit_brackets.h"
#include "generation/emit_colour.h"
#include "generation/emit_text.h"
#include "generation/font_override.h"
#include "generation/link_builders.h"
#include "generation/paragraph_definitions.h"
#include "generation/process_state.h"
#include "generation/record_sink.h"
#include "core/attachment_names.h"
#include "platform/database.h"
#include "platform/timedate.h"
#include "core/content_id.h"

namespace record_fields {

// Both hotspot openers count as one here. The readers below rely on the same layout for either:
// type word at byte 4, flags at 8, data size at 12, data from 16.
bool IsHotspotBegin(WORD signature) { return signature == SIG_CD_HOTSPOTBEGIN || signature == SIG_CD_V4HOTSPOTBEGIN; }

// These signatures are read alike by the code below: flags at byte 4, kind word at 8, class word
// at 10. Adding a signature here makes ImageResourceAfter, GraphicOffsetOrName and
// GetGraphicStorage read it that way too.
bool IsLinkData(WORD signature) {
    return signature == SIG_CD_LINKDATA || signature == 0xFF71 || signature == 0xFF78 || signature == 0xFF5A;
}

// Gives the call its one scratch record. The previous temporary is released first, so a pointer
// into it must not be read after this call; callers copy from a record that lies elsewhere. On
// failure status is set and temporary is left as it was for a bad length, or null when memory ran
// out.
BYTE* NewRecord(chunk_process_state* context, DWORD length, tarvo_allocation*& temporary, WORD& status) {
    // A length past the longest record would wrap its 16-bit length word.
    if (length > codec::kMaxRecordLength) {
        status = STATUS_BAD_ARGUMENT;
        return nullptr;
    }
    if (temporary) {
        TarvoDeallocate(context->session, temporary);
        temporary = nullptr;
    }
    // The size is rounded up to an even count: 15 becomes 16. A length of 0 still gets 2 bytes, so
    // a successful call returns a real buffer.
    const DWORD size = (length + 1) & ~1u;
    temporary = TarvoAllocate(context->session, __LINE__, DOVRA_SOURCE_FILE, size ? size : 2, 1);
    BYTE* data = temporary ? static_cast<BYTE*>(temporary->data) : nullptr;
    if (!data) {
        // An allocation without data is given back and the caller's pointer cleared, so nobody
        // later frees or uses a dead handle.
        if (temporary) TarvoDeallocate(context->session, temporary);
        temporary = nullptr;
        status = STATUS_OUT_OF_MEMORY;
        return nullptr;
    }
    // Builders depend on the zeroes: the pad byte of an odd record, the NUL after a section title
    // and the head bytes BuildFrame does not write are never set by hand.
    std::memset(data, 0, size ? size : 2);
    return data;
}

// Copies at most size - 1 bytes and ends them with a NUL, so 10 bytes into a place of 8 keep the
// first 7. NULs inside the text are copied as they are, so a reader of C strings sees the text
// only up to the first one.
void CopyText(char* place, DWORD size, const BYTE* text, DWORD length) {
    if (!place || size == 0) return;
    // The zero size was turned away above, so size - 1 cannot wrap.
    if (length > size - 1) length = size - 1;
    if (length) std::memcpy(place, text, length);
    place[length] = '\0';
}

}  // namespace record_fields

namespace {

using namespace record_fields;

enum : WORD {
    SIG_SECTION_TITLE = 0xFFAC,
    SIG_BUTTON = 0xFFAB,
    SIG_OLE_OBJECT = 0xFFA7,
    SIG_TARGET_FRAME = 0xFFF2,
    SIG_STYLE_NAME = 0xA6,
    SIG_PASSTHRU_BEGIN = 0xFFCC,
    SIG_PASSTHRU_END = 0xFFCD,
    SIG_HOTSPOT_END = 0x00AA,
    SIG_V4HOTSPOT_END = 0x00AE,
    SIG_DATA_FF65 = 0xFF65,
    SIG_DATA_FF66 = 0xFF66,
    SIG_DATA_FFDC = 0xFFDC,
    SIG_DATA_FFF9 = 0xFFF9,
};

// The head and fixed constants are the byte counts in front of a record's variable text. Each
// reader checks the record against them before subtracting, since the lengths are unsigned and
// would wrap.
constexpr DWORD kHotspotHead = 16;
constexpr DWORD kTitleHead = 14;
constexpr DWORD kButtonHead = 16;
constexpr DWORD kAnchorHead = 12;
constexpr DWORD kFrameHead = 12;
constexpr DWORD kStorageLinkFixed = 24;
constexpr DWORD kDataRecordHead = 18;
// A row label record has a constant size whatever its text: 4 head bytes, 128 bytes for the label
// and its NUL, and 8 more.
constexpr DWORD kRowLabelLength = 140;
constexpr DWORD kRowLabelTextMax = 127;
constexpr DWORD kPabDefinitionSize = sizeof(_CDPABDEFEXT);
// One byte is kept back for the NUL that ReturnBytes writes.
constexpr DWORD kReturnTextMax = SESSION_RETURN_TEXT_SIZE - 1;
// Below 65536, so the joined length still fits the 16-bit return_text_length.
constexpr DWORD kJoinedTextMax = 65340;
constexpr double kTwipsPerInch = 1440.0;
// A cell's width word is a share of this unit: 14400 is half of DefaultTableWidth, 28800 the whole
// of it.
constexpr double kCellWidthUnit = 28800.0;
enum : WORD { HOTSPOT_POPUP = 1, HOTSPOT_ACTION = 3, HOTSPOT_FILE = 4, HOTSPOT_POPUP_OTHER = 22 };
// Sits in the flags at byte 8. It turns a hotspot of a popup type into one whose data is handled
// by ActionFormula, so IsPopupHotspot and IsFormulaHotspot cannot both accept a record.
constexpr DWORD kHotspotFormulaFlag = 0x10;
// The bit says that there is no border, so both the answer and the setter invert it.
constexpr DWORD kHotspotNoBorder = 0x8;
// Lowest bit of byte 27 of a graphic record: set, the size words are pixels; clear, they are
// twips.
constexpr BYTE kPixelBit = 0x01;
constexpr WORD kResourceClassImage = 0x13;
enum : WORD { LINK_KIND_RESOURCE = 3 };

bool IsCell(WORD s) { return s == SIG_CD_TABLECELL || s == SIG_CD_NESTEDTABLECELL; }
bool IsTableBegin(WORD s) { return s == SIG_CD_TABLEBEGIN || s == SIG_CD_NESTEDTABLEBEGIN; }
bool IsTableEnd(WORD s) { return s == SIG_CD_TABLEEND || s == SIG_CD_NESTEDTABLEEND; }

// The worker's view of one call.
struct call_state {
    chunk_process_state* context;
    WORD signature;
    // The references are the caller's own variables, so assigning to them is how a case hands back
    // its result. A case that replaces the record points this at the temporary; one that drops the
    // record, or has already written it through the sink, sets length to 0.
    const BYTE*& record;
    DWORD& length;
    tarvo_allocation*& temporary;
    bool& leave;
    WORD& status;
};

// Sets the leave flag along with the status. Code that assigns c.status directly has to set leave
// itself, as SetCellColor and SetRowLabel do.
void Fail(call_state& c, WORD status) {
    c.status = status;
    c.leave = true;
}

LSXLsiSession* Session(call_state& c) { return c.context->session; }
// The chunk's item comes first, then the one the sink writes to. Both may be null, so callers test
// the result.
TarvoRTItem* Item(call_state& c) { return c.context->chunk_item ? c.context->chunk_item : c.context->sink.item; }

// Prefers the note the item belongs to and falls back on the context's. The result can still be a
// null handle, which is why callers test it before asking the note for information.
NOTEHANDLE NoteOf(call_state& c) {
    TarvoRTItem* item = Item(c);
    return item && item->note_handle ? item->note_handle : c.context->note_handle;
}

// The text goes through a "%s" format, so percent signs in it stay plain characters, and a text
// too long for the place is cut and still NUL-ended.
void Answer(char* place, size_t size, const char* text) { std::snprintf(place, size, "%s", text); }
void AnswerScratch1(call_state& c, const char* text) { Answer(Session(c)->main_scratch, SESSION_TEXT_SIZE, text); }
void AnswerScratch3(call_state& c, const char* text) { Answer(Session(c)->property_text, SESSION_TEXT_SIZE, text); }

// For data that may hold NUL bytes: the length is stored beside the bytes, so a caller need not
// rely on the terminator. Data longer than the buffer is cut without an error.
void ReturnBytes(call_state& c, const BYTE* data, DWORD n) {
    if (n > kReturnTextMax) n = kReturnTextMax;
    LSXLsiSession* s = Session(c);
    if (n) std::memcpy(s->return_text, data, n);
    s->return_text[n] = '\0';
    s->return_text_length = static_cast<WORD>(n);
}

// A copy of the record to change in place, or null (the call failed).
BYTE* Writable(call_state& c) {
    // The length stays the same and only the storage changes. The record must not already lie in
    // c.temporary, because NewRecord releases that before the copy below. If no memory is left,
    // c.record still points at the old bytes.
    BYTE* out = NewRecord(c.context, c.length, c.temporary, c.status);
    if (!out) {
        c.leave = true;
        return nullptr;
    }
    std::memcpy(out, c.record, c.length);
    c.record = out;
    MarkModified(c.context);
    return out;
}

// A rebuilt record: head bytes of the old one, then n bytes of text.
BYTE* Rebuild(call_state& c, DWORD head, DWORD total) {
    // The old record must hold at least head bytes, which callers check first. The length word at
    // byte 2 is copied with the head and is stale until the caller writes the new one.
    BYTE* out = NewRecord(c.context, total, c.temporary, c.status);
    if (!out) {
        c.leave = true;
        return nullptr;
    }
    std::memcpy(out, c.record, head);
    c.record = out;
    // The walk sees the even length: a head of 12 with 3 text bytes makes a total of 15 and a
    // length of 16, the last byte being a zero pad.
    c.length = (total + 1) & ~1u;
    MarkModified(c.context);
    return out;
}

// The hotspot's data, bounded by the record.
bool HotspotData(call_state& c, const BYTE** data, DWORD* n) {
    if (c.length < kHotspotHead) return false;
    // The size stored in the record is not relied on alone: in a record of 40 bytes that claims 60
    // bytes of data, only 40 - 16 = 24 are given out.
    DWORD size = WordOrZero(c.record, c.length, 12);
    if (size > c.length - kHotspotHead) size = c.length - kHotspotHead;
    *data = c.record + kHotspotHead;
    *n = size;
    return true;
}

// Asks for a popup type without the formula flag and for at least one byte after the head.
// GetPopup can therefore ignore the result of HotspotData, and SetHotspotData can copy a full
// head.
bool IsPopupHotspot(call_state& c) {
    const WORD type = WordOrZero(c.record, c.length, 4);
    return IsHotspotBegin(c.signature) && (type == HOTSPOT_POPUP || type == HOTSPOT_POPUP_OTHER) &&
           !(DwordOrZero(c.record, c.length, 8) & kHotspotFormulaFlag) && c.length > kHotspotHead;
}

// Either the action type or the flag is enough. Unlike the popup test, a bare head passes, so data
// can be set on a hotspot that has none yet.
bool IsFormulaHotspot(call_state& c) {
    return IsHotspotBegin(c.signature) && c.length >= kHotspotHead &&
           (WordOrZero(c.record, c.length, 4) == HOTSPOT_ACTION ||
            (DwordOrZero(c.record, c.length, 8) & kHotspotFormulaFlag));
}

// The first popup answers for the chunk. NULs at the end of the data are cut off before the
// answer, so its length counts the text alone; a popup of nothing but NULs gives an empty answer
// and still ends the search.
void GetPopup(call_state& c) {
    if (c.context->first_match || !IsPopupHotspot(c)) return;
    const BYTE* data = nullptr;
    DWORD n = 0;
    HotspotData(c, &data, &n);
    while (n && data[n - 1] == 0) --n;
    ReturnBytes(c, data, n);
    c.context->first_match = 1;
}

// The hotspot's data replaced by p2 bytes of text1.
void SetHotspotData(call_state& c) {
    // Without text1 the count is 0 whatever p2 says, which empties the hotspot.
    const DWORD n = c.context->text1 ? c.context->p2 : 0;
    const DWORD total = kHotspotHead + n;
    BYTE* out = Rebuild(c, kHotspotHead, total);
    if (!out) return;
    if (n) std::memcpy(out + kHotspotHead, c.context->text1, n);
    // The data size is the true count while the record length below includes the pad. With n = 5
    // the total is 21, so byte 12 gets 5 and byte 2 gets 22.
    PutWord(out, 12, static_cast<WORD>(n));
    PutWord(out, 2, static_cast<WORD>(c.length));
}

// There is no length field for the title, so everything after the head is taken; a stored NUL ends
// it for whoever reads the scratch text.
void GetSectionTitle(call_state& c) {
    if (c.context->first_match || c.signature != SIG_SECTION_TITLE || c.length < kTitleHead) return;
    CopyText(Session(c)->main_scratch, SESSION_TEXT_SIZE, c.record + kTitleHead, c.length - kTitleHead);
    c.context->first_match = 1;
}

// Does not look at first_match, so each section title met in the walk is changed, not just the
// first.
void SetSectionTitle(call_state& c) {
    if (c.signature != SIG_SECTION_TITLE || c.length < kTitleHead) return;
    const DWORD n = c.context->text1 ? c.context->p2 : 0;
    // The extra byte is the title's NUL, already zero in the new buffer. Four characters give 14 +
    // 4 + 1 = 19, rounded to a length of 20.
    BYTE* out = Rebuild(c, kTitleHead, kTitleHead + n + 1);
    if (!out) return;
    PutWord(out, 2, static_cast<WORD>(c.length));
    if (n) std::memcpy(out + kTitleHead, c.context->text1, n);
}

// Works in two ways. With p2 at 0 the first non-empty text record is the answer. Otherwise each
// call appends its text to the session's return text, with text1 as separator, and first_match
// stays 0 so that the walk goes on.
void GetText(call_state& c) {
    // A record that is just its head holds no text. Skipping it also keeps the join from putting
    // out two separators in a row.
    if (c.context->first_match || c.signature != SIG_CD_TEXT || c.length <= sizeof(CDTEXT)) return;
    const BYTE* text = c.record + sizeof(CDTEXT);
    DWORD n = c.length - sizeof(CDTEXT);
    LSXLsiSession* s = Session(c);
    if (c.context->p2 == 0) {
        ReturnBytes(c, text, n);
        c.context->first_match = 1;
        return;
    }
    // The joined length is carried from record to record in the session, so it has to be 0 when
    // the walk starts. "ab" and "cd" with ", " between them go from 2 to 4 to 6.
    DWORD used = s->return_text_length;
    if (used > kJoinedTextMax) used = kJoinedTextMax;
    const char* separator = c.context->text1;
    if (used && separator) {
        const DWORD k = static_cast<DWORD>(std::strlen(separator));
        // A separator that would not fit whole is left out and ends the join, so the answer never
        // stops in the middle of one.
        if (used + k > kJoinedTextMax) {
            c.context->first_match = 1;
            return;
        }
        std::memcpy(s->return_text + used, separator, k);
        used += k;
    }
    // The last text is cut to the room left; setting first_match makes the following records
    // return at the top.
    if (used + n > kJoinedTextMax) {
        n = kJoinedTextMax - used;
        c.context->first_match = 1;
    }
    std::memcpy(s->return_text + used, text, n);
    used += n;
    s->return_text[used] = '\0';
    s->return_text_length = static_cast<WORD>(used);
}

// The first text record is replaced by newly generated records and the later non-empty ones are
// dropped, so the whole chunk ends up with the one new text. The new records go straight to the
// sink, which is why the old record's length becomes 0.
void SetText(call_state& c) {
    if (c.signature != SIG_CD_TEXT) return;
    chunk_process_state* context = c.context;
    if (context->first_match) {
        // Text records that are a bare head stay in place even after the new text has been
        // written.
        if (c.length > sizeof(CDTEXT)) c.length = 0;
        return;
    }
    TarvoRTItem* item = Item(c);
    CDTEXT header{};
    // The font starts from the item's text template, not from the record being replaced; without
    // an item it starts from zeroes. The override is then applied on top.
    if (item && item->internal) header = item->internal->cdtext_template;
    // The colour and highlight the override gives; either opens a text
    // envelope, which its colour record and END always close.
    DWORD rgb = 0;
    WORD highlight = 0;
    ApplyFontOverride(&header.FontID, &rgb, &highlight, &context->parsed_font[0], context->parsed_font_flags[0]);
    const bool envelope = rgb != 0 || highlight != 0;
    record_sink_state* sink = &context->sink;
    STATUS status = NOERROR;
    // A bare-head record met before the new text has an empty text generated in its place first.
    // From here on each step runs only while status is NOERROR, so the first failure is the one
    // reported.
    if (c.length == sizeof(CDTEXT)) status = GenerateCDText(reinterpret_cast<const BYTE*>(""), 0, &header, sink);
    // A paragraph a builder left pending opens before the new text.
    if (status == NOERROR && sink->pending_paragraph_flag) {
        status = CopyCDUpdated(&context->current_paragraph, SIG_CD_PARAGRAPH, sizeof(CDPARAGRAPH), sink);
        if (status == NOERROR)
            status = CopyCDUpdated(&context->default_pabref, SIG_CD_PABREFERENCE, sizeof(CDPABREFERENCE), sink);
        // Cleared only after both paragraph records went out, so the flag still stands if either
        // copy failed.
        if (status == NOERROR) sink->pending_paragraph_flag = 0;
    }
    if (status == NOERROR && envelope) status = GenerateCDBegin(SIG_CD_TEXT, 0, sink);
    const char* text = context->text1 ? context->text1 : "";
    // p2 counts only when there is a text1; a null text is written as an empty one.
    if (status == NOERROR)
        status = GenerateCDText(reinterpret_cast<const BYTE*>(text), context->text1 ? context->p2 : 0, &header, sink);
    if (status == NOERROR && envelope)
        status = GenerateCDColorValue(static_cast<BYTE>(SIG_CD_TEXTCOLOR), rgb, highlight, sink);
    if (status == NOERROR && envelope) status = GenerateCDEnd(SIG_CD_TEXT, 0, sink);
    MarkModified(context);
    context->first_match = 1;
    // Set even after a failure, since part of the replacement may already be in the sink and the
    // old record must not follow it.
    c.length = 0;
    if (status != NOERROR) Fail(c, static_cast<WORD>(status));
}

// The first or second NUL-ended name of a file hotspot's data.
bool FileHotspotName(call_state& c, bool second, const BYTE** name, DWORD* n) {
    // The data holds two names one after the other. For "a.txt", NUL, "b.txt", NUL, the first name
    // is 5 bytes at 0 and the second 5 bytes at 6. The result points into the record, is not
    // NUL-ended and lives only as long as the record does.
    if (!IsHotspotBegin(c.signature) || WordOrZero(c.record, c.length, 4) != HOTSPOT_FILE) return false;
    const BYTE* data = nullptr;
    DWORD size = 0;
    if (!HotspotData(c, &data, &size) || size == 0) return false;
    const BYTE* end = data + size;
    const BYTE* nul = static_cast<const BYTE*>(std::memchr(data, 0, size));
    if (second) {
        // Without a NUL after the first name there is no second one. If the NUL is the last byte,
        // the second name exists but is empty.
        if (!nul) return false;
        data = nul + 1;
        nul = static_cast<const BYTE*>(std::memchr(data, 0, static_cast<size_t>(end - data)));
    }
    *name = data;
    *n = static_cast<DWORD>((nul ? nul : end) - data);
    return true;
}

// The source depends on p1 and the record: an OLE object when p1 asks for its name, otherwise a
// storage link or a file hotspot. In each case the stored name length is cut to what the record
// really holds.
void GetFileName(call_state& c) {
    if (c.context->first_match) return;
    char* place = Session(c)->main_scratch;
    const WORD p1 = c.context->p1;
    const BYTE* name = nullptr;
    DWORD n = 0;
    if (p1 == PROPERTY_OLE_FILE_NAME) {
        if (c.signature != SIG_OLE_OBJECT || c.length < 20) return;
        n = WordOrZero(c.record, c.length, 14);
        if (n > c.length - 20) n = c.length - 20;
        name = c.record + 20;
    } else if (c.signature == SIG_CD_STORAGELINK) {
        const WORD type = WordOrZero(c.record, c.length, 4);
        // Other storage link types are passed over without setting first_match, so a later record
        // can still answer.
        if ((type != 1 && type != 6) || c.length < kStorageLinkFixed) return;
        n = WordOrZero(c.record, c.length, 10);
        if (n > c.length - kStorageLinkFixed) n = c.length - kStorageLinkFixed;
        name = c.record + kStorageLinkFixed;
    } else if (!FileHotspotName(c, p1 == PROPERTY_ORIGINAL_FILE_NAME, &name, &n)) {
        return;
    }
    CopyText(place, SESSION_TEXT_SIZE, name, n);
    c.context->first_match = 1;
}

// ProcessTextStream does the reading. first_match is set before its status is tested, so a text
// run that fails ends the search as well.
void GetFontProperty(call_state& c) {
    if (c.context->first_match || !IsTextRunRecord(c.record, c.signature, c.length)) return;
    const WORD status = ProcessTextStream(c.record, c.signature, c.length, c.context);
    c.context->first_match = 1;
    if (status != NOERROR) Fail(c, status);
}

void GetParagraphStyle(call_state& c) {
    if (c.context->first_match) return;
    const BYTE* found = nullptr;
    DWORD foundLength = 0;
    if (c.signature == SIG_CD_PABDEFINITION) {
        found = c.record;
        foundLength = c.length;
    } else if (c.signature == SIG_CD_PABREFERENCE && c.length >= sizeof(CDPABREFERENCE)) {
        // The reference carries its id at byte 2, the definition at byte 4.
        const WORD id = WordOrZero(c.record, c.length, 2);
        // Goes backwards from the current record, so when an id was defined more than once the
        // nearest definition before the reference is used.
        for (const record_storage* node = c.context->current_record ? c.context->current_record->prev : nullptr; node;
             node = node->prev) {
            if (node->signature == SIG_CD_PABDEFINITION && WordOrZero(node->data, node->length, 4) == id) {
                found = node->data;
                foundLength = node->length;
                break;
            }
        }
        // first_match stays 0 here, so a later definition or a reference that can be resolved
        // still answers.
        if (!found) return;
    } else {
        return;
    }
    _CDPABDEFEXT definition;
    // A definition shorter than the structure leaves its missing fields at zero instead of stack
    // contents.
    std::memset(&definition, 0, sizeof definition);
    // At most the 92 bytes the copy holds, whatever the definition says.
    std::memcpy(&definition, found, foundLength < kPabDefinitionSize ? foundLength : kPabDefinitionSize);
    DumpParagraph(0, &definition, Session(c)->property_text, c.context->p2);
    c.context->first_match = 1;
}

void GetAnchorText(call_state& c) {
    if (c.context->first_match || c.signature != SIG_CD_ANCHOR || c.length < kAnchorHead) return;
    DWORD n = WordOrZero(c.record, c.length, 4);
    if (n > c.length - kAnchorHead) n = c.length - kAnchorHead;
    ReturnBytes(c, c.record + kAnchorHead, n);
    c.context->first_match = 1;
}

// Takes the length from the text itself, not from p2, and changes only the first anchor.
void SetAnchorText(call_state& c) {
    if (c.context->first_match || c.signature != SIG_CD_ANCHOR || c.length < kAnchorHead) return;
    const char* text = c.context->text1 ? c.context->text1 : "";
    const DWORD n = static_cast<DWORD>(std::strlen(text));
    BYTE* out = Rebuild(c, kAnchorHead, kAnchorHead + n);
    if (!out) return;
    std::memcpy(out + kAnchorHead, text, n);
    PutWord(out, 4, static_cast<WORD>(n));
    // The length word leaves the pad out: 3 characters give 15 here while c.length is 16.
    // SetHotspotData stores the padded length instead.
    PutWord(out, 2, static_cast<WORD>(kAnchorHead + n));
    c.context->first_match = 1;
}

// Reading answers from the first hotspot; setting does not test first_match and so reaches each
// hotspot of the walk.
void HotspotBorder(call_state& c, bool set) {
    if (!IsHotspotBegin(c.signature) || c.length < 12) return;
    if (!set) {
        if (c.context->first_match) return;
        AnswerScratch1(c, (DwordOrZero(c.record, c.length, 8) & kHotspotNoBorder) ? "FALSE" : "TRUE");
        c.context->first_match = 1;
        return;
    }
    BYTE* out = Writable(c);
    if (!out) return;
    DWORD flags = DwordOrZero(out, c.length, 8);
    // p2 other than 0 asks for a border, which means clearing the bit. The other flags keep their
    // values.
    flags = c.context->p2 ? flags & ~kHotspotNoBorder : flags | kHotspotNoBorder;
    PutDword(out, 8, flags);
}

// Works on the first matching hotspot only, for reading and for setting. The data is returned as
// bytes with a length, so NULs inside it do not shorten the answer.
void ActionFormula(call_state& c, bool set) {
    if (c.context->first_match || !IsFormulaHotspot(c)) return;
    if (set) {
        SetHotspotData(c);
    } else {
        const BYTE* data = nullptr;
        DWORD n = 0;
        HotspotData(c, &data, &n);
        ReturnBytes(c, data, n);
    }
    c.context->first_match = 1;
}

// A button record with nothing after its head counts as found and gives an empty answer.
void GetButtonText(call_state& c) {
    if (c.context->first_match || c.signature != SIG_BUTTON) return;
    ReturnBytes(c, c.record + kButtonHead, c.length > kButtonHead ? c.length - kButtonHead : 0);
    c.context->first_match = 1;
}

// Applies to each button of the walk. The length word is the unpadded one: 5 characters give 21,
// while c.length becomes 22.
void SetButtonText(call_state& c) {
    if (c.signature != SIG_BUTTON || c.length < kButtonHead) return;
    const DWORD n = c.context->text1 ? c.context->p2 : 0;
    BYTE* out = Rebuild(c, kButtonHead, kButtonHead + n);
    if (!out) return;
    PutWord(out, 2, static_cast<WORD>(kButtonHead + n));
    if (n) std::memcpy(out + kButtonHead, c.context->text1, n);
}

// The name of the first named style, from byte 10 up to its NUL within the
// record.
void GetStyleName(call_state& c) {
    if (c.context->first_match || c.signature != SIG_STYLE_NAME || c.length < CDSTYLENAME_NAME_OFFSET) return;
    const BYTE* name = c.record + CDSTYLENAME_NAME_OFFSET;
    const DWORD room = c.length - static_cast<DWORD>(CDSTYLENAME_NAME_OFFSET);
    const void* nul = std::memchr(name, 0, room);
    const DWORD n = nul ? static_cast<DWORD>(static_cast<const BYTE*>(nul) - name) : room;
    CopyText(Session(c)->main_scratch, SESSION_TEXT_SIZE, name, n);
    c.context->first_match = 1;
}

// Graphic sizes: height (29) or width (31).
void GraphicSize(call_state& c, bool height) {
    if (c.context->first_match) return;
    char* answer = Session(c)->property_text;
    char text[32] = "";
    bool answered = false;
    switch (c.signature) {
    case SIG_CD_GRAPHIC: {
        if (c.length < sizeof(CDGRAPHIC) - 4) return;
        // Word 24 says whether the graphic carries a size of its own (SetGraphicSize writes it).
        // Without one the height is left to an image or bitmap header later in the walk.
        if (height && WordOrZero(c.record, c.length, 24) == 0) return;
        const WORD value = WordOrZero(c.record, c.length, height ? 10 : 8);
        // The same number reads differently by unit: 2160 answers "2160" in pixels and "1.500" in
        // inches, from 2160 / 1440.
        if (c.record[27] & kPixelBit)
            std::snprintf(text, sizeof text, "%ld", static_cast<long>(value));
        else
            std::snprintf(text, sizeof text, "%5.3f", value / kTwipsPerInch);
        Answer(answer, SESSION_TEXT_SIZE, text);
        // A zero width is written as an answer but not as a match, so a header further on can
        // replace it; if none does, the zero stays.
        if (value) c.context->first_match = 1;
        return;
    }
    case SIG_CD_BITMAPHEADER: {
        const WORD value = WordOrZero(c.record, c.length, height ? 26 : 24);
        // A bitmap header too short for both words, or one without a height, is passed over. A
        // width of 0 is accepted.
        if (c.length < 28 || (height && value == 0)) return;
        std::snprintf(text, sizeof text, "%ld", static_cast<long>(value));
        answered = true;
        break;
    }
    case SIG_CD_IMAGEHEADER: {
        const WORD value = WordOrZero(c.record, c.length, height ? 12 : 10);
        if (value == 0) return;
        std::snprintf(text, sizeof text, "%ld", static_cast<long>(value));
        answered = true;
        break;
    }
    case SIG_CD_IMAGESEGMENT: {
        WORD w = 0, h = 0;
        // The size comes from the records around the segment, starting at the walk's current node.
        // If the call fills in nothing, the answer is "0" and the search still ends.
        GetDimensionsFromRecords(c.context->current_record, &w, &h);
        std::snprintf(text, sizeof text, "%ld", static_cast<long>(height ? h : w));
        answered = true;
        break;
    }
    default: return;
    }
    if (answered) {
        Answer(answer, SESSION_TEXT_SIZE, text);
        c.context->first_match = 1;
    }
}

// Changes one dimension of each graphic met; the other keeps its number but shares the unit byte
// written below, so its meaning can change with it.
void SetGraphicSize(call_state& c, bool height) {
    if (c.signature != SIG_CD_GRAPHIC || c.length < 28) return;
    BYTE* out = Writable(c);
    if (!out) return;
    const WORD value = c.context->p2;
    PutWord(out, height ? 10 : 8, value);
    // Marks the size as present, or as absent for 0. GraphicSize and GetGraphicUnit test this word
    // before they answer a height.
    PutWord(out, 24, value ? 1 : 0);
    out[26] = 2;
    // p2 is taken as pixels only when the chunk's working_word is set; otherwise it is twips, so
    // 1440 is read back as "1.000" inches.
    const bool pixels = value && c.context->chunk && c.context->chunk->working_word;
    // The whole byte is replaced, so its other bits become 0. ImageInPixels changes just the one
    // bit.
    out[27] = pixels ? kPixelBit : 0;
}

// Looks at outer table records only, while SetFitToWindow also changes nested ones.
void GetFitToWindow(call_state& c) {
    if (c.context->first_match || c.signature != SIG_CD_TABLEBEGIN) return;
    AnswerScratch1(c, (WordOrZero(c.record, c.length, 12) & 1) ? "TRUE" : "FALSE");
    c.context->first_match = 1;
}

// Turns the table depth into an index for the sink's per-level arrays, so those need
// SINK_MAX_TABLE_LEVEL + 1 entries. Tables nested deeper than that share the last entry.
LONG Level(const chunk_process_state* context) {
    const LONG depth = context->table_depth;
    if (depth < 0) return 0;
    return depth > SINK_MAX_TABLE_LEVEL ? SINK_MAX_TABLE_LEVEL : depth;
}

// Acts on a table in the order of its records: the flags in front of it, the begin record, which
// notes whether cell edges are to be worked out, then the cells, then the end. The state between
// them is kept in the sink per table level, so a nested table does not disturb the one around it.
void SetFitToWindow(call_state& c) {
    chunk_process_state* context = c.context;
    record_sink_state& sink = context->sink;
    TarvoRTItem* item = Item(c);
    const bool force = item && item->internal && item->internal->ForceToWindow;
    const LONG level = Level(context);
    if (c.signature == SIG_CD_PRETABLEBEGIN && c.length >= 8) {
        BYTE* out = Writable(c);
        if (!out) return;
        DWORD flags = DwordOrZero(out, c.length, 4);
        // Switching on adds the 0x40 bit only when the item forces tables to the window; switching
        // off clears both bits.
        if (context->p2)
            flags |= 0x01 | (force ? 0x40 : 0);
        else
            flags &= ~DWORD(0x41);
        PutDword(out, 4, flags);
    } else if (IsTableBegin(c.signature) && c.length >= 14) {
        // Stored when the table begins because the cells test it later. It follows the item's
        // setting alone and does not depend on p2.
        sink.force_margins[level] = force ? 1 : 0;
        BYTE* out = Writable(c);
        if (!out) return;
        WORD flags = WordOrZero(out, c.length, 12);
        flags = static_cast<WORD>(context->p2 ? flags | 1 : flags & ~1);
        PutWord(out, 12, flags);
    } else if (IsCell(c.signature) && c.length >= 10 && sink.force_margins[level]) {
        BYTE* out = Writable(c);
        if (!out) return;
        const WORD tableWidth = item ? item->DefaultTableWidth : 0;
        // The width word is a share of the table's width: 14400 / 28800 * 9360 gives 4680.
        const long w = static_cast<long>(WordOrZero(out, c.length, 8) / kCellWidthUnit * tableWidth);
        WORD left = WordOrZero(out, c.length, 4);
        // Byte 3 is the column, from 0. The first cell of a row keeps its own left edge; the
        // others start where the cell before them ended. Two cells of 4680 starting at 0 get 0 to
        // 4680 and 4680 to 9360.
        if (out[3] != 0) left = sink.cell_right_edge[level];
        const WORD right = static_cast<WORD>(left + w);
        PutWord(out, 4, left);
        PutWord(out, 6, right);
        // Has to be stored for the next cell of the row, which reads it as its left edge. Cells
        // must therefore arrive in column order.
        sink.cell_right_edge[level] = right;
    } else if (IsTableEnd(c.signature)) {
        sink.force_margins[level] = 0;
        sink.pabdef_tracking = 0;
    }
}

// p1 and p2 name the cell, counted from 1, while the record counts from 0: p1 = 2 and p2 = 3 match
// bytes 1 and 2. p3 and p4 only serve to turn away a reversed range. There is no first_match test,
// so a later cell at the same position overwrites the answer.
void GetCellMargins(call_state& c) {
    const chunk_process_state* context = c.context;
    if (!IsCell(c.signature) || c.length < 8) return;
    if (context->p1 > context->p3 || context->p2 > context->p4) return;
    if (c.record[2] + 1 != context->p1 || c.record[3] + 1 != context->p2) return;
    WORD* answer = Session(c)->internal->generation.cell_margin_answer;
    answer[0] = WordOrZero(c.record, c.length, 4);
    answer[1] = WordOrZero(c.record, c.length, 6);
}

// Collects over the whole walk instead of answering from one record: the smallest left and the
// largest right margin of cells and paragraph definitions. The context's two fields must be 0 at
// the start.
void GetMargins(call_state& c) {
    WORD left = 0, right = 0;
    if (IsCell(c.signature) && c.length >= 8) {
        left = WordOrZero(c.record, c.length, 4);
        right = WordOrZero(c.record, c.length, 6);
    } else if (c.signature == SIG_CD_PABDEFINITION && c.length >= 18) {
        left = WordOrZero(c.record, c.length, 14);
        right = WordOrZero(c.record, c.length, 16);
    } else {
        return;
    }
    chunk_process_state* context = c.context;
    // 0 stands for "none yet" in the minimum, so a left margin of 0 is not counted: 0, 1440 and
    // 720 give 720.
    if (left && (context->min_left_margin == 0 || left < context->min_left_margin)) context->min_left_margin = left;
    if (right > context->max_right_margin) context->max_right_margin = right;
}

// Fills two separate answers, the colour index from the first cell and the colour value from a
// cell colour record. SetCellColor later reads the same session fields.
void GetCellColor(call_state& c) {
    chunk_process_state* context = c.context;
    engine_generation_state& answers = Session(c)->internal->generation;
    if (IsCell(c.signature) && !context->property_cell_seen && c.length >= 18) {
        // Set before the flag bit is tested, so the first cell decides even when it has no colour;
        // later cells are not consulted.
        context->property_cell_seen = 1;
        if (c.record[11] & 1) answers.cell_color_index = WordOrZero(c.record, c.length, 16);
    } else if (c.signature == SIG_CD_CELLCOLOR && c.length >= 7 && !context->property_rgb_seen) {
        // Byte 4 is the lowest: 0x10, 0x20, 0x30 make 0x302010.
        answers.cell_color_value = c.record[4] | (DWORD(c.record[5]) << 8) | (DWORD(c.record[6]) << 16);
        // A value of 0 does not count as seen, so the next colour record is looked at as well.
        context->property_rgb_seen = answers.cell_color_value != 0;
    }
}

// The new colour comes from the session fields that GetCellColor fills, not from the action's
// parameters, so they must hold the wanted colour before the walk begins.
void SetCellColor(call_state& c) {
    chunk_process_state* context = c.context;
    engine_generation_state& answers = Session(c)->internal->generation;
    const WORD index = answers.cell_color_index;
    const DWORD rgb = answers.cell_color_value;
    if (IsCell(c.signature) && c.length >= 18) {
        BYTE* out = Writable(c);
        if (!out) return;
        // The index and the bit in byte 11 belong together: GetCellColor reads word 16 only when
        // that bit is set. An index of 0 leaves both as they were.
        if (index) {
            PutWord(out, 16, index);
            out[11] = static_cast<BYTE>(out[11] | 1);
        }
        const record_storage* next = context->current_record ? context->current_record->next : nullptr;
        // A colour record is added only for a colour value without an index, and only when none
        // follows the cell already; an existing one is rewritten by the branch below when the walk
        // gets there. Without the look at the next node the cell would end up with two.
        if (!index && rgb && !context->chunk_start && !(next && next->signature == SIG_CD_CELLCOLOR)) {
            // The cell itself goes out first so that the new colour record comes after it. Its
            // length then becomes 0, or it would be written twice.
            c.status = CopyCDUpdated(out, c.signature, c.length, &context->sink);
            if (c.status == NOERROR)
                c.status = GenerateCDColorValue(static_cast<BYTE>(SIG_CD_CELLCOLOR), rgb, 0, &context->sink);
            c.length = 0;
            context->target_found = 1;
            if (c.status != NOERROR) c.leave = true;
        }
    } else if (c.signature == SIG_CD_CELLCOLOR) {
        // Called here because the branch that drops the record never reaches Writable, which would
        // otherwise mark the change.
        MarkModified(context);
        if (!rgb || c.length < 8) {
            // With no colour value to set, the old colour record is removed from the list.
            c.length = 0;
            return;
        }
        BYTE* out = Writable(c);
        if (!out) return;
        out[4] = static_cast<BYTE>(rgb);
        out[5] = static_cast<BYTE>(rgb >> 8);
        out[6] = static_cast<BYTE>(rgb >> 16);
        out[7] = 0;
        context->target_found = 1;
    }
}

// Reads or changes the unit of the first graphic. Only the bit changes and the numbers are not
// converted: a height of 1440 that GraphicSize gave as "1.000" becomes "1440" once the bit is set.
void ImageInPixels(call_state& c, bool set) {
    if (c.context->first_match || c.signature != SIG_CD_GRAPHIC || c.length < 28) return;
    c.context->first_match = 1;
    if (!set) {
        AnswerScratch1(c, (c.record[27] & kPixelBit) ? "TRUE" : "FALSE");
        return;
    }
    BYTE* out = Writable(c);
    if (!out) return;
    out[27] = static_cast<BYTE>(c.context->p2 ? out[27] | kPixelBit : out[27] & ~kPixelBit);
}

// The label of a row label record: at most 127 characters from byte 4.
DWORD LabelLength(const BYTE* record, DWORD length) {
    // Stops length - 4 from wrapping for a record shorter than its head.
    if (length < 4) return 0;
    const DWORD room = length - 4 < kRowLabelTextMax ? length - 4 : kRowLabelTextMax;
    const void* nul = std::memchr(record + 4, 0, room);
    return nul ? static_cast<DWORD>(static_cast<const BYTE*>(nul) - (record + 4)) : room;
}

void GetRowLabel(call_state& c) {
    if (c.context->first_match || c.signature != SIG_CD_TABLELABEL) return;
    CopyText(Session(c)->main_scratch, SESSION_TEXT_SIZE, c.record + 4, LabelLength(c.record, c.length));
    c.context->first_match = 1;
}

// The text may end before p2, since strnlen stops at a NUL. The result is never above 127, so a
// copied label always leaves one zero byte in the 128 that SetRowLabel clears.
DWORD NewLabelLength(const chunk_process_state* context) {
    const char* text = context->text1 ? context->text1 : "";
    const DWORD most = context->p2 < 126 ? context->p2 : kRowLabelTextMax;
    return static_cast<DWORD>(strnlen(text, most));
}

// Whether the row that begins after node has a row label of its own.
bool RowHasLabel(const record_storage* node) {
    // Counts the tables opened after the row's first cell, so that a label inside a nested table
    // is not taken for the row's own.
    int depth = 0;
    for (node = node ? node->next : nullptr; node; node = node->next) {
        const WORD s = node->signature;
        if (IsTableBegin(s)) {
            ++depth;
        } else if (IsTableEnd(s)) {
            // An end at depth 0 closes the table the row itself is in, so no label can follow for
            // it.
            if (depth == 0) return false;
            --depth;
        } else if (depth == 0 && IsCell(s) && node->length >= 4 && node->data[3] == 0) {
            // A cell in column 0 at the same depth starts the next row; a label after it belongs
            // to that row.
            return false;
        } else if (depth == 0 && s == SIG_CD_TABLELABEL) {
            return true;
        }
    }
    return false;
}

// Either rewrites the label a row has or adds one after the row's first cell. It works on one
// table level only, so tables inside or around it keep their labels.
void SetRowLabel(call_state& c) {
    chunk_process_state* context = c.context;
    // The first cell met fixes the level for the rest of the walk. Until then the field is 0 and
    // the next line lets records pass unchanged.
    if (IsCell(c.signature) && context->property_row_level == 0) context->property_row_level = context->table_depth;
    if (context->property_row_level == 0 || context->table_depth != context->property_row_level) return;
    const DWORD n = NewLabelLength(context);
    if (c.signature == SIG_CD_TABLELABEL) {
        // Built at the full 140 bytes even if the old record was shorter. The bytes the old one
        // lacks stay zero.
        BYTE* out = NewRecord(context, kRowLabelLength, c.temporary, c.status);
        if (!out) {
            c.leave = true;
            return;
        }
        std::memcpy(out, c.record, c.length < kRowLabelLength ? c.length : kRowLabelLength);
        PutWord(out, 2, static_cast<WORD>(kRowLabelLength));
        // Clears the whole text field first; a short new label would otherwise be followed by the
        // tail of a longer old one.
        std::memset(out + 4, 0, kRowLabelTextMax + 1);
        std::memcpy(out + 4, context->text1, n);
        c.record = out;
        c.length = kRowLabelLength;
        context->target_found = 1;
        // Only the cell in column 0 can take a new label. RowHasLabel looks ahead first, since a
        // label that comes later will be rewritten by the branch above and the row would then
        // carry two.
        MarkModified(context);
    } else if (IsCell(c.signature) && c.length >= 4 && c.record[3] == 0 && !RowHasLabel(context->current_record)) {
        BYTE label[kRowLabelLength] = {};
        PutWord(label, 0, SIG_CD_TABLELABEL);
        PutWord(label, 2, static_cast<WORD>(kRowLabelLength));
        if (n) std::memcpy(label + 4, context->text1, n);
        // The cell is written ahead of its label, and its length is set to 0 afterwards because
        // the sink already has it.
        c.status = CopyCDUpdated(c.record, c.signature, c.length, &context->sink);
        if (c.status == NOERROR) c.status = CopyCDUpdated(label, SIG_CD_TABLELABEL, sizeof label, &context->sink);
        c.length = 0;
        context->target_found = 1;
        MarkModified(context);
        if (c.status != NOERROR) c.leave = true;
    } else if ((c.signature == SIG_CD_BEGIN || c.signature == SIG_CD_END) &&
               WordOrZero(c.record, c.length, 4) == SIG_CD_TEXT) {
        // The opening and closing records of a text envelope are dropped here and the colour
        // record in the next branch, so on this table level all parts of the envelope go.
        c.length = 0;
    } else if (c.signature == SIG_CD_TEXTCOLOR) {
        c.length = 0;
    }
}

void GetTargetFrame(call_state& c) {
    if (c.context->first_match || c.signature != SIG_TARGET_FRAME || c.length < kFrameHead) return;
    DWORD n = WordOrZero(c.record, c.length, 4);
    if (n > c.length - kFrameHead) n = c.length - kFrameHead;
    CopyText(Session(c)->main_scratch, SESSION_TEXT_SIZE, c.record + kFrameHead, n);
    c.context->first_match = 1;
}

// Leaves bytes 6 to 11 alone: they keep the old values when an existing frame is rebuilt and are
// zero in a new one. out needs room for 12 + n bytes.
void BuildFrame(BYTE* out, const chunk_process_state* context, DWORD n) {
    PutWord(out, 0, SIG_TARGET_FRAME);
    PutWord(out, 2, static_cast<WORD>(kFrameHead + n));
    PutWord(out, 4, static_cast<WORD>(n));
    if (n) std::memcpy(out + kFrameHead, context->text1, n);
}

// The records that open and close the chunk's target: those of its target
// type; for Everything (no type) the hotspots of every kind.
struct frame_target {
    const target_parameters* row;

    // A target type brings its own list of openers; without one the general hotspot test decides.
    // Closes is built the same way, and the two must agree on the target for the search in
    // TargetHasFrame to stop at the right record.
    bool Opens(WORD s) const {
        return row ? SignatureInList(s, row->initiators, TARGET_INITIATORS_MAX) : EqualsValidHotspotBegin(s) != 0;
    }
    bool Closes(WORD s) const {
        return row ? SignatureInList(s, row->terminators, TARGET_TERMINATORS_MAX) : EqualsValidHotspotEnd(s) != 0;
    }
    // A closing record, or an END naming one or naming an opener.
    bool Ends(const record_storage* node) const {
        if (Closes(node->signature)) return true;
        if (node->signature != SIG_CD_END) return false;
        // The test for 0 keeps an END that names nothing from being looked up as a signature.
        const WORD named = WordOrZero(node->data, node->length, 4);
        return named && (Closes(named) || Opens(named));
    }
};

// A context without a chunk is treated like Everything.
frame_target FrameTarget(const chunk_process_state* context) {
    return frame_target{context->chunk ? TargetParameters(context->chunk->target_type) : nullptr};
}

// Whether the target opened at node has a frame record before its end.
bool TargetHasFrame(const frame_target& target, const record_storage* node) {
    // Starts behind the opener, because the opener's own signature must not count. A null node
    // finds no frame, so SetTargetFrame then adds one.
    for (node = node ? node->next : nullptr; node; node = node->next) {
        if (node->signature == SIG_TARGET_FRAME) return true;
        if (target.Ends(node)) return false;
    }
    return false;
}

// Existing frame records are rewritten where they stand. A target without one gets a new frame
// after its opener, and target_found keeps that to one frame per target.
void SetTargetFrame(call_state& c) {
    chunk_process_state* context = c.context;
    const DWORD n = context->text1 ? context->p2 : 0;
    // Tested before anything is written, since the length word in the frame has 16 bits.
    if (kFrameHead + n > codec::kMaxRecordLength) {
        Fail(c, STATUS_BAD_ARGUMENT);
        return;
    }
    if (c.signature == SIG_TARGET_FRAME && c.length >= kFrameHead) {
        BYTE* out = Rebuild(c, kFrameHead, kFrameHead + n);
        if (out) BuildFrame(out, context, n);
        return;
    }
    // One new frame per target, after the first record that opens it.
    const frame_target target = FrameTarget(context);
    const record_storage* node = context->current_record;
    // The end of a target makes the next one eligible again. The node is consulted only if its
    // data is the record in hand; after an earlier step has replaced the record, the two differ.
    if (node && node->data == c.record && target.Ends(node)) context->target_found = 0;
    if (context->target_found || !target.Opens(c.signature)) return;
    // If a frame is found further on, nothing is done now; the walk will reach it and rebuild it
    // above.
    if (!TargetHasFrame(target, node && node->data == c.record ? node : nullptr)) {
        BYTE frame[kFrameHead + 2] = {};
        // Up to 2 bytes of text fit the local 14-byte buffer, so clearing or setting a very short
        // name needs no allocation.
        BYTE* out = n <= 2 ? frame : NewRecord(context, kFrameHead + n, c.temporary, c.status);
        if (!out) {
            c.leave = true;
            return;
        }
        BuildFrame(out, context, n);
        c.status = CopyCDUpdated(c.record, c.signature, c.length, &context->sink);
        // The length handed to the sink is even: 3 bytes of text give 15, rounded to 16. The local
        // buffer and the one from NewRecord both have that byte, already zero.
        if (c.status == NOERROR)
            c.status = CopyCDUpdated(out, SIG_TARGET_FRAME, (kFrameHead + n + 1) & ~1u, &context->sink);
        c.length = 0;
        context->target_found = 1;
        MarkModified(context);
        if (c.status != NOERROR) c.leave = true;
    }
}

// With p1 set, the markers inside the chunk are removed but a begin marker at its start and an end
// marker on its last record stay. With p1 at 0 both kinds are removed, and the sink is told
// instead whether the records in between are passthru.
void SetPassthruRecords(call_state& c) {
    chunk_process_state* context = c.context;
    if (c.signature != SIG_PASSTHRU_BEGIN && c.signature != SIG_PASSTHRU_END) return;
    if (context->p1) {
        const bool first = context->chunk_start != 0;
        const bool last = context->current_record && !context->current_record->next;
        if ((c.signature == SIG_PASSTHRU_BEGIN && first) || (c.signature == SIG_PASSTHRU_END && last)) return;
        c.length = 0;
        return;
    }
    // The marker is about to vanish from the output, so its meaning has to be kept here for the
    // records that follow.
    context->sink.in_passthru = c.signature == SIG_PASSTHRU_BEGIN ? 1 : 0;
    c.length = 0;
}

// The link-data record of an image resource among the records after node,
// up to the first text, hotspot end or link-data record; null otherwise.
const record_storage* ImageResourceAfter(const record_storage* node) {
    for (; node; node = node->next) {
        const WORD s = node->signature;
        if (IsLinkData(s)) {
            // The first link-data record decides. If it is not an image resource the answer is
            // null, and the search does not go on to the next one.
            return WordOrZero(node->data, node->length, 8) == LINK_KIND_RESOURCE &&
                           WordOrZero(node->data, node->length, 10) == kResourceClassImage
                       ? node
                       : nullptr;
        }
        if (s == SIG_CD_TEXT || s == SIG_HOTSPOT_END) return nullptr;
    }
    return nullptr;
}

void GetGraphicFormat(call_state& c) {
    if (c.context->first_match) return;
    if (c.signature == SIG_CD_BITMAPHEADER) {
        AnswerScratch1(c, "Notes Bitmap");
    } else if (c.signature == SIG_CD_IMAGEHEADER) {
        // Type 2 is reported as JPEG and any other value as GIF.
        const bool jpeg = WordOrZero(c.record, c.length, 8) == 2;
        const record_storage* resource =
            ImageResourceAfter(c.context->current_record ? c.context->current_record->next : nullptr);
        char text[64];
        // The link's lowest flag bit adds the last part, as in "GIF Image Resource (formula)".
        if (resource)
            std::snprintf(text, sizeof text, "%s Image Resource%s", jpeg ? "JPEG" : "GIF",
                          (DwordOrZero(resource->data, resource->length, 4) & 1) ? " (formula)" : "");
        else
            std::snprintf(text, sizeof text, "%s", jpeg ? "JPEG" : "GIF");
        AnswerScratch1(c, text);
    } else {
        return;
    }
    c.context->first_match = 1;
}

// The resource name of an image resource link-data record, bounded.
bool ResourceName(const record_storage* node, const BYTE** name, DWORD* n) {
    const DWORD length = node->length;
    // The name lies behind two parts of variable size whose lengths are the words at 14 and 16:
    // with 4 and 10 it starts at 36 + 14 = 50.
    const DWORD at = 36u + WordOrZero(node->data, length, 14) + WordOrZero(node->data, length, 16);
    const DWORD size = WordOrZero(node->data, length, 12);
    // The start is compared with the length first, so that length - at cannot wrap. A name of 9
    // bytes at 50 needs a record of at least 59.
    if (length < 28 || at > length || size > length - at) return false;
    *name = node->data + at;
    *n = size;
    return true;
}

// Answers for the first graphic that has side data. An image resource gives its resource name in
// both modes; an embedded image gives its position, as plain text for the offset or worked into a
// content id for the name.
void GraphicOffsetOrName(call_state& c, bool name) {
    chunk_process_state* context = c.context;
    record_storage* graphic = context->current_record;
    if (context->first_match || c.signature != SIG_CD_GRAPHIC || !graphic || !graphic->side_data) return;
    char* answer = Session(c)->main_scratch;

    // An image resource: a header without segments right after the graphic.
    const record_storage* header = graphic->next;
    // The two modes look in slightly different places. For the offset the header may also be the
    // second record after the graphic; for the name it must follow directly.
    if (!name && header && header->signature != SIG_CD_IMAGEHEADER) header = header->next;
    if (header && header->signature == SIG_CD_IMAGEHEADER && DwordOrZero(header->data, header->length, 20) == 0) {
        const record_storage* stop = header->next;
        while (stop && stop->signature != SIG_CD_TEXT && !IsLinkData(stop->signature)) stop = stop->next;
        const BYTE* text = nullptr;
        DWORD n = 0;
        // A resource whose name is a formula has the lowest flag bit set and is not answered here;
        // it falls through to the position below.
        if (stop && IsLinkData(stop->signature) && WordOrZero(stop->data, stop->length, 8) == LINK_KIND_RESOURCE &&
            WordOrZero(stop->data, stop->length, 10) == kResourceClassImage &&
            !(DwordOrZero(stop->data, stop->length, 4) & 1) &&
            ResourceName(stop, &text, &n)) {
            CopyText(answer, SESSION_TEXT_SIZE, text, n);
            context->first_match = 1;
            return;
        }
    }

    // The position pair of the bitmap header where the walk stops, else the
    // graphic's own (a text record's side data is no position pair).
    const record_position_info* pair = static_cast<const record_position_info*>(graphic->side_data);
    // Stands when no image header comes before the walk stops.
    WORD imageType = 1;
    const record_storage* node = graphic->next;
    if (!name && node) node = node->next;
    for (; node; node = node->next) {
        if (node->signature == SIG_CD_IMAGEHEADER) imageType = WordOrZero(node->data, node->length, 8);
        if (node->signature == SIG_CD_TEXT) break;
        if (node->signature == SIG_CD_BITMAPHEADER) {
            // A bitmap header without side data leaves the graphic's own pair in use but still
            // ends the search.
            if (node->side_data) pair = static_cast<const record_position_info*>(node->side_data);
            break;
        }
    }
    if (!name) {
        // The sequence is decimal and the offset hexadecimal: 3 and 26 give "3.1a".
        std::snprintf(answer, SESSION_TEXT_SIZE, "%d.%x", int(pair->sequence), unsigned(pair->offset));
    } else {
        // Zeroed so that the id is still well defined when there is no note to ask.
        ORIGINATORID oid{};
        const NOTEHANDLE note = NoteOf(c);
        if (note) NSFNoteGetInfo(note, _NOTE_OID, &oid);
        const std::string id = ImageContentIdText(imageType, pair->sequence, pair->offset, oid.Note.Innards[1],
                                                  oid.Note.Innards[0]);
        std::snprintf(answer, SESSION_TEXT_SIZE, "%s", id.c_str());
    }
    context->first_match = 1;
}

void GetGraphicRatio(call_state& c) {
    if (c.context->first_match) return;
    WORD w = 0, h = 0;
    if (c.signature == SIG_CD_BITMAPHEADER) {
        w = WordOrZero(c.record, c.length, 24);
        h = WordOrZero(c.record, c.length, 26);
    } else if (c.signature == SIG_CD_IMAGEHEADER) {
        w = WordOrZero(c.record, c.length, 10);
        h = WordOrZero(c.record, c.length, 12);
    } else if (c.signature == SIG_CD_IMAGESEGMENT) {
        GetDimensionsFromRecords(c.context->current_record, &w, &h);
    } else {
        return;
    }
    // Avoids a division by zero, and since first_match stays 0 a later record with both dimensions
    // can answer.
    if (!w || !h) return;
    char text[32];
    // Width over height: 640 by 480 gives "1.3333".
    std::snprintf(text, sizeof text, "%5.4f", double(w) / double(h));
    AnswerScratch3(c, text);
    c.context->first_match = 1;
}

// Uses the height words, with the same conditions as the height case of GraphicSize, so the unit
// fits the height answered for graphics and headers. Image segments get no unit here.
void GetGraphicUnit(call_state& c) {
    if (c.context->first_match) return;
    const char* unit = nullptr;
    if (c.signature == SIG_CD_GRAPHIC && WordOrZero(c.record, c.length, 24) && WordOrZero(c.record, c.length, 10) &&
        c.length >= 28)
        unit = (c.record[27] & kPixelBit) ? "pixels" : "inches";
    else if ((c.signature == SIG_CD_BITMAPHEADER && WordOrZero(c.record, c.length, 26)) ||
             (c.signature == SIG_CD_IMAGEHEADER && WordOrZero(c.record, c.length, 12)))
        unit = "pixels";
    if (!unit) return;
    AnswerScratch3(c, unit);
    c.context->first_match = 1;
}

// 61 and 63: the bytes of a data record from byte 18.
void GetDataRecord(call_state& c, WORD signature, WORD kind) {
    if (c.context->first_match || c.signature != signature || WordOrZero(c.record, c.length, 4) != kind ||
        c.length < kDataRecordHead)
        return;
    // The stored byte count is cut to what the record really holds after its head.
    DWORD n = WordOrZero(c.record, c.length, 6);
    if (n > c.length - kDataRecordHead) n = c.length - kDataRecordHead;
    ReturnBytes(c, c.record + kDataRecordHead, n);
    c.context->first_match = 1;
}

// The name of a file hotspot by p1 into scratch 1; false for other records.
bool FileHotspotNameToScratch(call_state& c) {
    const BYTE* name = nullptr;
    DWORD n = 0;
    if (!FileHotspotName(c, c.context->p1 == PROPERTY_ORIGINAL_FILE_NAME, &name, &n)) return false;
    // The name overwrites the main scratch text, which the date and size lookups then read as
    // their NUL-ended file name.
    CopyText(Session(c)->main_scratch, SESSION_TEXT_SIZE, name, n);
    return true;
}

void GetFileDate(call_state& c) {
    if (c.context->first_match || !FileHotspotNameToScratch(c)) return;
    TIMEDATE date{};
    // p1 picks the creation date; any other value that reaches this line asks for the other date.
    const STATUS status = FileTimeDateFromInternal(NoteOf(c), Session(c)->main_scratch, &date,
                                                   c.context->p1 == PROPERTY_FILE_CREATED ? TRUE : FALSE);
    // Stored before the status is looked at, so the answer is overwritten on failure too; callers
    // have to go by the status.
    std::memcpy(Session(c)->internal->generation.file_date_answer, &date, sizeof date);
    c.context->first_match = 1;
    if (status != NOERROR) Fail(c, static_cast<WORD>(status));
}

// Adds up all file hotspots of the walk and therefore neither tests nor sets first_match.
void GetFileSize(call_state& c) {
    if (!FileHotspotNameToScratch(c)) return;
    DWORD size = 0;
    const NOTEHANDLE note = NoteOf(c);
    DBHANDLE db = NULLHANDLE;
    if (note) NSFNoteGetInfo(note, _NOTE_DB, &db);
    // A file whose size cannot be had counts as 0 and the walk goes on with the next one.
    if (FileSizeFromInternal(db, note, Session(c)->main_scratch, &size, FALSE) != NOERROR) size = 0;
    char* total = Session(c)->property_text;
    // The running total is kept as decimal text in the session between records. It must be empty
    // or a number when the walk starts: an empty text counts as 0, and "1200" plus 300 becomes
    // "1500".
    const unsigned long sum = std::strtoul(total, nullptr, 10) + size;
    std::snprintf(total, SESSION_TEXT_SIZE, "%lu", sum);
}

// Looks ahead from the graphic and lets the first telling record decide. A text record or hotspot
// end before that marks the end of the image's records and leaves the answer at "Undetermined".
void GetGraphicStorage(call_state& c) {
    if (c.context->first_match || c.signature != SIG_CD_GRAPHIC) return;
    const char* answer = "Undetermined";
    for (const record_storage* node = c.context->current_record ? c.context->current_record->next : nullptr; node;
         node = node->next) {
        const WORD s = node->signature;
        if (s == SIG_CD_TEXT || s == SIG_HOTSPOT_END) break;
        if (s == SIG_CD_IMAGESEGMENT || s == SIG_CD_BITMAPSEGMENT) {
            answer = "Inline";
            break;
        }
        if (s == SIG_CD_STORAGELINK) {
            const WORD kind = WordOrZero(node->data, node->length, 4);
            answer = kind == 1 ? "Storage Link Attachment" : kind == 4 ? "Storage Link URL" : "Storage Link";
            break;
        }
        if (IsLinkData(s)) {
            const bool image = WordOrZero(node->data, node->length, 8) == LINK_KIND_RESOURCE &&
                               WordOrZero(node->data, node->length, 10) == kResourceClassImage;
            answer = !image ? "Unknown"
                     : (DwordOrZero(node->data, node->length, 4) & 1) ? "Image Resource (formula)"
                                                                 : "Image Resource";
            break;
        }
    }
    AnswerScratch1(c, answer);
    c.context->first_match = 1;
}

// Strips the old text envelope inside the chunk; the link around it is written by
// RunPropertyStartStep and RunPropertyStopStep. first_match serves here as the note that a text
// BEGIN was seen, and a colour record is dropped only from then on.
void TextEnvelope(call_state& c) {
    const bool wrapsText = WordOrZero(c.record, c.length, 4) == SIG_CD_TEXT;
    if (c.signature == SIG_CD_BEGIN && wrapsText) {
        c.context->first_match = 1;
        c.length = 0;
    } else if (c.signature == SIG_CD_END && wrapsText) {
        c.length = 0;
    } else if (c.signature == SIG_CD_TEXTCOLOR && c.context->first_match) {
        c.length = 0;
    }
}

}  // namespace

// The actions with a case here.
const WORD kPropertyActions[] = {
    PROPERTY_ACTION_GET_POPUP,          PROPERTY_ACTION_SET_POPUP,           PROPERTY_ACTION_GET_SECTION_TITLE,
    PROPERTY_ACTION_SET_SECTION_TITLE,  PROPERTY_ACTION_GET_TEXT,            PROPERTY_ACTION_SET_TEXT,
    PROPERTY_ACTION_GET_FILE_NAME,      PROPERTY_ACTION_GET_FONT_PROPERTY,   PROPERTY_ACTION_GET_PARAGRAPH_STYLE,
    PROPERTY_ACTION_GET_ANCHOR_TEXT,    PROPERTY_ACTION_SET_ANCHOR_TEXT,     PROPERTY_ACTION_GET_HOTSPOT_BORDER,
    PROPERTY_ACTION_SET_HOTSPOT_BORDER, PROPERTY_ACTION_GET_ACTION_FORMULA,  PROPERTY_ACTION_SET_ACTION_FORMULA,
    PROPERTY_ACTION_GET_BUTTON_TEXT,    PROPERTY_ACTION_SET_BUTTON_TEXT,     PROPERTY_ACTION_GET_STYLE_NAME,
    PROPERTY_ACTION_GET_GRAPHIC_HEIGHT,
    PROPERTY_ACTION_SET_GRAPHIC_HEIGHT, PROPERTY_ACTION_GET_GRAPHIC_WIDTH,   PROPERTY_ACTION_SET_GRAPHIC_WIDTH,
    PROPERTY_ACTION_GET_FIT_TO_WINDOW,  PROPERTY_ACTION_SET_FIT_TO_WINDOW,   PROPERTY_ACTION_GET_CELL_MARGINS,
    PROPERTY_ACTION_GET_MARGINS,        PROPERTY_ACTION_GET_CELL_COLOR,      PROPERTY_ACTION_GET_IMAGE_IN_PIXELS,
    PROPERTY_ACTION_SET_IMAGE_IN_PIXELS, PROPERTY_ACTION_GET_ROW_LABEL,      PROPERTY_ACTION_SET_ROW_LABEL,
    PROPERTY_ACTION_GET_TARGET_FRAME,   PROPERTY_ACTION_SET_TARGET_FRAME,    PROPERTY_ACTION_SET_PASSTHRU_RECORDS,
    PROPERTY_ACTION_GET_GRAPHIC_FORMAT, PROPERTY_ACTION_GET_GRAPHIC_OFFSET,  PROPERTY_ACTION_GET_GRAPHIC_RATIO,
    PROPERTY_ACTION_GET_GRAPHIC_UNIT,   PROPERTY_ACTION_GET_GRAPHIC_NAME,    PROPERTY_ACTION_GET_FF65_DATA,
    PROPERTY_ACTION_TEST_FF65,          PROPERTY_ACTION_GET_FFDC_DATA,       PROPERTY_ACTION_TEST_FFDC,
    PROPERTY_ACTION_GET_FILE_DATE,      PROPERTY_ACTION_GET_FILE_SIZE,       PROPERTY_ACTION_GET_GRAPHIC_STORAGE,
    PROPERTY_ACTION_SET_GRAPHIC_STORAGE, PROPERTY_ACTION_GET_FILE_SIZE_OTHER, PROPERTY_ACTION_TEXT_ENVELOPE_WRAP,
    PROPERTY_ACTION_TEXT_ENVELOPE,      PROPERTY_ACTION_SET_CELL_COLOR_RECORDS,
};

// Goes by the table above, not by the switch in RunPropertyCase, so a new action has to be added
// to both. The two TEST actions are in the table without a case of their own and fall to the
// default, which does nothing.
bool IsPropertyAction(WORD action) {
    for (WORD known : kPropertyActions)
        if (known == action) return true;
    return false;
}

// Runs the action's case on one record. The case answers into the session, or changes record and
// length, or writes through the context's sink and sets length to 0. What must last from one
// record to the next lives in the context, the sink or the session, so those have to be reset
// between actions, not between records.
void RunPropertyCase(chunk_process_state* context, WORD signature, const BYTE*& record, DWORD& length,
                     tarvo_allocation*& temporary, bool& leave, WORD& status) {
    // Returns without touching status or leave, so the record then passes unchanged.
    if (!context || !record || !context->session || !context->session->internal) return;
    call_state c{context, signature, record, length, temporary, leave, status};
    switch (context->action) {
    case PROPERTY_ACTION_GET_POPUP: GetPopup(c); break;
    case PROPERTY_ACTION_SET_POPUP:
        // The test has to be made here, because SetHotspotData replaces the data of whatever
        // record it is given and relies on a full 16-byte head.
        if (IsPopupHotspot(c)) SetHotspotData(c);
        break;
    case PROPERTY_ACTION_GET_SECTION_TITLE: GetSectionTitle(c); break;
    case PROPERTY_ACTION_SET_SECTION_TITLE: SetSectionTitle(c); break;
    case PROPERTY_ACTION_GET_TEXT: GetText(c); break;
    case PROPERTY_ACTION_SET_TEXT: SetText(c); break;
    case PROPERTY_ACTION_GET_FILE_NAME: GetFileName(c); break;
    case PROPERTY_ACTION_GET_FONT_PROPERTY: GetFontProperty(c); break;
    case PROPERTY_ACTION_GET_PARAGRAPH_STYLE: GetParagraphStyle(c); break;
    case PROPERTY_ACTION_GET_ANCHOR_TEXT: GetAnchorText(c); break;
    case PROPERTY_ACTION_SET_ANCHOR_TEXT: SetAnchorText(c); break;
    case PROPERTY_ACTION_GET_HOTSPOT_BORDER: HotspotBorder(c, false); break;
    case PROPERTY_ACTION_SET_HOTSPOT_BORDER: HotspotBorder(c, true); break;
    case PROPERTY_ACTION_GET_ACTION_FORMULA: ActionFormula(c, false); break;
    case PROPERTY_ACTION_SET_ACTION_FORMULA: ActionFormula(c, true); break;
    case PROPERTY_ACTION_GET_BUTTON_TEXT: GetButtonText(c); break;
    case PROPERTY_ACTION_SET_BUTTON_TEXT: SetButtonText(c); break;
    case PROPERTY_ACTION_GET_STYLE_NAME: GetStyleName(c); break;
    case PROPERTY_ACTION_GET_GRAPHIC_HEIGHT: GraphicSize(c, true); break;
    case PROPERTY_ACTION_SET_GRAPHIC_HEIGHT: SetGraphicSize(c, true); break;
    case PROPERTY_ACTION_GET_GRAPHIC_WIDTH: GraphicSize(c, false); break;
    case PROPERTY_ACTION_SET_GRAPHIC_WIDTH: SetGraphicSize(c, false); break;
    case PROPERTY_ACTION_GET_FIT_TO_WINDOW: GetFitToWindow(c); break;
    case PROPERTY_ACTION_SET_FIT_TO_WINDOW: SetFitToWindow(c); break;
    case PROPERTY_ACTION_GET_CELL_MARGINS: GetCellMargins(c); break;
    case PROPERTY_ACTION_GET_MARGINS: GetMargins(c); break;
    case PROPERTY_ACTION_GET_CELL_COLOR: GetCellColor(c); break;
    case PROPERTY_ACTION_GET_IMAGE_IN_PIXELS: ImageInPixels(c, false); break;
    case PROPERTY_ACTION_SET_IMAGE_IN_PIXELS: ImageInPixels(c, true); break;
    case PROPERTY_ACTION_GET_ROW_LABEL: GetRowLabel(c); break;
    case PROPERTY_ACTION_SET_ROW_LABEL: SetRowLabel(c); break;
    case PROPERTY_ACTION_GET_TARGET_FRAME: GetTargetFrame(c); break;
    case PROPERTY_ACTION_SET_TARGET_FRAME: SetTargetFrame(c); break;
    case PROPERTY_ACTION_SET_PASSTHRU_RECORDS: SetPassthruRecords(c); break;
    case PROPERTY_ACTION_GET_GRAPHIC_FORMAT: GetGraphicFormat(c); break;
    case PROPERTY_ACTION_GET_GRAPHIC_OFFSET: GraphicOffsetOrName(c, false); break;
    case PROPERTY_ACTION_GET_GRAPHIC_NAME: GraphicOffsetOrName(c, true); break;
    case PROPERTY_ACTION_GET_GRAPHIC_RATIO: GetGraphicRatio(c); break;
    case PROPERTY_ACTION_GET_GRAPHIC_UNIT: GetGraphicUnit(c); break;
    case PROPERTY_ACTION_GET_FF65_DATA: GetDataRecord(c, SIG_DATA_FF65, SIG_DATA_FF66); break;
    case PROPERTY_ACTION_GET_FFDC_DATA: GetDataRecord(c, SIG_DATA_FFDC, SIG_DATA_FFF9); break;
    case PROPERTY_ACTION_GET_FILE_DATE: GetFileDate(c); break;
    case PROPERTY_ACTION_GET_FILE_SIZE:
    case PROPERTY_ACTION_GET_FILE_SIZE_OTHER: GetFileSize(c); break;
    case PROPERTY_ACTION_GET_GRAPHIC_STORAGE: GetGraphicStorage(c); break;
    // Handled by another module, which gets no reference to record or temporary and so can only
    // change the length, leave and status.
    case PROPERTY_ACTION_SET_GRAPHIC_STORAGE: RunGraphicStorageCase(context, signature, length, leave, status); break;
    case PROPERTY_ACTION_TEXT_ENVELOPE_WRAP:
    case PROPERTY_ACTION_TEXT_ENVELOPE: TextEnvelope(c); break;
    case PROPERTY_ACTION_SET_CELL_COLOR_RECORDS: SetCellColor(c); break;
    default: break;
    }
}

bool HasPropertyStartStep(WORD action) {
    return action == PROPERTY_ACTION_TEXT_ENVELOPE_WRAP || action == PROPERTY_ACTION_TEXT_ENVELOPE;
}
// Same answer as for the start step, so that an action which opens a link also closes it.
bool HasPropertyStopStep(WORD action) { return HasPropertyStartStep(action); }

// Opens the link in front of the chunk's records, with text1 and p1 as its data. The record
// arguments are not used.
WORD RunPropertyStartStep(chunk_process_state* context, const BYTE*, WORD, DWORD) {
    if (!context) return STATUS_BAD_ARGUMENT;
    const DWORD notRead = context->action == PROPERTY_ACTION_TEXT_ENVELOPE_WRAP ? 1 : 0;
    return static_cast<WORD>(GenerateLinkBeginFromEventData(context->text1, context->p1, context, notRead, 1));
}

// Closes what RunPropertyStartStep opened.
WORD RunPropertyStopStep(chunk_process_state* context, const BYTE*, WORD, DWORD) {
    if (!context) return STATUS_BAD_ARGUMENT;
    return static_cast<WORD>(GenerateLinkEnd(context, SIG_V4HOTSPOT_END));
}
