// Link answers and link rewrites inside a chunk.
#include "engine/link_actions.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/cd_records.h"
#include "core/item.h"
#include "core/little_endian.h"
#include "core/messages.h"
#include "core/record_codec.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/property_actions.h"
#include "generation/link_builders.h"
#include "generation/process_state.h"
#include "generation/record_sink.h"
#include "platform/database.h"
#include "platform/memory.h"

// LookupLink sends this when an index cannot be turned into a note link. The record being worked
// on then gives no answer and is not rewritten.
const char kBrokenLinksMessage[] = "DOVRA: Broken $Links reference";

namespace {

using record_fields::IsHotspotBegin;
using record_fields::IsLinkData;

// The two doc link records differ in what follows their 4-byte head: 0xFF91 has a 2-byte index
// into the note's link table, 0xFF92 has the 40-byte note link itself. The NUL-separated texts
// come after that.
enum : WORD {
    SIG_DOCLINK_INDEX = 0xFF91,
    SIG_DOCLINK = 0xFF92,
};
// The kind sits at byte 8 of a link-data record and decides what lies between its popup text and
// its last text: nothing for a URL, a note link or an index for a doc link.
enum : WORD {
    LINK_KIND_URL = 1,
    LINK_KIND_DOC = 2,
};
// The target sits at byte 10 of a link-data record. RewriteLinkData moves it between these values
// when the markers set or clear the view or note id.
enum : WORD {
    LINK_TARGET_NOTE = 1,
    LINK_TARGET_VIEW = 2,
    LINK_TARGET_DATABASE = 5,
};
// A hotspot counts as a URL only with this type at byte 4 and the flag below set in the flags at
// byte 8; LinkProperty and SetUrl test both.
constexpr WORD kUrlHotspotType = 11;
constexpr DWORD kUrlHotspotFlag = 0x1000;
constexpr DWORD kHotspotHead = 16;
constexpr DWORD kLinkDataHead = 28;
// 4 bytes of record head and the 2-byte index.
constexpr DWORD kIndexTextsAt = 6;
// 4 bytes of record head and the 40-byte note link.
constexpr DWORD kNoteLinkTextsAt = 44;
constexpr DWORD kNoteLinkSize = sizeof(NOTELINK);
constexpr DWORD kLinkTableHead = 4;  // type word and count
constexpr DWORD kUrlAnswerMax = SESSION_TEXT_SIZE - 1;

// A stretch of bytes without a NUL of its own. It owns nothing: it points into the record it was
// read from, or into a marker text, and must be copied while that still lives.
struct text_piece {
    const BYTE* text;
    DWORD length;
};

// The fields of a link-data record that lie inside it.
struct link_data_fields {
    DWORD flags;
    WORD kind;
    WORD target;
    text_piece hint;
    text_piece popup;
    DWORD link_at;    // the note link or index
    DWORD link_size;  // 40 or 2
    text_piece last;  // anchor, URL or name
    // Set last, once the texts and the link are known to lie inside the record. Without it only
    // flags, kind and target may have been read, so callers leave the record alone.
    bool valid;
};

// The texts lie in another order than their lengths: the head gives last, hint and popup at bytes
// 12, 14 and 16, while the body holds hint, popup, link, last. With a hint of 5, a popup of 3 and
// a note link, the link is at 28 + 5 + 3 = 36 and the last text at 36 + 40 = 76.
link_data_fields ReadLinkData(const BYTE* data, DWORD length) {
    link_data_fields f{};
    if (length < kLinkDataHead) return f;
    f.flags = DwordOrZero(data, length, 4);
    f.kind = WordOrZero(data, length, 8);
    f.target = WordOrZero(data, length, 10);
    const DWORD last = WordOrZero(data, length, 12);
    const DWORD hint = WordOrZero(data, length, 14);
    const DWORD popup = WordOrZero(data, length, 16);
    if (kLinkDataHead + hint + popup > length) return f;
    f.hint = {data + kLinkDataHead, hint};
    f.popup = {data + kLinkDataHead + hint, popup};
    f.link_at = kLinkDataHead + hint + popup;
    DWORD lastAt = f.link_at;
    if (f.kind == LINK_KIND_DOC) {
        f.link_size = (f.flags & LINKDATA_FLAG_NOTELINK) ? kNoteLinkSize : 2;
        lastAt += f.link_size;
    } else if (f.kind != LINK_KIND_URL) {
        lastAt += 8;  // a replica id before the resource name
    }
    // lastAt is compared first so that length - lastAt cannot wrap below zero.
    if (lastAt > length || last > length - lastAt) return f;
    f.last = {data + lastAt, last};
    f.valid = true;
    return f;
}

// The three NUL-separated texts of a doc link record; a missing one is
// empty.
struct doc_texts {
    text_piece popup, hint, anchor;
    text_piece after_first;  // everything after the first NUL
};

// Nothing is copied. "Pop", NUL, "Srv", NUL, "A" gives popup "Pop", hint "Srv", anchor "A", and
// after_first holds everything from "Srv" on.
doc_texts SplitTexts(const BYTE* texts, DWORD length) {
    doc_texts t{};
    const BYTE* end = texts + length;
    auto take = [&](const BYTE*& at) {
        const BYTE* nul = static_cast<const BYTE*>(std::memchr(at, 0, static_cast<size_t>(end - at)));
        text_piece piece{at, static_cast<DWORD>((nul ? nul : end) - at)};
        // At the end of the texts at stays on end, so the pieces still to be taken come out with
        // length 0.
        at = nul ? nul + 1 : end;
        return piece;
    };
    const BYTE* at = texts;
    t.popup = take(at);
    t.after_first = {at, static_cast<DWORD>(end - at)};
    t.hint = take(at);
    t.anchor = take(at);
    return t;
}

text_piece CutAtNul(text_piece piece) {
    const void* nul = std::memchr(piece.text, 0, piece.length);
    if (nul) piece.length = static_cast<DWORD>(static_cast<const BYTE*>(nul) - piece.text);
    return piece;
}

// The note of the item being processed goes before the context's own note, since an index counts
// in the link table of the note that holds the record.
NOTEHANDLE NoteOf(const chunk_process_state* context) {
    if (context->chunk_item && context->chunk_item->note_handle) return context->chunk_item->note_handle;
    return context->note_handle;
}

// The entry of the note's link table, or false (the message sent) when
// the note has no table or the index does not find a whole entry.
bool LookupLink(const chunk_process_state* context, WORD index, NOTELINK* link) {
    const NOTEHANDLE note = NoteOf(context);
    BLOCKID value{};
    DWORD valueLength = 0;
    bool found = false;
    // $FormLinks is tried only when $Links is not found; a $Links table that is too short for the
    // index does not lead to it.
    if (note && (NSFItemInfo(note, "$Links", 6, nullptr, nullptr, &value, &valueLength) == NOERROR ||
                 NSFItemInfo(note, "$FormLinks", 10, nullptr, nullptr, &value, &valueLength) == NOERROR)) {
        const BYTE* table = static_cast<const BYTE*>(OSLockBlock(value));
        if (table) {
            const DWORD count = WordOrZero(table, valueLength, 2);
            // The index counts from 0, so index 2 is read at 4 + 40 * 2 = 84. The value must hold
            // as many entries as its count claims, not just the wanted one, or the table counts as
            // broken.
            if (index < count && valueLength >= kLinkTableHead + kNoteLinkSize * count) {
                // Copied out while the block is locked, because the table pointer must not be used
                // after the unlock.
                std::memcpy(link, table + kLinkTableHead + kNoteLinkSize * index, kNoteLinkSize);
                found = true;
            }
            OSUnlockBlock(value);
        }
    }
    if (!found) SendToMessageHandler(kBrokenLinksMessage);
    return found;
}

// The note link of a doc link or link-data record: from the record, or
// through its index. False for a broken reference or a short record.
bool NoteLinkOf(const chunk_process_state* context, WORD signature, const BYTE* data, DWORD length,
                const link_data_fields* fields, NOTELINK* link) {
    if (signature == SIG_DOCLINK) {
        if (length < kNoteLinkTextsAt) return false;
        std::memcpy(link, data + 4, kNoteLinkSize);
        return true;
    }
    if (signature == SIG_DOCLINK_INDEX)
        return length >= kIndexTextsAt && LookupLink(context, WordOrZero(data, length, 4), link);
    if (!fields || !fields->valid) return false;
    if (fields->link_size == kNoteLinkSize) {
        std::memcpy(link, data + fields->link_at, kNoteLinkSize);
        return true;
    }
    return LookupLink(context, WordOrZero(data, length, fields->link_at), link);
}

// Writes 16 hex digits per time, the high half Innards[1] first: 0x1A and 0xFF give
// "0000001A000000FF". The buffer of 40 takes a count of at most 2, which is 32 digits and the NUL;
// a 16-byte id is passed as two times.
void AnswerHex(char* place, size_t size, const CD_TIMEDATE* parts, int count) {
    char text[40] = "";
    size_t at = 0;
    for (int i = 0; i < count; ++i)
        at += std::snprintf(text + at, sizeof text - at, "%.8lx%.8lx", static_cast<unsigned long>(parts[i].Innards[1]),
                            static_cast<unsigned long>(parts[i].Innards[0]));
    for (char* c = text; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    std::snprintf(place, size, "%s", text);
}

bool IsDocLink(WORD signature, const BYTE* data, DWORD length) {
    if (signature == SIG_DOCLINK || signature == SIG_DOCLINK_INDEX) return true;
    return IsLinkData(signature) && WordOrZero(data, length, 8) == LINK_KIND_DOC;
}

// Action 15.
void LinkProperty(chunk_process_state* context, WORD signature, const BYTE* data, DWORD length) {
    if (context->first_match) return;
    char* answer = context->session->property_text;
    const DWORD size = sizeof context->session->property_text;
    if (context->p1 == PROPERTY_LINK_URL) {
        // The length test also guards length - kHotspotHead below from wrapping.
        if (IsHotspotBegin(signature) && WordOrZero(data, length, 4) == kUrlHotspotType &&
            (DwordOrZero(data, length, 8) & kUrlHotspotFlag) && length >= kHotspotHead) {
            DWORD n = WordOrZero(data, length, 12);
            // The URL length comes from the record itself, so it is cut to the bytes that are
            // there.
            if (n > length - kHotspotHead) n = length - kHotspotHead;
            record_fields::CopyText(answer, kUrlAnswerMax + 1, data + kHotspotHead, n);
            context->first_match = 1;
        } else if (IsLinkData(signature) && WordOrZero(data, length, 8) == LINK_KIND_URL) {
            const link_data_fields f = ReadLinkData(data, length);
            if (!f.valid) return;
            record_fields::CopyText(answer, size, f.last.text, f.last.length);
            context->first_match = 1;
        }
        return;
    }
    if (!IsDocLink(signature, data, length)) return;
    // Cleared before the link is looked up, so a broken link leaves an empty answer and not the
    // text of an earlier call.
    answer[0] = '\0';
    link_data_fields fields{};
    doc_texts texts{};
    if (IsLinkData(signature)) {
        fields = ReadLinkData(data, length);
        if (!fields.valid) return;
    } else {
        const DWORD at = signature == SIG_DOCLINK ? kNoteLinkTextsAt : kIndexTextsAt;
        if (length < at) return;
        texts = SplitTexts(data + at, length - at);
    }
    NOTELINK link{};
    if (!NoteLinkOf(context, signature, data, length, &fields, &link)) return;
    const bool linkData = IsLinkData(signature);
    switch (context->p1) {
    case PROPERTY_LINK_NOTE_UNID: AnswerHex(answer, size, &link.NoteFile, 2); break;
    case PROPERTY_LINK_VIEW_UNID: AnswerHex(answer, size, &link.ViewFile, 2); break;
    case PROPERTY_LINK_REPLICA_ID: AnswerHex(answer, size, &link.File, 1); break;
    case PROPERTY_LINK_HINT_SERVER: {
        // In a doc link record the hint is the second text, so what follows it, the anchor, is cut
        // off at the NUL.
        const text_piece hint = linkData ? fields.hint : CutAtNul(texts.after_first);
        record_fields::CopyText(answer, size, hint.text, hint.length);
        break;
    }
    case PROPERTY_LINK_POPUP_TEXT: {
        const text_piece popup = linkData ? fields.popup : texts.popup;
        record_fields::CopyText(answer, size, popup.text, popup.length);
        break;
    }
    case PROPERTY_LINK_ANCHOR_TEXT: {
        const text_piece anchor = linkData ? fields.last : texts.anchor;
        record_fields::CopyText(answer, size, anchor.text, anchor.length);
        break;
    }
    // An unknown property on a readable doc link keeps the empty answer and still ends the search.
    default: break;
    }
    context->first_match = 1;
}

// The lengths must be equal, so a prefix does not match; a null text matches only an empty piece.
bool SameText(text_piece piece, const char* text, bool caseSensitive) {
    if (!text) text = "";
    const size_t n = std::strlen(text);
    if (n != piece.length) return false;
    return caseSensitive ? std::memcmp(piece.text, text, n) == 0
                         : strncasecmp(reinterpret_cast<const char*>(piece.text), text, n) == 0;
}

// The places of from_doclink stand for replica id, view, note, popup and hint, and only those
// holding 'Y' are compared. With "YNNYN" the replica id and the popup must both match; with no 'Y'
// each link passes. The popup is compared with case, the hint without.
bool PassesFilters(const chunk_process_state* context, const NOTELINK& link, text_piece popup, text_piece hint) {
    const NOTELINK& filter = context->session->internal->filter_note_link;
    if (from_doclink[0] == 'Y' && std::memcmp(&link.File, &filter.File, 8) != 0) return false;
    if (from_doclink[1] == 'Y' && std::memcmp(&link.ViewFile, &filter.ViewFile, 16) != 0) return false;
    if (from_doclink[2] == 'Y' && std::memcmp(&link.NoteFile, &filter.NoteFile, 16) != 0) return false;
    if (from_doclink[3] == 'Y' && !SameText(popup, from_popup, true)) return false;
    if (from_doclink[4] == 'Y' && !SameText(hint, from_hint, false)) return false;
    return true;
}

// The markers' ids and texts over the found ones.
void ApplyMarkers(const chunk_process_state* context, NOTELINK& link, text_piece& popup, text_piece& hint) {
    const NOTELINK& made = context->session->internal->note_link;
    if (to_doclink[0] == 'Y') std::memcpy(&link.File, &made.File, 8);
    if (to_doclink[1] == 'Y') std::memcpy(&link.ViewFile, &made.ViewFile, 16);
    if (to_doclink[2] == 'Y') std::memcpy(&link.NoteFile, &made.NoteFile, 16);
    if (to_doclink[3] == 'Y') popup = {reinterpret_cast<const BYTE*>(to_popup ? to_popup : ""),
                                       static_cast<DWORD>(std::strlen(to_popup ? to_popup : ""))};
    if (to_doclink[4] == 'Y') hint = {reinterpret_cast<const BYTE*>(to_hint ? to_hint : ""),
                                      static_cast<DWORD>(std::strlen(to_hint ? to_hint : ""))};
}

bool AllZero(const void* data, size_t n) {
    const BYTE* b = static_cast<const BYTE*>(data);
    for (size_t i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

// Action 2362 on a doc link record: written as 0xFF92 by the case itself.
void RewriteDocLink(chunk_process_state* context, WORD signature, const BYTE* data, DWORD& length,
                    tarvo_allocation*& temporary, bool& leave, WORD& status) {
    // The texts start at byte 44 or at byte 6, depending on whether the record holds the link or
    // an index.
    const DWORD at = signature == SIG_DOCLINK ? kNoteLinkTextsAt : kIndexTextsAt;
    if (length < at) return;
    doc_texts texts = SplitTexts(data + at, length - at);
    NOTELINK link{};
    if (!NoteLinkOf(context, signature, data, length, nullptr, &link)) return;
    if (!PassesFilters(context, link, texts.popup, texts.hint)) return;
    ApplyMarkers(context, link, texts.popup, texts.hint);
    const DWORD anchor = texts.anchor.length;
    // 46 is the 44 bytes before the texts plus the NULs of popup and hint; the anchor brings its
    // own NUL only when there is one. A popup of 3, a hint of 5 and an anchor of 2 give 46 + 3 + 5
    // + 2 + 1 = 57.
    const DWORD total = 46 + texts.popup.length + texts.hint.length + anchor + (anchor ? 1 : 0);
    BYTE* out = record_fields::NewRecord(context, total, temporary, status);
    if (!out) {
        leave = true;
        return;
    }
    PutWord(out, 0, SIG_DOCLINK);
    PutWord(out, 2, static_cast<WORD>(total));
    std::memcpy(out + 4, &link, kNoteLinkSize);
    DWORD put = kNoteLinkTextsAt;
    std::memcpy(out + put, texts.popup.text, texts.popup.length);
    // The step of one more leaves room for the NUL. That byte is not written here and keeps the
    // value it has in the block from NewRecord.
    put += texts.popup.length + 1;
    std::memcpy(out + put, texts.hint.text, texts.hint.length);
    put += texts.hint.length + 1;
    if (anchor) std::memcpy(out + put, texts.anchor.text, anchor);
    // The head keeps the true length while the sink gets it rounded up to even: 57 in the record,
    // 58 bytes written.
    status = CopyCDUpdated(out, SIG_DOCLINK, (total + 1) & ~1u, &context->sink);
    MarkModified(context);
    // The new record has already gone to the sink, so the caller gets length 0 instead of the old
    // record's length.
    length = 0;
    if (status != NOERROR) leave = true;
}

// Action 2362 on a link-data record of a doc link.
void RewriteLinkData(chunk_process_state* context, const BYTE* data, DWORD length, const BYTE*& record,
                     DWORD& outLength, tarvo_allocation*& temporary, bool& leave, WORD& status) {
    const link_data_fields f = ReadLinkData(data, length);
    if (!f.valid) return;
    text_piece hint = CutAtNul(f.hint), popup = CutAtNul(f.popup), anchor = CutAtNul(f.last);
    NOTELINK link{};
    if (!NoteLinkOf(context, WordOrZero(data, length, 0), data, length, &f, &link)) return;
    if (!PassesFilters(context, link, popup, hint)) return;
    ApplyMarkers(context, link, popup, hint);
    const DWORD total = kLinkDataHead + kNoteLinkSize + hint.length + popup.length + anchor.length;
    BYTE* out = record_fields::NewRecord(context, total, temporary, status);
    if (!out) {
        leave = true;
        return;
    }
    // The head is copied whole first, which keeps the fields not touched here; length, flags, text
    // lengths and target are then written over it.
    std::memcpy(out, data, kLinkDataHead);
    PutWord(out, 2, static_cast<WORD>(total));
    // Without this flag a reader would take the first 2 bytes of the note link for an index.
    PutDword(out, 4, f.flags | LINKDATA_FLAG_NOTELINK);
    DWORD put = kLinkDataHead;
    std::memcpy(out + put, hint.text, hint.length);
    PutWord(out, 14, static_cast<WORD>(hint.length));
    put += hint.length;
    std::memcpy(out + put, popup.text, popup.length);
    PutWord(out, 16, static_cast<WORD>(popup.length));
    put += popup.length;
    std::memcpy(out + put, &link, kNoteLinkSize);
    put += kNoteLinkSize;
    std::memcpy(out + put, anchor.text, anchor.length);
    PutWord(out, 12, static_cast<WORD>(anchor.length));
    WORD target = f.target;
    // The target must agree with the ids now in the link. The view step comes before the note step
    // so that a database target can climb both: with a view and a note set by the markers it goes
    // from 5 to 2 here and from 2 to 1 below.
    if (to_doclink[1] == 'Y') {
        const bool noView = AllZero(&link.ViewFile, 16);
        if (noView && (target == LINK_TARGET_NOTE || target == LINK_TARGET_VIEW)) target = LINK_TARGET_DATABASE;
        else if (!noView && target == LINK_TARGET_DATABASE) target = LINK_TARGET_VIEW;
    }
    if (to_doclink[2] == 'Y') {
        const bool noNote = AllZero(&link.NoteFile, 16);
        if (noNote && target == LINK_TARGET_NOTE) target = LINK_TARGET_VIEW;
        else if (!noNote && target == LINK_TARGET_VIEW) target = LINK_TARGET_NOTE;
    }
    PutWord(out, 10, target);
    record = out;
    outLength = (total + 1) & ~1u;
    MarkModified(context);
}

void SetLinkProperties(chunk_process_state* context, WORD signature, const BYTE*& record, DWORD& length,
                       tarvo_allocation*& temporary, bool& leave, WORD& status) {
    const BYTE* data = record;
    if (signature == SIG_DOCLINK || signature == SIG_DOCLINK_INDEX) {
        RewriteDocLink(context, signature, data, length, temporary, leave, status);
    } else if (IsLinkData(signature) && WordOrZero(data, length, 8) == LINK_KIND_DOC) {
        // length is passed twice, by value as the old record's size and by reference for the new
        // one, so setting the result does not disturb the reading.
        RewriteLinkData(context, data, length, record, length, temporary, leave, status);
    } else if ((signature == SIG_CD_BEGIN || signature == SIG_CD_END) &&
               WordOrZero(data, length, 4) == SIG_DOCLINK_INDEX) {
        BYTE* out = record_fields::NewRecord(context, length, temporary, status);
        if (!out) {
            leave = true;
            return;
        }
        std::memcpy(out, data, length);
        // Byte 4 of a BEGIN or END record names a record signature. RewriteDocLink writes indexed
        // links as 0xFF92, so the name is changed to that; the length stays the same.
        PutWord(out, 4, SIG_DOCLINK);
        record = out;
        MarkModified(context);
    }
}

// Action 55: the URL of URL hotspots and URL link-data records becomes
// text1, in a block sized to the new record.
void SetUrl(chunk_process_state* context, WORD signature, const BYTE*& record, DWORD& length,
            tarvo_allocation*& temporary, bool& leave, WORD& status) {
    if (context->p1 != PROPERTY_LINK_URL) return;
    const BYTE* data = record;
    const char* url = context->text1 ? context->text1 : "";
    const DWORD n = static_cast<DWORD>(std::strlen(url));
    DWORD head = 0;
    if (IsHotspotBegin(signature) && WordOrZero(data, length, 4) == kUrlHotspotType &&
        (DwordOrZero(data, length, 8) & kUrlHotspotFlag) && length >= kHotspotHead) {
        head = kHotspotHead;
    } else if (IsLinkData(signature) && WordOrZero(data, length, 8) == LINK_KIND_URL) {
        const link_data_fields f = ReadLinkData(data, length);
        if (!f.valid) return;
        // For a URL record link_at is where the URL begins, so the copied head includes hint and
        // popup: with 5 and 3 characters it is 36 bytes, and a URL of 20 makes a record of 56.
        head = f.link_at;
    } else {
        return;
    }
    BYTE* out = record_fields::NewRecord(context, head + n, temporary, status);
    if (!out) {
        leave = true;
        return;
    }
    std::memcpy(out, data, head);
    std::memcpy(out + head, url, n);
    // Both record types keep the URL length at byte 12, so one write serves either. Bytes after
    // the old URL are not carried over.
    PutWord(out, 12, static_cast<WORD>(n));
    PutWord(out, 2, static_cast<WORD>(head + n));
    record = out;
    length = (head + n + 1) & ~1u;
    context->first_match = 1;
    MarkModified(context);
}

}  // namespace

// Must name the same actions as the switch in RunLinkCase, which does nothing for others.
bool IsLinkAction(WORD action) {
    return action == LINK_ACTION_GET_LINK_PROPERTY || action == LINK_ACTION_SET_URL ||
           action == LINK_ACTION_SET_LINK_PROPERTIES;
}

// record and length go in and out. Afterwards they are unchanged if the record did not match or
// was only read, describe a new block if it was rewritten, or have length 0 if a doc link already
// went to the sink. When no block can be had, leave is set and record still points at the old
// data.
void RunLinkCase(chunk_process_state* context, WORD signature, const BYTE*& record, DWORD& length,
                 tarvo_allocation*& temporary, bool& leave, WORD& status) {
    if (!context || !record) return;
    switch (context->action) {
    case LINK_ACTION_GET_LINK_PROPERTY: LinkProperty(context, signature, record, length); break;
    case LINK_ACTION_SET_LINK_PROPERTIES:
        SetLinkProperties(context, signature, record, length, temporary, leave, status);
        break;
    case LINK_ACTION_SET_URL: SetUrl(context, signature, record, length, temporary, leave, status); break;
    default: break;
    }
}
