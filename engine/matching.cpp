// Record matching: the tests that decide where a target begins and ends,
// and the start and stop decision of every record of a walk.
#include "engine/matching.h"

#include <cstddef>
#include <cstring>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/little_endian.h"
#include "engine/chunk.h"
#include "engine/definition.h"
#include "engine/process_chunk.h"
#include "engine/target_parameters.h"
#include "engine/target_types.h"
#include "generation/process_state.h"

// Null means nobody listens, and Edge then skips the call. A start is reported after chunk_open is
// set but before ProcessStartChunk runs; a stop is reported after ProcessStopChunk has run and
// chunk_open is cleared.
void (*chunk_edge_observer)(const chunk_process_state* context, int edge) = nullptr;

namespace {

// These values serve twice: as the signature of a record, and as the construct that a BEGIN or END
// names in its body. That is why tests such as IsTableEnd or IsTextRecord are applied to both
// kinds of value.
enum : WORD {
    SIG_BEGIN = 0xDD,
    SIG_END = 0xDE,
    SIG_PARAGRAPH = 0x81,
    SIG_PABREF = 0x83,
    SIG_PABDEF = 0xFF82,
    SIG_TEXT = 0xFF85,
    SIG_TEXT_OTHER = 0xFFE4,
    SIG_TEXT_PREFIX = 0xFFC3,
    SIG_TEXT_PREFIX_OTHER = 0xFFE5,
    SIG_HOTSPOT_V4 = 0xFFA9,
    SIG_HOTSPOT = 0xFFAD,
    SIG_HOTSPOT_OTHER = 0xFF7E,
    SIG_HOTSPOT_LAST = 0xFF74,
    SIG_HOTSPOT_END = 0xAA,
    SIG_HOTSPOT_END_V4 = 0xAE,
    SIG_HOTSPOT_END_OTHER = 0x7F,
    SIG_TABLE_BEGIN = 0xA3,
    SIG_TABLE_CELL = 0xA4,
    SIG_TABLE_END = 0xA5,
    SIG_NESTED_BEGIN = 0xCF,
    SIG_NESTED_CELL = 0xD0,
    SIG_NESTED_END = 0xD1,
    SIG_PRETABLE = 0xFFFB,
    SIG_PARAGRAPH_BREAK = 0xA6,
    SIG_PARAGRAPH_OTHER = 0xFFBB,
    SIG_LARGE_PARAGRAPH = 0xFF68,
    SIG_GRAPHIC = 0x99,
    SIG_OLE_BEGIN = 0xFFA7,
    SIG_IMAGE_MAP = 0xFFF4,
    SIG_GRAPHIC_HOTSPOT = 0xFFF5,
    SIG_LAYER = 0x6C,
    SIG_NAME_RECORD = 0xFF7A,
    SIG_NAME_RECORD_OTHER = 0xFF7B,
};

// Bytes of a text record before its characters.
constexpr DWORD kTextHeader = 8;
// ID and NAME records: counted words from byte 4, texts from byte 26.
constexpr DWORD kIdLengthOffset = 4;
// Byte 14 is word 7, just past the words 2 to 6 whose counts NameRecordMatches adds up to find
// where the name begins.
constexpr DWORD kNameLengthOffset = 14;
constexpr DWORD kNameTextsOffset = 26;
// Font words of a text record.
constexpr DWORD kTextFontOffset = 4;
// A cell's row and column index bytes.
constexpr DWORD kCellColumnOffset = 3;
// Flags word of a large-paragraph record; 2 ends the paragraph.
constexpr DWORD kLargeParagraphFlagsOffset = 6;
// MatchTerminator ends a paragraph at a large-paragraph record only when this bit is set; a record
// without it leaves the paragraph running.
constexpr WORD kLargeParagraphEnd = 0x2;

// On a null or short record it returns false and leaves *value as it was, so callers test the
// result before they use the byte.
bool ReadByte(const BYTE* data, DWORD length, DWORD offset, BYTE* value) {
    if (!data || length <= offset) return false;
    *value = data[offset];
    return true;
}

// The construct a BEGIN or END names; 0 for other records and short ones.
WORD Named(const BYTE* data, WORD signature, DWORD length) {
    WORD named = 0;
    if (signature != SIG_BEGIN && signature != SIG_END) return 0;
    return ReadWord(data, length, offsetof(CDBEGINRECORD, Signature), &named) ? named : 0;
}
// A null node gives 0, so callers can pass a next pointer at the end of the chain without a test
// of their own.
WORD Named(const record_storage* node) { return node ? Named(node->data, node->signature, node->length) : 0; }
bool IsBeginOf(const record_storage* node, WORD construct) {
    return node && node->signature == SIG_BEGIN && Named(node) == construct;
}

bool IsCell(WORD s) { return s == SIG_TABLE_CELL || s == SIG_NESTED_CELL; }
bool IsTableBegin(WORD s) { return s == SIG_TABLE_BEGIN || s == SIG_NESTED_BEGIN; }
bool IsTableEnd(WORD s) { return s == SIG_TABLE_END || s == SIG_NESTED_END; }
bool IsTextRecord(WORD s) { return s == SIG_TEXT || s == SIG_TEXT_OTHER; }
bool IsTextPrefix(WORD s) { return s == SIG_TEXT_PREFIX || s == SIG_TEXT_PREFIX_OTHER; }
bool IsHotspotBegin(WORD s) {
    return s == SIG_HOTSPOT_V4 || s == SIG_HOTSPOT || s == SIG_HOTSPOT_OTHER || s == SIG_HOTSPOT_LAST;
}
bool IsHotspotEnd(WORD s) { return s == SIG_HOTSPOT_END || s == SIG_HOTSPOT_END_V4 || s == SIG_HOTSPOT_END_OTHER; }
bool IsParagraphTarget(WORD t) { return t == TARGETTYPE_PARAGRAPH || t == TARGETTYPE_PARAGRAPHLIST; }
bool IsRowOrColumn(const chunkdef_info* step) {
    return step && (step->target_type == TARGETTYPE_ROW || step->target_type == TARGETTYPE_COLUMN);
}
bool IsTextLike(WORD t) {
    return t == TARGETTYPE_TEXT || t == TARGETTYPE_STYLIZEDTEXT || t == TARGETTYPE_NONBLANKTEXT ||
           t == TARGETTYPE_HTML || t == TARGETTYPE_XML || t == TARGETTYPE_XHTML || t == TARGETTYPE_DELIMITEDHTML;
}

bool InInitiators(WORD s, const target_parameters* row) {
    return SignatureInList(s, row->initiators, TARGET_INITIATORS_MAX);
}
bool InMembers(WORD s, const target_parameters* row) { return SignatureInList(s, row->members, TARGET_MEMBERS_MAX); }
bool InTerminators(WORD s, const target_parameters* row) {
    return SignatureInList(s, row->terminators, TARGET_TERMINATORS_MAX);
}

// The stack is used from index 1, so depth 0 means that no construct is open. A depth beyond the
// array also gives 0 instead of reading past its end.
WORD Innermost(const chunk_process_state* context) {
    const LONG depth = context->begin_depth;
    return depth >= 1 && depth <= ENGINE_BEGIN_DEPTH_MAX ? context->begin_stack[depth] : 0;
}

// Whether the occurrence number is one the step selects.
bool WantedOccurrence(const chunkdef_info* step, WORD number) {
    // A step without an occurrence list selects every occurrence.
    if (step->occurrence_count == 0) return true;
    const int count = step->occurrence_count < DEFINITION_OCCURRENCES_MAX ? step->occurrence_count
                                                                          : DEFINITION_OCCURRENCES_MAX;
    for (int i = 0; i < count; ++i) {
        const WORD value = step->occurrences[i];
        const WORD end = step->range_ends[i];
        // An end greater than its start makes an inclusive range; otherwise the entry is a single
        // number. Start 2 with end 4 takes 2, 3 and 4, while start 3 with end 0 takes 3 alone.
        if (end > value ? (number >= value && number <= end) : number == value) return true;
    }
    return false;
}

// Folds ASCII letters only; other bytes must be equal to match, whatever the locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// Reads n characters from both sides with no regard for a NUL, so the caller must have checked
// that both hold that many. With n of 0 it returns true.
bool SameIgnoringCase(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// The characters of a text record: from byte 8 to its length.
struct Characters {
    const char* text = nullptr;
    size_t length = 0;
};
// A record shorter than the header gives a null text, which matches nothing. A record of exactly 8
// bytes gives a non-null text of length 0, which can still match an empty pattern.
Characters TextOf(const record_storage* node) {
    Characters out;
    if (node && node->data && node->length >= kTextHeader) {
        out.text = reinterpret_cast<const char*>(node->data) + kTextHeader;
        out.length = node->length - kTextHeader;
    }
    return out;
}

// Each case checks the length before comparing, since record text is counted and not
// NUL-terminated. With the 11 characters "Hello world" and the pattern "WORLD", MATCH_ENDS
// compares from offset 6 and succeeds, and MATCH_SUBSTRING tries offsets 0 to 6.
bool TextMatches(const Characters& chars, const char* pattern, WORD kind) {
    if (!chars.text) return false;
    const size_t n = std::strlen(pattern);
    switch (kind) {
    case MATCH_EXACT: return chars.length == n && SameIgnoringCase(chars.text, pattern, n);
    case MATCH_STARTS: return chars.length >= n && SameIgnoringCase(chars.text, pattern, n);
    case MATCH_ENDS: return chars.length >= n && SameIgnoringCase(chars.text + chars.length - n, pattern, n);
    case MATCH_SUBSTRING:
        for (size_t start = 0; start + n <= chars.length; ++start)
            if (SameIgnoringCase(chars.text + start, pattern, n)) return true;
        return false;
    default: return true;
    }
}

// The text record whose characters a match clause examines.
const record_storage* MatchedTextRecord(const chunkdef_info* step, const record_storage* node) {
    if (!node) return nullptr;
    // For a target that is not plain text, the clause looks at the first SIG_TEXT record with
    // characters, from the current record onward. Header-only text records are passed over.
    if (step->target_type != TARGETTYPE_TEXT) {
        for (; node; node = node->next)
            if (node->signature == SIG_TEXT && node->length != kTextHeader) return node;
        return nullptr;
    }
    // For a text target the text must be the record itself or belong directly to it: the record
    // after a BEGIN that names text, or the one after a prefix, with or without such a BEGIN
    // between them. Nothing further on is searched.
    const record_storage* next = node->next;
    if (IsTextRecord(node->signature)) return node;
    if (node->signature == SIG_BEGIN && IsTextRecord(Named(node)) && next && IsTextRecord(next->signature))
        return next;
    if (node->signature == SIG_TEXT_PREFIX && next) {
        if (next->signature == SIG_TEXT) return next;
        if (IsBeginOf(next, SIG_TEXT) && next->next && next->next->signature == SIG_TEXT) return next->next;
    }
    return nullptr;
}

// ID and NAME: the current node, when it is an ID/NAME record, must carry
// the text. Every count and text is read within the record.
bool NameRecordMatches(const chunkdef_info* step, const record_storage* node) {
    // Records of other kinds pass, because the clause limits only ID/NAME records and leaves the
    // rest to the other tests of MatchInitiator.
    if (!node || (node->signature != SIG_NAME_RECORD && node->signature != SIG_NAME_RECORD_OTHER)) return true;
    const char* text = step->match_text;
    const DWORD textLength = static_cast<DWORD>(std::strlen(text));
    WORD counted = 0;
    DWORD offset = kNameTextsOffset;
    if (step->match_kind == MATCH_ID) {
        if (!ReadWord(node->data, node->length, kIdLengthOffset, &counted)) return false;
    } else {
        if (!ReadWord(node->data, node->length, kNameLengthOffset, &counted)) return false;
        // Skipped: the ID (word 2), words 3 to 5, and word 6.
        for (DWORD word = 2; word <= 6; ++word) {
            // Each count moves the offset past one text stored before the name. With an ID of 3
            // characters and the other four counts 0, the name starts at byte 26 + 3 = 29.
            WORD skip = 0;
            if (!ReadWord(node->data, node->length, word * sizeof(WORD), &skip)) return false;
            offset += skip;
        }
    }
    // The counted length must equal the wanted one, so a name that merely begins with the text is
    // refused.
    if (counted != textLength) return false;
    // The offset is compared first, so that the unsigned subtraction after it cannot wrap when the
    // counts point past the end of the record.
    if (offset > node->length || node->length - offset < textLength) return false;
    // Unlike the text clauses, this comparison respects case.
    return std::memcmp(node->data + offset, text, textLength) == 0;
}

bool TextClauseMatches(const chunkdef_info* step, const target_parameters* row, const record_storage* node) {
    const bool hasText = step->match_text != nullptr;
    if ((step->match_kind == MATCH_ID || step->match_kind == MATCH_NAME) && hasText)
        return NameRecordMatches(step, node);
    // With no text given, the clause falls back on the target's own opening marker, which must
    // start the record's characters. A target without a marker cannot satisfy it.
    if (!hasText) {
        if (!row->opening_marker) return false;
        const Characters chars = TextOf(MatchedTextRecord(step, node));
        return TextMatches(chars, row->opening_marker, MATCH_STARTS);
    }
    // Relies on the kinds from MATCH_EXACT to MATCH_SUBSTRING being consecutive values; a kind
    // outside them puts no condition on the text.
    if (step->match_kind < MATCH_EXACT || step->match_kind > MATCH_SUBSTRING) return true;
    const record_storage* text = MatchedTextRecord(step, node);
    return text && TextMatches(TextOf(text), step->match_text, step->match_kind);
}

// A null marker gives false, which lets MatchTerminator try the second closing marker without
// first asking whether the target has one.
bool EndsWithMarker(const Characters& chars, const char* marker) {
    if (!marker || !chars.text) return false;
    const size_t n = std::strlen(marker);
    return chars.length >= n && SameIgnoringCase(chars.text + chars.length - n, marker, n);
}

}  // namespace

// Tells whether the current record opens the step's target, by putting it through a chain of
// refusals. It is not a pure test: a record that passes them raises the step's occurrence counter,
// so a second call for the same record can count it twice. *oneRecord is set when the target
// begins and ends with this record. Once member_seen is in play the answer means something else:
// that the record lies outside the target's members.
DWORD MatchInitiator(chunkdef_info* step, const BYTE* data, WORD signature, DWORD length, WORD previousSignature,
                     DWORD* oneRecord, chunk_process_state* context) {
    DWORD ignored = 0;
    if (!oneRecord) oneRecord = &ignored;
    *oneRecord = 0;
    if (!step || !context) return 0;
    const target_parameters* row = TargetParameters(step->target_type);
    if (!row) return 0;
    const WORD target = step->target_type;
    const record_storage* node = context->current_record;

    // The two hotspot records in a row stand for one hotspot. Refusing the second keeps it from
    // being counted as another occurrence; MatchTerminator ignores it in the same way.
    if (signature == SIG_HOTSPOT_V4 && previousSignature == SIG_HOTSPOT) return 0;
    if (IsParagraphTarget(target)) {
        // A PABREF straight after one of these records belongs to the paragraph already begun
        // there, so accepting it would count that paragraph twice.
        if (signature == SIG_PABREF &&
            (previousSignature == SIG_PABDEF || previousSignature == SIG_PARAGRAPH ||
             previousSignature == SIG_PARAGRAPH_OTHER))
            return 0;
        // A PABDEF opens nothing when it follows a PARAGRAPH, is the last record, or stands
        // directly before a paragraph break.
        if (signature == SIG_PABDEF &&
            (previousSignature == SIG_PARAGRAPH || !node || !node->next ||
             node->next->signature == SIG_PARAGRAPH_BREAK))
            return 0;
        // Within a large paragraph the ordinary paragraph records are content, and only another
        // large-paragraph record can open a target.
        if (context->in_large_paragraph && signature != SIG_LARGE_PARAGRAPH) return 0;
    }
    const WORD named = Named(data, signature, length);
    // The prefix record has already stood for the text that follows it, so neither that text nor a
    // BEGIN naming text opens a second target. Delimited HTML still accepts the text record
    // itself.
    if (IsTextLike(target) && IsTextPrefix(previousSignature)) {
        if (target != TARGETTYPE_DELIMITEDHTML && IsTextRecord(signature)) return 0;
        if (signature == SIG_BEGIN && IsTextRecord(named)) return 0;
    }
    // Looks ahead for the first text record, giving up at a cell, a hotspot end or a PABREF. The
    // target opens only if text is met first and has characters beyond its 8-byte header.
    if (target == TARGETTYPE_NONBLANKTEXT) {
        const record_storage* n = node;
        for (; n; n = n->next) {
            const WORD s = n->signature;
            if (IsTextRecord(s) || IsCell(s) || IsHotspotEnd(s) || s == SIG_PABREF) break;
        }
        if (!n || !IsTextRecord(n->signature) || n->length == kTextHeader) return 0;
    }
    // When a pretable record has been seen, the table's own begin record is not taken as a further
    // opening.
    if (target == TARGETTYPE_TABLE && IsTableBegin(signature) && context->pretable_seen) return 0;

    // A BEGIN stands for the construct it names.
    const BYTE* tested = data;
    DWORD testedLength = length;
    WORD testedSignature = signature;
    const bool begin = signature == SIG_BEGIN;
    if (begin) {
        // The construct a BEGIN names must be one the target lists. An INSIDE step skips this
        // test, because it also needs to see records that are not of its target.
        if (step->relation != RELATION_INSIDE &&
            !SignatureInList(named, row->begin_constructs, TARGET_BEGIN_CONSTRUCTS_TESTED))
            return 0;
        // Finds the record that carries the construct's data, stopping at the next BEGIN or END;
        // if it is not there, the record right after the BEGIN is taken. The discriminator, flag
        // and ordinal tests below then read that record, since the BEGIN holds none of those
        // fields. If nothing follows, the BEGIN itself is tested.
        const record_storage* after = node ? node->next : nullptr;
        const record_storage* found = after;
        while (found && found->signature != named && found->signature != SIG_BEGIN && found->signature != SIG_END)
            found = found->next;
        const record_storage* construct = found && found->signature == named ? found : after;
        if (construct) {
            tested = construct->data;
            testedLength = construct->length;
            testedSignature = construct->signature;
        }
    }

    const WORD innermost = Innermost(context);
    // Applies once a member of the target has been met, which the end of this method records. From
    // then on an INSIDE step waits for the first record that is not a member. A Row step also
    // follows the rule when the Column step nested in it has seen its member.
    const bool memberRule =
        (step->relation == RELATION_INSIDE && step->member_seen) ||
        (step->relation == RELATION_CONTAINS && target == TARGETTYPE_ROW && step->next &&
         step->next->target_type == TARGETTYPE_COLUMN && step->next->member_seen);
    if (memberRule) {
        if (testedSignature == SIG_BEGIN || testedSignature == SIG_END)
            return !InMembers(Named(tested, testedSignature, testedLength), row);
        // Inside a construct that is not one of the target's initiators, the construct decides and
        // not the record, so all records within it get the same answer.
        if (context->begin_depth >= 1 && !InInitiators(innermost, row)) return !InMembers(innermost, row);
        return !InMembers(testedSignature, row);
    }
    // The BEGIN of this construct has already been offered as the opening, so the bare record
    // within it must not count as a second one.
    if (!begin && context->begin_depth >= 1 && InInitiators(innermost, row)) return 0;
    // A RECORD target takes any signature, and a paragraph target also takes a node whose count is
    // 1, whatever its signature. Others must appear in the initiator list.
    if (target != TARGETTYPE_RECORD && !(IsParagraphTarget(target) && node && node->count == 1) &&
        !InInitiators(testedSignature, row))
        return 0;
    // Cells count only at the table depth where the enclosing step was satisfied. If that step was
    // saved at depth 1, a cell of a table nested in it arrives at depth 2 and is refused.
    if ((target == TARGETTYPE_ROW || target == TARGETTYPE_COLUMN) && IsCell(testedSignature) && step->previous &&
        context->table_depth != static_cast<LONG>(step->previous->saved_table_depth))
        return 0;

    // Some targets share a signature and differ only by a word in the record. A record too short
    // to hold that word is refused.
    if (row->discriminator_count) {
        WORD value = 0;
        if (!ReadWord(tested, testedLength, row->discriminator_offset, &value)) return 0;
        if (!SignatureInList(value, row->discriminators, row->discriminator_count)) return 0;
    }
    // One excluded bit is enough to refuse the record.
    if (row->exclusion_count) {
        DWORD flags = 0;
        if (!ReadDword(tested, testedLength, row->exclusion_offset, &flags)) return 0;
        for (WORD i = 0; i < row->exclusion_count && i < TARGET_MASKS_MAX; ++i)
            if (flags & row->exclusion_masks[i]) return 0;
    }
    // At least one of the required masks must share a bit with the flags; they need not all do so.
    if (row->requirement_count) {
        DWORD flags = 0;
        if (!ReadDword(tested, testedLength, row->requirement_offset, &flags)) return 0;
        bool any = false;
        for (WORD i = 0; i < row->requirement_count && i < TARGET_MASKS_MAX; ++i)
            any = any || (flags & row->requirement_masks[i]) != 0;
        if (!any) return 0;
    }
    // The text is tested before counting, so occurrence 2 means the second target that has the
    // text, not the second target if it happens to have it.
    if (step->match_kind != MATCH_NONE && !TextClauseMatches(step, row, node)) return 0;

    WORD number = 0;
    // The record may carry its own zero-based index, as cells do; index 0 becomes occurrence 1.
    // Without such a field the targets are numbered in the order they are met.
    if (row->ordinal_offset) {
        BYTE index = 0;
        if (!ReadByte(tested, testedLength, row->ordinal_offset, &index)) return 0;
        number = static_cast<WORD>(index + 1);
    } else {
        number = static_cast<WORD>(step->occurrence_counter + 1);
    }
    // Stored before the selection is tested, so unwanted occurrences are counted too and
    // MatchTerminator can later ask about the same number.
    step->occurrence_counter = number;
    if (!WantedOccurrence(step, number)) return 0;

    *oneRecord = begin || (testedSignature == SIG_TEXT_PREFIX && IsTextLike(target)) ? 0 : row->one_record;
    // Keeps the font bytes of the run, against which MatchTerminator compares each later text
    // record to find where the style changes.
    if (target == TARGETTYPE_STYLIZEDTEXT && IsTextRecord(testedSignature) &&
        testedLength >= kTextFontOffset + sizeof step->saved_font)
        std::memcpy(step->saved_font, tested + kTextFontOffset, sizeof step->saved_font);
    // The record is itself inside the target, so it is noted but not accepted. The member rule
    // above then decides for the records that follow.
    if (step->relation == RELATION_INSIDE && InMembers(testedSignature, row)) {
        step->member_seen = 1;
        return 0;
    }
    return 1;
}

// Tells whether the record ends the step's target. *stopBefore is set when the record lies beyond
// the target and must not be taken into it. initiatorSeen is nonzero when the caller has just had
// the same record accepted as the opening, which keeps it from ending what it began. *inRange is
// filled only on the paths that reach the occurrence test at the end; the branches that return
// earlier leave it 0.
DWORD MatchTerminator(chunkdef_info* step, const BYTE* data, WORD signature, DWORD length, WORD previousSignature,
                      DWORD* inRange, DWORD* stopBefore, DWORD initiatorSeen, chunk_process_state* context) {
    DWORD ignoredRange = 0, ignoredStop = 0;
    if (!inRange) inRange = &ignoredRange;
    if (!stopBefore) stopBefore = &ignoredStop;
    *stopBefore = 0;
    *inRange = 0;
    if (!step || !context) return 0;
    const target_parameters* row = TargetParameters(step->target_type);
    if (!row) return 0;
    const WORD target = step->target_type;
    const record_storage* node = context->current_record;
    const record_storage* next = node ? node->next : nullptr;
    const WORD named = Named(data, signature, length);

    if (signature == SIG_HOTSPOT_V4 && previousSignature == SIG_HOTSPOT) return 0;

    DWORD ends = 0;
    bool counted = false;  // the occurrence selection applies
    // Targets with a closing marker end at text that finishes with it. The text may be the record
    // itself or, as with the opening, follow a BEGIN or a prefix, so the end can be recognised
    // before the text record is reached.
    if (row->closing_marker) {
        const record_storage* text = nullptr;
        if (signature == SIG_TEXT) {
            text = node;
        } else if (signature == SIG_BEGIN && named == SIG_TEXT && next && next->signature == SIG_TEXT) {
            text = next;
        } else if (signature == SIG_TEXT_PREFIX && next) {
            if (next->signature == SIG_TEXT) text = next;
            else if (IsBeginOf(next, SIG_TEXT) && next->next && next->next->signature == SIG_TEXT)
                text = next->next;
        }
        if (!text) return 0;
        const Characters chars = TextOf(text);
        if (!EndsWithMarker(chars, row->closing_marker) && !EndsWithMarker(chars, row->second_closing_marker))
            return 0;
        // Notes in the context that the marker was found from the BEGIN, ahead of the text record
        // that contains it.
        if (signature == SIG_BEGIN) context->begin_marker = 1;
        ends = 1;
        *stopBefore = row->exclusive_end;
        counted = true;
    } else if (signature == SIG_END) {
        if (target == TARGETTYPE_OLEOBJECT) {
            ends = named == SIG_OLE_BEGIN;
        } else if (target == TARGETTYPE_GRAPHIC) {
            // Image maps and their hotspots are parts of a graphic, so their END does not finish
            // it. Nor does the graphic's own END when an image map starts right after it.
            if (named == SIG_IMAGE_MAP || named == SIG_GRAPHIC_HOTSPOT) return 0;
            if (named == SIG_GRAPHIC && IsBeginOf(next, SIG_IMAGE_MAP)) return 0;
            *stopBefore = named != SIG_GRAPHIC;
            ends = 1;
        } else {
            ends = InTerminators(named, row);
        }
        counted = true;
    } else if (context->begin_depth >= 1 && InInitiators(Innermost(context), row)) {
        // Within a construct of the target's own kind the matching END is awaited, and bare
        // records do not finish it. Only an INSIDE step accepts a terminator here.
        return step->relation == RELATION_INSIDE && InTerminators(signature, row);
    } else if (target == TARGETTYPE_STYLIZEDTEXT || target == TARGETTYPE_RAWTEXT) {
        // A run ends at the first record that is not SIG_TEXT. Raw text goes on through any text
        // record, while stylized text also ends where the saved font bytes differ; a text record
        // too short to hold a font leaves the run going.
        if (signature != SIG_TEXT) return 1;
        if (target == TARGETTYPE_STYLIZEDTEXT && length >= kTextFontOffset + sizeof step->saved_font &&
            std::memcmp(data + kTextFontOffset, step->saved_font, sizeof step->saved_font) != 0)
            return 1;
        return 0;
    } else if (target == TARGETTYPE_ROW || target == TARGETTYPE_COLUMN) {
        // A row or column ends with its table or at a cell. For a row that cell must have column
        // index 0: a cell with index 2 still belongs to the current row.
        if (IsTableEnd(signature)) return 1;
        if (!IsCell(signature)) return 0;
        if (target == TARGETTYPE_ROW) {
            BYTE column = 0;
            if (!ReadByte(data, length, kCellColumnOffset, &column) || column != 0) return 0;
        }
        // A cell of a nested table has another depth and does not end the outer row or column.
        return !step->previous || context->table_depth == static_cast<LONG>(step->previous->saved_table_depth);
    } else if (target == TARGETTYPE_GRAPHIC) {
        // These signatures are kept as parts of the graphic, and any other record ends it from
        // outside. A further SIG_GRAPHIC that did not open this target starts a new graphic and
        // therefore ends the current one.
        const bool kept = (signature >= 0x95 && signature <= 0xA0) || signature == 0x7C || signature == 0x7D ||
                          signature == 0xFFCA || signature == 0xFF76 || signature == SIG_NAME_RECORD ||
                          signature == SIG_IMAGE_MAP || signature == SIG_GRAPHIC_HOTSPOT || signature == 0xFFF9 ||
                          signature == 0xFFC4 ||
                          (signature == SIG_BEGIN && (named == SIG_IMAGE_MAP || named == SIG_GRAPHIC_HOTSPOT));
        if (kept && !(signature == SIG_GRAPHIC && !initiatorSeen)) return 0;
        *stopBefore = 1;
        ends = 1;
        counted = true;
    } else if (IsParagraphTarget(target)) {
        if (signature == SIG_LARGE_PARAGRAPH) {
            WORD flags = 0;
            return ReadWord(data, length, kLargeParagraphFlagsOffset, &flags) && (flags & kLargeParagraphEnd);
        }
        // The record that has just opened the paragraph must not also end it, or each paragraph
        // would be empty.
        if (initiatorSeen) return 0;
        const bool ending = signature == SIG_PARAGRAPH ||
                            (signature == SIG_PABREF && previousSignature != SIG_PARAGRAPH &&
                             previousSignature != SIG_PABDEF) ||
                            IsTableBegin(signature) || IsCell(signature) || IsTableEnd(signature) ||
                            signature == SIG_PRETABLE;
        // These records belong to whatever comes next, so the paragraph stops in front of them.
        if (ending) *stopBefore = 1;
        return ending;
    } else if (target == TARGETTYPE_RECORD) {
        // Each record is a complete target, so it ends as soon as it is seen.
        ends = 1;
        counted = true;
    } else {
        if (InTerminators(signature, row)) {
            ends = 1;
            *stopBefore = row->exclusive_end;
        }
        counted = true;
    }
    if (!ends) return 0;
    *inRange = WantedOccurrence(step, step->occurrence_counter);
    // The end of an occurrence that was not selected is no end for the step, and *stopBefore is
    // cleared so that callers do not act on it.
    if (counted && !*inRange) {
        *stopBefore = 0;
        return 0;
    }
    return 1;
}

namespace {

void Edge(const chunk_process_state* context, int edge) {
    if (chunk_edge_observer) chunk_edge_observer(context, edge);
}

// The step is satisfied: the next one is pending.
void SaveStep(chunkdef_info* step, chunk_process_state* context) {
    // Moves the pair of pointers on by one step: definition_matched is the last step satisfied and
    // definition_cursor the one still waiting. A null cursor means that the whole definition holds
    // and a chunk may open.
    context->definition_matched = step;
    context->definition_cursor = step->next;
    step->done = 0;
    step->member_seen = 0;
    // The depths at this moment are what AtSatisfiedNesting, and the cell tests of an inner row or
    // column, later compare with the current ones.
    step->saved_hotspot_depth = static_cast<DWORD>(context->hotspot_depth);
    step->saved_layer_depth = static_cast<DWORD>(context->layer_depth);
    step->saved_table_depth = static_cast<DWORD>(context->table_depth);
    step->saved_large_paragraph = context->in_large_paragraph;
    step->saved_begin_depth = static_cast<DWORD>(context->begin_depth);
    // An outer step of every occurrence lets the inner one count across them.
    const bool keepsCounting = (step->relation == RELATION_CONTAINS || step->relation == RELATION_INSIDE) &&
                               step->occurrences[0] == 0;
    // Otherwise the inner count starts afresh: when the outer step selects a numbered table,
    // paragraph 2 within it means the second paragraph of that table.
    if (step->next && !keepsCounting) step->next->occurrence_counter = 0;
}

bool SimpleDefinition(const chunk_process_state* context) {
    return context->chunk && context->chunk->internal && context->chunk->internal->simple_definition;
}

WORD OpenChunk(BYTE* data, WORD signature, DWORD length, chunk_process_state* context) {
    // Both flags are set before ProcessStartChunk runs, so they stay set even when it returns an
    // error.
    context->chunk_open = 1;
    context->chunk_started = 1;
    Edge(context, CHUNK_EDGE_START);
    return ProcessStartChunk(data, signature, length, context);
}

// Phase 2: a satisfied CONTAINS or INSIDE step closes only at the nesting
// where it was satisfied.
bool AtSatisfiedNesting(const chunkdef_info* step, WORD signature, WORD named, const chunk_process_state* context) {
    // The comparisons below take the context's depths as already changed by the current record:
    // raised by a begin, lowered by an end. With a saved table depth of 1, the end of that table
    // is seen at depth 0 and passes as 1 - 1, while the end of a table nested in it is seen at
    // depth 1 and is refused.
    const LONG hotspot = static_cast<LONG>(step->saved_hotspot_depth);
    const LONG layer = static_cast<LONG>(step->saved_layer_depth);
    const LONG table = static_cast<LONG>(step->saved_table_depth);
    bool tableTestOnly = false;
    if (IsHotspotBegin(signature)) {
        // A hotspot beginning at the saved level may close the step; one that begins inside a
        // deeper hotspot may not. After this only the table depth still matters.
        if (hotspot != context->hotspot_depth - 1) return false;
        tableTestOnly = true;
    } else if (step->target_type != TARGETTYPE_GRAPHIC) {
        if ((IsHotspotEnd(signature) && context->begin_depth == static_cast<LONG>(step->saved_begin_depth)) ||
            (signature == SIG_END && named == SIG_HOTSPOT_END_V4)) {
            // Only the end of the hotspot in which the step was satisfied passes: saved depth 1
            // requires a current depth of 0.
            if (hotspot - 1 != context->hotspot_depth) return false;
            tableTestOnly = true;
        }
    }
    if (!tableTestOnly && step->target_type != TARGETTYPE_GRAPHIC) {
        if (hotspot != context->hotspot_depth) return false;
        if (signature == SIG_BEGIN && named == SIG_LAYER) {
            if (layer != context->layer_depth - 1) return false;
        } else if (signature == SIG_END && named == SIG_LAYER) {
            // A layer end that comes back to the saved depth belongs to a layer opened after the
            // step was satisfied, so it cannot close the step.
            if (layer == context->layer_depth) return false;
        }
        // Records in a layer deeper than the saved one cannot close the step either; the begin of
        // a layer was judged above.
        if (layer < context->layer_depth && !(signature == SIG_BEGIN && named == SIG_LAYER)) return false;
    }
    if (IsTableBegin(signature)) return table == context->table_depth - 1;
    if (IsTableEnd(signature) || (signature == SIG_END && IsTableEnd(named))) return table - 1 == context->table_depth;
    // Paragraph targets are let through at a differing table depth, since table and cell records
    // can end a paragraph.
    return IsParagraphTarget(step->target_type) || table == context->table_depth;
}

// The record the matching looks at, handed through its phases together.
struct MatchRecord {
    BYTE* data;
    WORD signature;
    DWORD length;
    WORD previous;
    WORD named;
};

// What the closing phase did, for the chunk's end and the reopening.
struct Closing {
    // The number of steps closed by the record; 0 means there is no chunk to end and nothing to
    // reopen.
    int closed = 0;
    // This and paragraph are set if such a target closed at any level, and let ReopenSteps start
    // the next run or paragraph on the same record.
    bool stylized = false;
    bool paragraph = false;
    bool initiator_accepted = false;
    DWORD last_stop_before = 0;
};

// Phase 1, opening: moves the definition on over the steps this record
// opens. True, with *result, when the record settles the call on its own.
bool OpenSteps(const MatchRecord& record, chunk_process_state* context, bool* advanced, WORD* result) {
    BYTE* data = record.data;
    const WORD signature = record.signature;
    const DWORD length = record.length;
    const WORD previous = record.previous;
    chunkdef_info* pending = context->definition_cursor;
    // An earlier record ended the target but still belonged to it, so the step was put off to this
    // record. It is saved without matching, and the number is cleared so that it fires once. Zero
    // means nothing was put off.
    if (pending && pending->open_at_record && pending->open_at_record == context->record_number) {
        pending->open_at_record = 0;
        SaveStep(pending, context);
        *advanced = true;
    }
    pending = context->definition_cursor;
    // Content that does not start with a PARAGRAPH record is already in its first paragraph.
    // Counting it here makes the next accepted opening number 2; otherwise a step asking for
    // paragraph 3 would stop one paragraph late.
    if (pending && IsParagraphTarget(pending->target_type) &&
        (pending->relation == RELATION_BEFORE || pending->relation == RELATION_END) && pending->occurrences[0] > 1 &&
        context->record_number == 1 && signature != SIG_PARAGRAPH)
        pending->occurrence_counter = 1;

    bool stop = false;
    // One record can satisfy several steps in a row, for instance an outer and an inner one that
    // begin together. The loop ends at the first step that does not open, or at one marked done,
    // which must not open again.
    while (!stop && context->definition_cursor && !context->definition_cursor->done) {
        chunkdef_info* step = context->definition_cursor;
        DWORD oneRecord = 0;
        switch (step->relation) {
        case RELATION_EVERYTHING:
        case RELATION_END:
            // Neither relation has to wait for an opening: the content so far already qualifies.
            // An END step finds its limit later, in CloseSteps.
            SaveStep(step, context);
            *advanced = true;
            if (IsRowOrColumn(step->next)) SaveStep(step->next, context);
            break;
        case RELATION_CONTAINS:
        case RELATION_INSIDE: {
            const DWORD accepted = MatchInitiator(step, data, signature, length, previous, &oneRecord, context);
            // Only the innermost step can be completed this way, and only with no chunk open. The
            // cursor stays on the step, so a later record can match it again.
            if (accepted && oneRecord && !step->next && !context->chunk_open) {
                // The record is the whole chunk.
                WORD status = OpenChunk(data, signature, length, context);
                if (status == 0) status = ProcessChunkRecord(data, signature, length, context);
                if (status == 0) status = ProcessStopChunk(data, signature, length, context);
                // The record has just been given to ProcessChunkRecord, and this flag says so.
                context->record_handled = 1;
                context->chunk_open = 0;
                Edge(context, CHUNK_EDGE_STOP_AFTER);
                // A simple definition is finished by its first chunk.
                if (SimpleDefinition(context)) context->matching_done = 1;
                *result = status;
                return true;
            }
            if (accepted) {
                SaveStep(step, context);
                *advanced = true;
            } else {
                if (IsCell(signature) && IsRowOrColumn(step) && IsRowOrColumn(context->definition_matched) &&
                    step->previous) {
                    // The outer Row is tried again at the next cell.
                    context->definition_cursor = step->previous;
                    context->definition_matched = step->previous->previous;
                }
                stop = true;
            }
            break;
        }
        case RELATION_OUTSIDE: {
            // The sense is reversed here: a record that opens the target keeps the step waiting,
            // and one that does not satisfies it. If the target is a single record, say record 7,
            // the outside begins at record 8.
            const DWORD accepted = MatchInitiator(step, data, signature, length, previous, &oneRecord, context);
            if (accepted && oneRecord) {
                step->open_at_record = static_cast<WORD>(context->record_number + 1);
                stop = true;
            } else if (accepted) {
                stop = true;
            } else {
                SaveStep(step, context);
                *advanced = true;
            }
            break;
        }
        case RELATION_BEFORE:
            // Nothing comes before the first record or paragraph, so the call is settled at once
            // and no chunk opens. For other occurrences the step is satisfied straight away and
            // CloseSteps ends it when the target begins.
            if ((step->target_type == TARGETTYPE_RECORD || IsParagraphTarget(step->target_type)) &&
                step->occurrence_count != 0 && step->occurrences[0] == 1) {
                *result = 0;
                return true;
            }
            SaveStep(step, context);
            *advanced = true;
            break;
        case RELATION_AFTER: {
            const DWORD accepted = MatchInitiator(step, data, signature, length, previous, &oneRecord, context);
            DWORD ended = 0, inRange = 0, stopBefore = 0;
            // A target that is one record has ended already; any other must be followed to its
            // terminator. The accepted value is passed on so that a paragraph's opening record is
            // not taken for its end.
            if (!(accepted && oneRecord)) {
                ended = MatchTerminator(step, data, signature, length, previous, &inRange, &stopBefore, accepted,
                                        context);
                if (!ended) {
                    stop = true;
                    break;
                }
            }
            // If the last record is still part of the target, the step opens at the following one.
            // If *stopBefore was set, the current record already lies after the target and the
            // step opens now.
            if ((ended && !stopBefore) || (accepted && oneRecord)) {
                step->open_at_record = static_cast<WORD>(context->record_number + 1);
                stop = true;
            } else {
                SaveStep(step, context);
                *advanced = true;
            }
            break;
        }
        case RELATION_START:
            // The step opens with the target itself and runs on from there, since CloseSteps
            // passes over START steps.
            if (!MatchInitiator(step, data, signature, length, previous, &oneRecord, context)) {
                stop = true;
            } else {
                SaveStep(step, context);
                *advanced = true;
            }
            break;
        default:
            stop = true;
            break;
        }
    }
    return false;
}

// Phase 3, closing: walks from the last satisfied step outward over the
// steps this record ends.
WORD CloseSteps(const MatchRecord& record, chunkdef_info* matched, chunk_process_state* context, Closing* closing) {
    BYTE* data = record.data;
    const WORD signature = record.signature;
    const DWORD length = record.length;
    const WORD previous = record.previous;
    WORD status = 0;
    chunkdef_info* step = matched;
    // Goes from the innermost satisfied step outward and stops at the first one the record does
    // not end, so an outer step is never closed while an inner one stays open.
    while (step && status == 0) {
        DWORD oneRecord = 0, inRange = 0, stopBefore = 0;
        // These relations have no end of their own: once satisfied they hold for the rest of the
        // walk, and the step around them decides.
        if (step->relation == RELATION_EVERYTHING || step->relation == RELATION_AFTER ||
            step->relation == RELATION_START) {
            step = step->previous;
            continue;
        }
        if (step->relation == RELATION_CONTAINS || step->relation == RELATION_INSIDE) {
            if (!MatchTerminator(step, data, signature, length, previous, &inRange, &stopBefore, 0, context)) break;
            closing->last_stop_before = stopBefore;
            // The closed step becomes the pending one again, ready for the next occurrence, and
            // the step around it becomes the last satisfied.
            context->definition_cursor = step;
            context->definition_matched = step->previous;
            ++closing->closed;
            if (step->target_type == TARGETTYPE_STYLIZEDTEXT) closing->stylized = true;
            if (IsParagraphTarget(step->target_type)) closing->paragraph = true;
            chunkdef_info* outer = step->previous;
            // A cell that ends a column may also begin a new row, so matching goes back to the Row
            // step and tries both on this cell.
            if (IsCell(signature) && outer && outer->target_type == TARGETTYPE_ROW &&
                step->target_type == TARGETTYPE_COLUMN) {
                context->definition_cursor = outer;
                context->definition_matched = outer->previous;
            }
            // The chunk is stopped here, before the record is processed. CloseChunk then finds
            // chunk_open cleared and does not stop it a second time.
            if (stopBefore && context->chunk_open) {
                status = ProcessStopChunk(data, signature, length, context);
                context->chunk_open = 0;
                Edge(context, CHUNK_EDGE_STOP_BEFORE);
            }
            chunkdef_info* now = context->definition_matched;
            // With CONTAINS and INSIDE steps of the same target type next to each other, one
            // record closes just one of them; the other waits for its own end.
            if (now && now->target_type == step->target_type &&
                ((step->relation == RELATION_CONTAINS && now->relation == RELATION_INSIDE) ||
                 (step->relation == RELATION_INSIDE && now->relation == RELATION_CONTAINS)))
                break;
            // A table end belongs to one table, so it must not go on to close a step around it.
            if (step->target_type == TARGETTYPE_TABLE && IsTableEnd(signature)) break;
            step = now;
            continue;
        }
        if (step->relation == RELATION_OUTSIDE || step->relation == RELATION_BEFORE) {
            // These steps run until the target begins, so its opening is what closes them.
            if (!MatchInitiator(step, data, signature, length, previous, &oneRecord, context)) break;
            closing->initiator_accepted = true;
            context->definition_cursor = step;
            context->definition_matched = step->previous;
            ++closing->closed;
            if (step->relation == RELATION_BEFORE) {
                // There is just one stretch before the chosen occurrence. Marking this step and
                // the one around it done keeps OpenSteps from starting another.
                step->done = 1;
                if (step->previous) step->previous->done = 1;
            }
            step = step->previous;
            continue;
        }
        if (step->relation == RELATION_END) {
            const DWORD accepted = MatchInitiator(step, data, signature, length, previous, &oneRecord, context);
            closing->initiator_accepted = closing->initiator_accepted || accepted;
            // An END step closes where its target finishes, either on a one-record target or at
            // the terminator. Like BEFORE, it is then done and does not open again.
            if (!(accepted && oneRecord) &&
                !MatchTerminator(step, data, signature, length, previous, &inRange, &stopBefore, accepted, context))
                break;
            context->definition_cursor = step;
            context->definition_matched = step->previous;
            ++closing->closed;
            step->done = 1;
            step->member_seen = 0;
            if (step->previous) step->previous->done = 1;
            step = step->previous;
            continue;
        }
        break;
    }
    return status;
}

// Ends the open chunk when steps closed, taking the record into it when it
// still belongs inside. *finished: a simple definition has matched.
WORD CloseChunk(const MatchRecord& record, const Closing& closing, chunk_process_state* context, bool* finished) {
    BYTE* data = record.data;
    const WORD signature = record.signature;
    const DWORD length = record.length;
    WORD status = 0;
    chunkdef_info* reopened = context->definition_cursor;
    if (reopened && context->chunk_open && closing.closed > 0) {
        // Taken as true unless a case below shows that the record lies beyond the chunk, so a
        // closing END, for example, is normally kept in it.
        bool inside = true;
        const WORD target = reopened->target_type;
        // The record ends more than the innermost step, so it belongs to a table around the chunk.
        if (IsTableEnd(signature) && closing.closed > 1) {
            inside = false;
        } else if (reopened->relation == RELATION_INSIDE || reopened->relation == RELATION_OUTSIDE ||
                   reopened->relation == RELATION_BEFORE) {
            // For these relations the closing record is the first one past the content wanted: it
            // leaves the target for INSIDE, and starts it for OUTSIDE and BEFORE.
            inside = false;
        } else if (IsCell(signature)) {
            inside = false;
        } else if (target == TARGETTYPE_STYLIZEDTEXT && signature == SIG_TEXT) {
            // The text that closed a stylized run is already in the next font.
            inside = false;
        } else if (target == TARGETTYPE_GRAPHIC) {
            // A SIG_GRAPHIC that was not accepted as an opening starts the next graphic, and an
            // END is kept only if MatchTerminator did not place it outside.
            inside = (signature >= 0x95 && signature <= 0xA0 && !(signature == SIG_GRAPHIC && !closing.initiator_accepted)) ||
                     (signature == SIG_END && !closing.last_stop_before);
        } else if (IsParagraphTarget(target)) {
            inside = !(signature == SIG_PARAGRAPH || IsTableBegin(signature) || IsCell(signature) ||
                       IsTableEnd(signature) || signature == SIG_PRETABLE);
        }
        if (inside) {
            // The record must be processed before ProcessStopChunk, while the chunk is still open.
            // If it fails, the stop is skipped, but chunk_open is cleared all the same and the
            // error goes back to the caller.
            status = ProcessChunkRecord(data, signature, length, context);
            context->record_handled = 1;
        }
        if (status == 0) status = ProcessStopChunk(data, signature, length, context);
        context->chunk_open = 0;
        Edge(context, inside ? CHUNK_EDGE_STOP_AFTER : CHUNK_EDGE_STOP_BEFORE);
        if (SimpleDefinition(context)) {
            context->matching_done = 1;
            *finished = true;
        }
    }
    return status;
}

// Phase 4, reopening on the same record: cells, consecutive styled runs,
// and the PARAGRAPH that ends one paragraph and starts the next (or
// "Paragraph *" would take every second paragraph only).
WORD ReopenSteps(const MatchRecord& record, const Closing& closing, chunk_process_state* context) {
    BYTE* data = record.data;
    const WORD signature = record.signature;
    const DWORD length = record.length;
    const WORD previous = record.previous;
    // Only a record that has just closed something can also start the next occurrence; others were
    // already offered to OpenSteps in this call.
    if (closing.closed == 0 || context->matching_done) return 0;
    if (!(IsCell(signature) || (signature == SIG_TEXT && closing.stylized) ||
          (signature == SIG_PARAGRAPH && closing.paragraph)))
        return 0;
    bool stopReopen = false;
    while (!stopReopen && context->definition_cursor) {
        chunkdef_info* s = context->definition_cursor;
        DWORD oneRecord = 0, inRange = 0, stopBefore = 0;
        switch (s->relation) {
        case RELATION_EVERYTHING:
            SaveStep(s, context);
            break;
        case RELATION_CONTAINS:
        case RELATION_INSIDE:
        case RELATION_START: {
            if (!MatchInitiator(s, data, signature, length, previous, &oneRecord, context)) {
                stopReopen = true;
                break;
            }
            if (IsCell(signature) && s->target_type == TARGETTYPE_ROW && s->next &&
                s->next->target_type == TARGETTYPE_COLUMN) {
                // The Row is saved first because the Column's test reads the table depth stored by
                // it, and because saving can reset the Column's counter. Both steps must accept
                // the same cell.
                SaveStep(s, context);
                if (!MatchInitiator(s->next, data, signature, length, previous, &oneRecord, context)) {
                    // The Row waits for a cell of the wanted column.
                    context->definition_cursor = s;
                    context->definition_matched = s->previous;
                    stopReopen = true;
                    break;
                }
                SaveStep(s->next, context);
            } else {
                SaveStep(s, context);
            }
            // The record may have been marked as handled by the chunk it closed. Clearing the flag
            // lets it count as part of the new one too.
            context->record_handled = 0;
            break;
        }
        case RELATION_OUTSIDE:
        case RELATION_AFTER:
            // Such a step can be satisfied again here only by a record that both opens and ends
            // its target.
            if (!MatchInitiator(s, data, signature, length, previous, &oneRecord, context) ||
                !MatchTerminator(s, data, signature, length, previous, &inRange, &stopBefore, 1, context)) {
                stopReopen = true;
                break;
            }
            SaveStep(s, context);
            break;
        default:
            stopReopen = true;
            break;
        }
    }
    // With all steps satisfied again, the record that ended the last chunk opens the next one.
    // Otherwise the remaining steps wait for later records.
    if (!context->definition_cursor && !context->chunk_open) return OpenChunk(data, signature, length, context);
    return 0;
}

}  // namespace

// Takes one record of the walk and returns 0 or the status of a processing call that failed. It
// relies on current_record, previous_signature, record_number and the depths in the context
// describing this very record. Opening is tried first, then closing, then reopening, and the
// steps' state carries over from one call to the next.
WORD CheckStartStop(BYTE* data, WORD signature, DWORD length, chunk_process_state* context) {
    if (!data || !context) return 0;
    const MatchRecord record{data, signature, length, context->previous_signature, Named(data, signature, length)};
    bool advanced = false;
    WORD result = 0;
    if (OpenSteps(record, context, &advanced, &result)) return result;
    // The last pending step may have been satisfied by this record or left satisfied earlier;
    // either way the chunk starts with this record.
    if (!context->definition_cursor && !context->chunk_open) return OpenChunk(data, signature, length, context);
    // A record that satisfied a step is not also tested as its end, or a target's first record
    // could close it at once.
    if (advanced) return 0;

    // Phase 2: the nesting guard.
    chunkdef_info* matched = context->definition_matched;
    if (matched && (matched->relation == RELATION_CONTAINS || matched->relation == RELATION_INSIDE) &&
        !AtSatisfiedNesting(matched, signature, record.named, context))
        return 0;

    Closing closing;
    WORD status = CloseSteps(record, matched, context, &closing);
    if (status != 0) return status;
    bool finished = false;
    status = CloseChunk(record, closing, context, &finished);
    // An error, or a simple definition that has had its chunk, must not lead to a new chunk on the
    // same record.
    if (status != 0 || finished) return status;
    return ReopenSteps(record, closing, context);
}
