// Searches by name and by text over the item's record list. Every field is
// read only after the record's length has been checked: a record too short
// for a test does not match.
#include "engine/target_search.h"

#include <cstring>
#include <new>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/item.h"
#include "core/little_endian.h"
#include "core/record_codec.h"
#include "core/session.h"
#include "engine/chunk.h"
#include "engine/definition.h"
#include "engine/target_types.h"
#include "generation/text_search.h"
#include "platform/composite.h"
#include "platform/database.h"
#include "platform/ods.h"

namespace {

constexpr WORD kBegin = 0xDD;
constexpr WORD kEnd = 0xDE;
constexpr WORD kPreTable = 0xFFFB;
constexpr WORD kButton = 0xFFAB;
constexpr WORD kLayer = 0x6C;
constexpr WORD kIdName = 0xFF7A;
constexpr WORD kText = 0xFF85;
constexpr WORD kColorValue = 0xD2;

// In a kIdName record the word at offset 4 gives the length of the string that starts at offset
// 26; only that string is compared.
constexpr DWORD kIdLengthOffset = 4;
constexpr DWORD kIdTextOffset = 26;
constexpr DWORD kButtonTextOffset = sizeof(CDBUTTON);
constexpr DWORD kTextHead = 8;  // header and FONTID
constexpr DWORD kTextFontOffset = 4;
constexpr DWORD kColorOffset = 2;
constexpr DWORD kColorBytes = 8;

// The construct a BEGIN or END names; 0 when the record is too short.
WORD Wrapped(const record_storage* node) {
    WORD value = 0;
    return ReadWord(node->data, node->length, 4, &value) ? value : 0;
}

// Wrapped answers 0 for a short record and the constructs passed here are nonzero, so a truncated
// BEGIN or END never counts as an edge.
bool IsBlockEdge(const record_storage* node, WORD edge, WORD construct) {
    return node->signature == edge && Wrapped(node) == construct;
}

// Null when a link of the chain is missing; the search loops then run zero times and answer 0.
record_storage* FirstRecord(TarvoRTChunk* chunk) {
    if (!chunk || !chunk->item || !chunk->item->internal || !chunk->item->internal->pending) return nullptr;
    return chunk->item->internal->pending->records;
}

// Both limits are inclusive: with first 3 and last 5, inside accepts 3, 4 and 5, otherwise 6 and
// up, where first plays no part. FindNextTarget_OneCDRecord applies its limits differently, so the
// two are not interchangeable.
bool InWindow(DWORD inside, WORD number, WORD first, DWORD last) {
    return inside ? number >= first && number <= last : number > last;
}

// The first naming record before the block's END, or null.
const record_storage* LookAhead(const record_storage* node, WORD construct, WORD naming) {
    // Depth is not tracked: the first END of the same construct closes the search, even if another
    // BEGIN came in between. A record of length 0 ends the list here as in the callers.
    for (const record_storage* n = node->next; n && n->length; n = n->next) {
        if (IsBlockEdge(n, kEnd, construct)) return nullptr;
        if (n->signature == naming) return n;
    }
    return nullptr;
}

struct NamedText {
    const char* text = nullptr;
    WORD length = 0;
};

// The name a naming record carries; none when the record is too short
// for the length it claims.
bool NameOf(const record_storage* node, WORD naming, NamedText* out) {
    if (naming == kIdName) {
        WORD length = 0;
        if (!ReadWord(node->data, node->length, kIdLengthOffset, &length)) return false;
        // The first test must stay ahead of the subtraction, which is unsigned and would wrap for
        // a record under 26 bytes. With 30 bytes there is room for 4 characters, so a stated
        // length of 5 is refused.
        if (node->length < kIdTextOffset || node->length - kIdTextOffset < length) return false;
        out->text = reinterpret_cast<const char*>(node->data) + kIdTextOffset;
        out->length = length;
        return true;
    }
    // This record states its total length in the word at offset 2, and the name is whatever
    // follows the fixed structure: a claim of kButtonTextOffset + 6 gives 6 characters. Checking
    // the claim from both sides keeps the subtraction from wrapping and the text inside the
    // record.
    WORD claimed = 0;
    if (!ReadWord(node->data, node->length, 2, &claimed)) return false;
    if (claimed < kButtonTextOffset || claimed > node->length) return false;
    out->text = reinterpret_cast<const char*>(node->data) + kButtonTextOffset;
    out->length = static_cast<WORD>(claimed - kButtonTextOffset);
    return true;
}

}  // namespace

// Walks the list once, numbering records and counting constructs side by side. The window is
// tested against the record number, while the answer is the construct count, so constructs before
// the window still raise the ordinal.
WORD FindNamedChunkInternal(TarvoRTChunk* chunk, DWORD inside, WORD first, DWORD last, const char* name,
                            WORD nameLength, WORD matchKind, WORD targetType) {
    if (!chunk || first == 0 || last == 0) return 0;
    WORD construct = 0, naming = 0;
    switch (targetType) {
    case TARGETTYPE_TABLE:
        construct = kPreTable;
        naming = kIdName;
        break;
    case TARGETTYPE_BUTTON:
        construct = kButton;
        naming = kButton;
        break;
    case TARGETTYPE_LAYER:
        construct = kLayer;
        naming = kIdName;
        break;
    default:
        return 0;
    }
    WORD count = 0, number = 0;
    bool inBlock = false;
    const record_storage* namingRecord = nullptr;
    for (const record_storage* node = FirstRecord(chunk); node && node->length; node = node->next) {
        ++number;
        // A bare button names itself, for this record only.
        const record_storage* held = namingRecord;
        if (IsBlockEdge(node, kBegin, construct)) {
            ++count;
            inBlock = true;
            // The name is fetched at BEGIN and stays in force until END, so each record of the
            // block can bring the match. With BEGIN at record 4 and a window of 5 to 9, record 5
            // still tests this block's name.
            namingRecord = held = LookAhead(node, construct, naming);
        } else if (IsBlockEdge(node, kEnd, construct)) {
            inBlock = false;
            namingRecord = held = nullptr;
        } else if (node->signature == construct && !inBlock) {
            // Inside a block the BEGIN has already counted the construct, so its own record must
            // not count again. Where construct and naming differ, a bare record raises the count
            // but has no name to match.
            ++count;
            held = construct == naming ? node : nullptr;
        }
        if (!held || !InWindow(inside, number, first, last)) continue;
        NamedText text;
        if (!NameOf(held, naming, &text)) continue;
        if (MatchStringInBuffer(text.text, text.length, name, nameLength, matchKind, chunk->TextWildcards,
                                chunk->CaseSensitive, chunk->AccentSensitive, chunk->SearchWordBoundaries,
                                chunk->RegularExpression, nullptr, nullptr))
            return count;
    }
    return 0;
}

// Numbers records and counts runs in one pass, as FindNamedChunkInternal does, then puts each text
// record in the window through the font filter first and the text match second.
WORD FindTextChunkInternal(TarvoRTChunk* chunk, DWORD inside, WORD first, WORD last, const char* text,
                           WORD textLength, WORD matchKind, const font_override* filter, const DWORD* filterFlags) {
    if (!chunk || first == 0 || last == 0) return 0;
    WORD count = 0, number = 0;
    bool inBlock = false;
    const record_storage* colorRecord = nullptr;
    for (const record_storage* node = FirstRecord(chunk); node && node->length; node = node->next) {
        ++number;
        if (IsBlockEdge(node, kBegin, kText)) {
            ++count;
            inBlock = true;
            // The color record may come after BEGIN, so it is fetched ahead and handed to the
            // filter with every text record up to END.
            colorRecord = LookAhead(node, kText, kColorValue);
            continue;
        }
        if (IsBlockEdge(node, kEnd, kText)) {
            inBlock = false;
            colorRecord = nullptr;
            continue;
        }
        if (node->signature != kText) continue;
        // Text records between BEGIN and END share one ordinal: BEGIN, text, text, END, text
        // counts 1 for the block and 2 for the last. Each is searched separately, so a phrase
        // split across two records does not match.
        if (!inBlock) ++count;
        // The length test comes after the count, so a short record keeps its place in the
        // numbering, and before the subtraction of kTextHead below, which would otherwise wrap.
        if (!InWindow(inside, number, first, last) || node->length < kTextHead) continue;

        FONTID font;
        // Copied out because the field need not be aligned for a FONTID inside the record bytes.
        std::memcpy(&font, node->data + kTextFontOffset, sizeof font);
        const BYTE* color = colorRecord && colorRecord->length >= kColorOffset + kColorBytes
                                ? colorRecord->data + kColorOffset
                                : nullptr;
        if (!FontNotFilteredExt(&font, color, filter, filterFlags)) continue;
        // Without a text condition the font filter alone decides.
        if (matchKind == MATCH_NONE) return count;

        const BYTE* characters = node->data + kTextHead;
        const DWORD available = node->length - kTextHead;
        // Clamped before the cast, which would otherwise keep only the low 16 bits: 70000
        // characters would become 4464 instead of 65535.
        const WORD runLength = static_cast<WORD>(available > 0xFFFF ? 0xFFFF : available);
        // These starting values stand when the search text is empty: an exact, leading or
        // substring match then succeeds at once, and an ending match only on a run without
        // characters.
        LONG position = 0;
        WORD matched = 0;
        if (textLength != 0) {
            position = SearchBuffer(characters, runLength, reinterpret_cast<const BYTE*>(text), textLength,
                                    chunk->TextWildcards, chunk->CaseSensitive, chunk->AccentSensitive,
                                    chunk->SearchWordBoundaries, chunk->RegularExpression, &matched, nullptr);
        }
        bool accepted = true;
        switch (matchKind) {
        case MATCH_EXACT:
            accepted = position == 0 && matched >= textLength;
            break;
        case MATCH_STARTS:
            accepted = position == 0;
            break;
        case MATCH_ENDS:
            // The sign is tested before the cast, since a negative position would turn into a huge
            // DWORD. In a run of 11 characters, a match of 5 at position 6 reaches the end.
            accepted = position >= 0 && static_cast<DWORD>(position) + matched == runLength;
            break;
        case MATCH_SUBSTRING:
            accepted = position >= 0;
            break;
        default:
            break;
        }
        if (accepted) return count;
    }
    return 0;
}

namespace {

// Returned by the callback to end the walk, which lets FindNextTarget tell a hit from a walk that
// failed.
constexpr STATUS kStopEnumeration = 257;
constexpr DWORD kHotspotTypeOffset = 4;
constexpr DWORD kHotspotFlagsOffset = 8;
constexpr DWORD kActionFlag = 0x10;
constexpr DWORD kUrlFlag = 0x1000;

// Shared by all callbacks of one search. The number runs on across the item's values: if the first
// holds 10 records, the next one starts at 11.
struct next_target_state {
    DWORD inside;
    WORD first;
    WORD last;
    WORD number;
    WORD found;
    char native[codec::kMaxRecordLength + 2];
};

// On false, out is left untouched. The copy also spares callers any alignment concern.
bool ReadAt(const char* record, DWORD length, DWORD offset, void* out, size_t size) {
    if (length < offset + size) return false;
    std::memcpy(out, record + offset, size);
    return true;
}

// Flags are read only for the types that depend on them: type 3 is settled with 6 bytes, while
// types 2 and 11 need 12. Type 11 with 0x1000 set gives TARGETTYPE_URLLINK.
WORD HotspotTarget(const char* record, DWORD length) {
    WORD type = 0;
    if (!ReadAt(record, length, kHotspotTypeOffset, &type, sizeof type)) return 0;
    DWORD flags = 0;
    switch (type) {
    case 1:
    case 22:
        return TARGETTYPE_POPUP;
    case 2:
        if (!ReadAt(record, length, kHotspotFlagsOffset, &flags, sizeof flags)) return 0;
        return flags & kActionFlag ? TARGETTYPE_ACTIONHOTSPOT : TARGETTYPE_HOTSPOT;
    case 3:
        return TARGETTYPE_BUTTON;
    case 4:
        return TARGETTYPE_FILE;
    case 7:
    case 12:
    case 13:
        return TARGETTYPE_SECTION;
    case 11:
        if (!ReadAt(record, length, kHotspotFlagsOffset, &flags, sizeof flags)) return 0;
        return flags & kUrlFlag ? TARGETTYPE_URLLINK : TARGETTYPE_HYPERLINK;
    case 14:
        return TARGETTYPE_SUBFORM;
    default:
        return TARGETTYPE_HOTSPOT;
    }
}

WORD Classify(const char* record, WORD signature, DWORD length) {
    switch (signature) {
    case 0xFF91:
    case 0xFF92:
        return TARGETTYPE_DOCLINK;
    case 0xA3:
        return TARGETTYPE_TABLE;
    case 0x6C:
        return TARGETTYPE_LAYER;
    case 0x99:
        return TARGETTYPE_GRAPHIC;
    case 0xFF85:
        // A text record with nothing beyond its fixed part opens no target.
        return length > ODSLength(_CDTEXT) ? TARGETTYPE_TEXT : 0;
    case 0xB7:
        return TARGETTYPE_LAYOUTREGION;
    case 0xFF8A:
    case 0xFFB0:
    case 0xFFFE:
        return TARGETTYPE_FIELD;
    case 0xFFA7:
        return TARGETTYPE_OLEOBJECT;
    case 0xFFCB:
        return TARGETTYPE_ANCHOR;
    case 0xFFC9:
        return TARGETTYPE_HR;
    case 0xFFF9:
        return TARGETTYPE_EVENT;
    case 0xFFA9:
    case 0xFFAD:
        return HotspotTarget(record, length);
    default:
        return 0;
    }
}

STATUS FindNextTarget_OneCDRecord(char* record, WORD signature, DWORD length, void* context) {
    next_target_state* state = static_cast<next_target_state*>(context);
    // Counted before any test, so records outside the window or failing conversion still take a
    // number.
    ++state->number;
    const WORD number = state->number;
    // Both limits are exclusive here: first 3 and last 6 accept 4 and 5.
    const bool inWindow = state->inside ? number > state->first && (state->last == 0 || number < state->last)
                                        : number > state->last;
    if (!inWindow) return NOERROR;
    // Goes in as the canonical length and comes back as the converted one, which the length checks
    // in Classify rely on.
    DWORD native = length;
    if (codec::ConvertFromCanonicalData(record, signature, &native, state->native, sizeof state->native) !=
        NOERROR)
        return NOERROR;
    const WORD type = Classify(state->native, signature, native);
    if (!type) return NOERROR;
    state->found = type;
    return kStopEnumeration;
}

}  // namespace

extern "C" WORD FindNextTarget(TarvoRTChunk* chunk, DWORD inside, WORD first, WORD last) {
    if (!chunk || !chunk->item || !chunk->item->item_name) return 0;
    TarvoRTItem* item = chunk->item;
    const size_t nameLength = std::strlen(item->item_name);
    if (nameLength > 0xFFFF) return 0;
    next_target_state* state = new (std::nothrow) next_target_state();
    if (!state) return 0;
    state->inside = inside;
    state->first = first;
    state->last = last;

    BLOCKID itemId{}, value{};
    WORD type = 0;
    DWORD valueLength = 0;
    STATUS status = NSFItemInfo(item->note_handle, item->item_name, static_cast<WORD>(nameLength), &itemId, &type,
                                &value, &valueLength);
    WORD answer = 0;
    // The walk ends at the first value that is not composite or when no further item is found.
    while (status == NOERROR && type == TYPE_COMPOSITE) {
        const STATUS walked = EnumCompositeBuffer(value, valueLength, FindNextTarget_OneCDRecord, state);
        if (walked == kStopEnumeration) {
            answer = state->found;
            break;
        }
        if (walked != NOERROR) break;  // a value that does not walk answers 0
        // A copy, because the same call writes the next block ID into itemId while reading the
        // previous one.
        const BLOCKID previous = itemId;
        status = NSFItemInfoNext(item->note_handle, previous, item->item_name, static_cast<WORD>(nameLength),
                                 &itemId, &type, &value, &valueLength);
    }
    // Reached on a miss as well, when it holds the last record visited; the early returns above
    // leave the field unchanged.
    if (chunk->session && chunk->session->internal)
        chunk->session->internal->generation.found_record = state->number;
    delete state;
    return answer;
}
