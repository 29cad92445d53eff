// The removal actions and the chunk's removal methods.
#include "engine/removal.h"

#include <cstring>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/item.h"
#include "core/little_endian.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "engine/definition.h"
#include "engine/paragraph_actions.h"
#include "engine/record_worker.h"
#include "engine/target_parameters.h"
#include "generation/process_state.h"
#include "generation/record_sink.h"
#include "generation/text_search.h"
#include "platform/database.h"

namespace {

// Decides record by record what the five removal actions take out of a chunk, writes the paragraph
// records needed after a full Remove, and holds the chunk methods that start each action. Those
// methods hand an action code to AlterRichText and report through last_error. RunRemovalCase picks
// the handler for context->action, and a handler drops the current record by setting length to 0.
// Records further on are dropped by flagging their list nodes with RECORD_REMOVE, which
// RunRemovalCase tests before it dispatches. This needs current_record to be the node of the
// record passed in, and the nodes to be visited in list order.
enum : WORD {
    SIG_HOTSPOT_BEGIN_OTHER = 0xFF7E,
    SIG_HOTSPOT_BEGIN_FOURTH = 0xFF74,
    SIG_HOTSPOT_END = 0x00AA,
    SIG_V4HOTSPOT_END = 0x00AE,
    SIG_HOTSPOT_END_OTHER = 0x007F,
    SIG_LINK_SIDE_1 = 0xFF71,
    SIG_LINK_SIDE_2 = 0xFF78,
    SIG_LINK_SIDE_3 = 0xFF5A,
    SIG_DOC_LINK = 0xFF91,
    SIG_DOC_LINK_2 = 0xFF92,
    SIG_BAR = 0xFFAC,
    SIG_BUTTON = 0xFFAB,
    SIG_FRAME = 0xFFF2,
    SIG_FIELD_2 = 0xFFB0,
    SIG_FIELD_3 = 0xFFFE,
    SIG_FIELD_4 = 0xFFF7,
};

// Hotspot types and flags.
constexpr WORD kLinkType = 0x0B;
constexpr WORD kOtherLinkType = 0x20;
constexpr WORD kSectionType = 0x0C;
constexpr WORD kOtherSectionType = 0x0D;
constexpr DWORD kUrlLinkFlag = 0x1000;

// Field record: name length at 32, name from 40 plus the words at 24, 26
// and 30.
constexpr DWORD kFieldNameLength = 32;
constexpr DWORD kFieldNameBase = 40;
constexpr DWORD kFieldSkips[] = {24, 26, 30};

// The signature that a BEGIN or END carries for the construct it brackets. A null node or any
// other record gives 0, so callers can compare the result without testing the node first.
WORD Wrapped(const record_storage* node) {
    return node && (node->signature == SIG_CD_BEGIN || node->signature == SIG_CD_END)
               ? WordOrZero(node->data, node->length, offsetof(CDBEGINRECORD, Signature))
               : 0;
}
bool IsBegin(const record_storage* node) { return node && node->signature == SIG_CD_BEGIN; }
bool IsEnd(const record_storage* node) { return node && node->signature == SIG_CD_END; }

bool IsHotspotBegin(WORD signature) {
    return signature == SIG_CD_HOTSPOTBEGIN || signature == SIG_CD_V4HOTSPOTBEGIN ||
           signature == SIG_HOTSPOT_BEGIN_OTHER || signature == SIG_HOTSPOT_BEGIN_FOURTH;
}
bool IsHotspotEnd(WORD signature) {
    return signature == SIG_HOTSPOT_END_OTHER || signature == SIG_V4HOTSPOT_END || signature == SIG_HOTSPOT_END;
}
bool IsLinkSide(WORD signature) {
    return signature == SIG_CD_LINKDATA || signature == SIG_LINK_SIDE_1 || signature == SIG_LINK_SIDE_2 ||
           signature == SIG_LINK_SIDE_3;
}
bool IsDocLink(WORD signature) { return signature == SIG_DOC_LINK || signature == SIG_DOC_LINK_2; }
// These records do not show by themselves which construct they belong to; RemoveHotspotsCase
// settles it by the nearest BEGIN before them.
bool IsBlockMember(WORD signature) {
    return signature == SIG_FRAME || signature == SIG_CD_IDNAME || signature == SIG_CD_TABLECELL_IDNAME;
}
bool IsFieldRecord(WORD signature) {
    return signature == SIG_CD_FIELD || signature == SIG_FIELD_2 || signature == SIG_FIELD_3 ||
           signature == SIG_FIELD_4;
}
// Narrower than IsHotspotBegin: SIG_HOTSPOT_BEGIN_FOURTH is left out, so the section walk passes
// over such a hotspot as one that is not a section.
bool IsSectionBeginSignature(WORD signature) {
    return signature == SIG_HOTSPOT_BEGIN_OTHER || signature == SIG_CD_V4HOTSPOTBEGIN ||
           signature == SIG_CD_HOTSPOTBEGIN;
}

WORD HotspotType(const record_storage* node) {
    return WordOrZero(node->data, node->length, offsetof(CDHOTSPOTBEGIN, Type));
}
// The node must not be null. The signature is tested first because the Type word has its meaning
// only at that offset of a hotspot record.
bool IsSectionBegin(const record_storage* node) {
    if (!IsSectionBeginSignature(node->signature)) return false;
    const WORD type = HotspotType(node);
    return type == kSectionType || type == kOtherSectionType;
}
// Call it only for a record that IsLinkSide accepts; in another record the same offset holds
// something else.
WORD SideKind(const record_storage* node) {
    return WordOrZero(node->data, node->length, offsetof(CDLINKDATA, Kind));
}

// Takes effect later, when RunRemovalCase meets the node as the current record. The bit is ORed in
// so that the node's other flags survive.
void Mark(record_storage* node) { node->flags = static_cast<WORD>(node->flags | RECORD_REMOVE); }

// Marks from node on up to and including the first END the test accepts;
// the END's node, or null (nothing marked) when none follows.
template <typename Test>
record_storage* MarkThroughEnd(record_storage* node, Test endTest) {
    // The END is looked for before anything is marked, so a construct without one stays whole and
    // the caller can keep its BEGIN as well.
    record_storage* end = node;
    while (end && !(IsEnd(end) && endTest(Wrapped(end)))) end = end->next;
    if (!end) return nullptr;
    // The loop stops short of the END, which is marked on its own. When node is already the
    // accepted END, the loop does not run and that one node is marked.
    for (; node != end; node = node->next) Mark(node);
    Mark(end);
    return end;
}

// The first END from node on, or null.
record_storage* PassToEnd(record_storage* node) {
    while (node && !IsEnd(node)) node = node->next;
    return node;
}

// An END is accepted whether it carries the begin or the end signature of a hotspot.
bool EndNamesHotspot(WORD wrapped) { return IsHotspotBegin(wrapped) || IsHotspotEnd(wrapped); }

// The nearest BEGIN before node. The searches of a walk go forward, so
// each one stops where the previous one started and reuses its answer.
record_storage* NearestBeginBefore(chunk_process_state* context, record_storage* node) {
    record_storage* found = nullptr;
    record_storage* p = node ? node->prev : nullptr;
    for (; p; p = p->prev) {
        // This test must come before the one on the remembered start. The remembered answer covers
        // only nodes before that start, so a start that is itself a BEGIN is the nearer one.
        if (IsBegin(p)) {
            found = p;
            break;
        }
        // Say a search from record 10 found the BEGIN at 4. A search from 15 walks back over 14 to
        // 10, meets the remembered start and takes 4 without reading 9 to 5.
        if (p == context->nearest_begin_from) {
            found = context->nearest_begin;
            break;
        }
    }
    // A null answer is remembered too, so a stretch with no BEGIN is not walked again. The pair
    // points into the list and means something only while those nodes and their order last.
    context->nearest_begin_from = node;
    context->nearest_begin = found;
    return found;
}

// Remove (2366). A definition whose copy finds no memory fails the action
// (263): dropped unsaved, the paragraphs after the chunk that use it would
// lose their format.
void RemoveCase(chunk_process_state* context, WORD signature, const BYTE* data, DWORD& length, bool& leave,
                WORD& status) {
    // When the first definition has the relation RELATION_INSIDE, the records listed as members of
    // its target type are kept: the return comes before length is cleared.
    const chunkdef_info* first = context->definition_first;
    if (first && first->relation == RELATION_INSIDE) {
        const target_parameters* row = TargetParameters(first->target_type);
        if (row && SignatureInList(signature, row->members, TARGET_MEMBERS_MAX)) return;
    }
    // Saved before length is cleared, because the store and the column slot below still need the
    // record's size.
    const DWORD recordLength = length;
    length = 0;
    if (signature != SIG_CD_PABDEFINITION) return;
    if (SaveDefinitionInStore(context, data, recordLength, kDeletedStoreFullMessage) == StoreOutcome::NoMemory) {
        leave = true;
        status = STATUS_OUT_OF_MEMORY;
        return;
    }
    record_sink_state& sink = context->sink;
    const LONG level = sink.table_level;
    // In a table cell that still waits for its paragraph definition, the dropped one is kept as
    // the definition of that column. The level and column tests keep both indexes inside the
    // array; level 0 is left out.
    if (level > 0 && level < SINK_TABLE_LEVELS && sink.cell_pabdef_pending[level] &&
        sink.cell_column[level] < SINK_LEVEL_COLUMNS) {
        _CDPABDEFEXT& slot = sink.column_pabdef[level][sink.cell_column[level]];
        // Cleared first so that a record shorter than the slot leaves zeros behind it, not the end
        // of an earlier definition. A longer record is cut to the slot's size.
        slot = _CDPABDEFEXT{};
        std::memcpy(&slot, data, recordLength < sizeof slot ? recordLength : sizeof slot);
    }
}

// RemoveHotspots (2389).
void RemoveHotspotsCase(chunk_process_state* context, WORD signature, DWORD& length) {
    record_storage* node = context->current_record;
    // Begins and ends are dropped singly as they arrive, with no pairing. Text matches none of the
    // tests in this function and keeps its length.
    if (IsHotspotBegin(signature) || IsHotspotEnd(signature) || signature == SIG_BAR || signature == SIG_BUTTON ||
        IsDocLink(signature)) {
        length = 0;
        return;
    }
    if (IsLinkSide(signature)) {
        const WORD kind = node ? SideKind(node) : 0;
        // Link data of another kind stays, and so does the record when there is no current node,
        // since kind is then 0.
        if (kind == 1 || kind == 2 || kind == 5) length = 0;
        return;
    }
    if (!node) return;
    const WORD wrapped = Wrapped(node);
    if (IsBegin(node)) {
        // A BEGIN around a hotspot can go at once because its END is dropped by the END test
        // below. That test does not take an END that wraps SIG_BAR, so for a bar the span through
        // the END has to be marked here.
        if (IsHotspotBegin(wrapped)) {
            length = 0;
        } else if (wrapped == SIG_BAR || IsDocLink(wrapped)) {
            // Without its END the BEGIN stays.
            if (MarkThroughEnd(node->next, [](WORD) { return true; })) length = 0;
        }
        return;
    }
    if (IsEnd(node)) {
        if (IsHotspotBegin(wrapped) || IsHotspotEnd(wrapped) || IsDocLink(wrapped)) length = 0;
        return;
    }
    if (IsBlockMember(signature)) {
        const WORD named = Wrapped(NearestBeginBefore(context, node));
        if (IsHotspotBegin(named) || IsDocLink(named)) length = 0;
    }
}

// Whether the hotspot that begins at begin is a link, scanning from the
// current record up to the first hotspot end.
bool IsLinkHotspot(record_storage* current, record_storage* begin, WORD keepUrlLinks) {
    // The answer is true unless a hotspot type or a link side speaks against it, so a hotspot
    // without link data is judged by its type alone.
    for (record_storage* node = current; node; node = node->next) {
        const WORD signature = node->signature;
        if (IsHotspotEnd(signature)) break;
        if (node == begin || (IsHotspotBegin(signature) && node != current)) {
            const WORD type = HotspotType(node);
            const DWORD flags = DwordOrZero(node->data, node->length, offsetof(CDHOTSPOTBEGIN, Flags));
            // Type 0x0B with flag 0x1000 set gives false when keepUrlLinks is 1, and the hotspot
            // stays. With keepUrlLinks 0 the same record passes and the link sides decide.
            if (type == kLinkType && keepUrlLinks && (flags & kUrlLinkFlag)) return false;
            if (type != kLinkType && type != kOtherLinkType) return false;
        } else if (IsLinkSide(signature)) {
            const WORD kind = SideKind(node);
            if (kind == 1 && keepUrlLinks) return false;
            if (kind != 1 && kind != 2) return false;
        }
    }
    return true;
}

// RemoveLinks (2390).
void RemoveLinksCase(chunk_process_state* context, WORD signature, DWORD& length) {
    record_storage* current = context->current_record;
    if (!current) return;
    const WORD wrapped = Wrapped(current);
    const bool beginRecord = IsBegin(current);
    // Only a hotspot begin, or a BEGIN that wraps one, starts the removal of a link. Document link
    // records are handled here by themselves, and everything else is kept.
    if (!IsHotspotBegin(signature) && !(beginRecord && IsHotspotBegin(wrapped))) {
        if (IsDocLink(signature)) {
            length = 0;
        } else if (beginRecord && IsDocLink(wrapped)) {
            if (MarkThroughEnd(current->next, [](WORD) { return true; })) length = 0;
        }
        return;
    }
    // From a wrapping BEGIN the hotspot record lies further on; when the current record is the
    // hotspot begin, the search ends where it starts.
    record_storage* begin = current;
    while (begin && !IsHotspotBegin(begin->signature)) begin = begin->next;
    if (!begin) return;
    // A hotspot that is not a link keeps every record: nothing is marked.
    if (!IsLinkHotspot(current, begin, context->p1)) return;
    // Marks what lies between a wrapping BEGIN and the hotspot record, that record included. When
    // the current record is the hotspot begin, node starts at begin->next and the loop does not
    // run.
    for (record_storage* node = current->next; node && node != begin->next; node = node->next) Mark(node);

    // Text matches no branch of this walk and so stays. Nodes marked by the loop above are met
    // again, which changes nothing.
    for (record_storage* node = current->next; node; node = node->next) {
        const WORD s = node->signature;
        const WORD named = Wrapped(node);
        if (IsHotspotEnd(s)) {
            Mark(node);
            // A bare hotspot is complete at its end record. One opened by a BEGIN still has its
            // END ahead, so the walk goes on and the current record is dropped when that END is
            // reached.
            if (!beginRecord) {
                length = 0;
                return;
            }
        } else if (IsBegin(node) && IsDocLink(named)) {
            record_storage* end = MarkThroughEnd(node, [](WORD) { return true; });
            if (!end) return;
            node = end;
        } else if (IsBegin(node)) {
            // Another bracketed construct inside the link is kept: the walk jumps to the first END
            // after its BEGIN without marking anything between.
            record_storage* end = PassToEnd(node->next);
            if (!end) return;
            node = end;
        } else if (IsEnd(node) && EndNamesHotspot(named)) {
            Mark(node);
            length = 0;
            return;
        } else if (IsHotspotBegin(s) || s == SIG_FRAME || IsBlockMember(s) || IsLinkSide(s) || IsDocLink(s)) {
            Mark(node);
        }
    }
}

// RemoveSections (2391).
void RemoveSectionsCase(chunk_process_state* context, WORD signature, DWORD& length) {
    record_storage* current = context->current_record;
    if (!current) return;
    const WORD wrapped = Wrapped(current);
    const bool beginRecord = IsBegin(current);
    if (!IsHotspotBegin(signature) && !(beginRecord && IsHotspotBegin(wrapped))) {
        if (signature == SIG_BAR) {
            length = 0;
        } else if (beginRecord && wrapped == SIG_BAR) {
            if (MarkThroughEnd(current->next, [](WORD) { return true; })) length = 0;
        } else if (IsEnd(current) && wrapped == SIG_BAR) {
            length = 0;
        }
        return;
    }
    record_storage* section = current;
    while (section && !IsSectionBeginSignature(section->signature)) section = section->next;
    // The first hotspot record found decides. If it is not a section nothing is dropped here, even
    // when a section follows later.
    if (!section || !IsSectionBegin(section)) return;
    length = 0;

    // Section begins after the current record that still wait for their end. With a BEGIN as
    // current record, its own section makes 1 and an inner one 2; their ends bring it back to 0,
    // and the next END naming a hotspot finishes the walk. A bare section's own begin is not
    // counted, so with no inner section its end gives -1 and finishes at once.
    int count = 0;
    for (record_storage* node = current->next; node; node = node->next) {
        const WORD s = node->signature;
        const WORD named = Wrapped(node);
        if (IsHotspotEnd(s)) {
            Mark(node);
            --count;
            if (count <= 0 && !beginRecord) return;
        } else if (IsSectionBegin(node)) {
            Mark(node);
            ++count;
        } else if (IsHotspotBegin(s)) {
            while (node->next && !IsHotspotEnd(node->next->signature)) node = node->next;
            if (!node->next) return;
            // The node now rests on the end of a hotspot that is kept. Stepping past it here stops
            // the first branch from marking that end and lowering count for it.
            node = node->next;
        } else if (IsBegin(node) && IsSectionBeginSignature(named)) {
            // A BEGIN goes only when the very next record begins a section. That record is marked
            // and counted on the next turn of the loop.
            if (node->next && IsSectionBegin(node->next)) {
                Mark(node);
            } else {
                while (node->next && !IsHotspotEnd(node->next->signature)) node = node->next;
                if (!node->next) return;
                node = node->next;
                // The END of the kept hotspot is passed over as well. Otherwise the END branch
                // would mark it and, with count at 0, stop the walk early.
                if (node->next && IsEnd(node->next) && EndNamesHotspot(Wrapped(node->next))) node = node->next;
            }
        } else if (IsEnd(node) && EndNamesHotspot(named)) {
            Mark(node);
            if (count <= 0) return;
        } else if (s == SIG_BAR) {
            Mark(node);
        } else if (IsBegin(node) && named == SIG_BAR) {
            record_storage* end = MarkThroughEnd(node, [](WORD) { return true; });
            if (!end) return;
            node = end;
        }
    }
}

// The field's name inside its record; false when the offsets put it
// outside the record.
bool FieldName(const record_storage* field, const BYTE** name, WORD* nameLength) {
    // With 4, 0 and 6 in the three words the name starts at 40 + 10 = 50. A name of 12 bytes then
    // just fits a record of 62 bytes, while one of 61 gives false.
    DWORD start = kFieldNameBase;
    for (DWORD offset : kFieldSkips) start += WordOrZero(field->data, field->length, offset);
    const DWORD count = WordOrZero(field->data, field->length, kFieldNameLength);
    // The start is compared with the length before the subtraction, which is unsigned and would
    // wrap if start were larger.
    if (field->length < kFieldNameLength + 2 || start > field->length || count > field->length - start) return false;
    *name = field->data + start;
    *nameLength = static_cast<WORD>(count);
    return true;
}

// RemoveFields (2430).
void RemoveFieldsCase(chunk_process_state* context, WORD signature, DWORD& length) {
    record_storage* current = context->current_record;
    if (!current) return;
    const bool beginRecord = IsBegin(current);
    if (!IsFieldRecord(signature) && !(beginRecord && IsFieldRecord(Wrapped(current)))) return;
    // The name is read from the SIG_CD_FIELD record, so the search passes over the other field
    // records that come before it.
    record_storage* field = current;
    while (field && field->signature != SIG_CD_FIELD) field = field->next;
    if (!field) return;
    // Without a name length or a text, the name test is skipped and every field found goes.
    if (context->p1 && context->text1) {
        const BYTE* name = nullptr;
        WORD nameLength = 0;
        if (!FieldName(field, &name, &nameLength) || nameLength == 0) return;
        WORD matched = 0;
        const LONG at = SearchBuffer(name, nameLength, reinterpret_cast<const BYTE*>(context->text1), context->p1, 1,
                                     0, 0, 0, 0, &matched, nullptr);
        // The match has to cover the whole name: 4 bytes matched in a name of 6 leave the field in
        // place.
        if (at < 0 || matched != nameLength) return;
    }
    length = 0;
    record_storage* last = field;
    if (last == current) return;
    // Under a BEGIN the span runs to the first END that wraps a field signature, and ENDs of other
    // constructs on the way are part of it. Without a BEGIN it stops at the field record itself.
    if (beginRecord) {
        last = current->next;
        while (last && !(IsEnd(last) && IsFieldRecord(Wrapped(last)))) last = last->next;
    }
    for (record_storage* node = current->next; node; node = node->next) {
        // Marked before the comparison so that the last node goes too.
        Mark(node);
        if (node == last) break;
    }
}

}  // namespace

WORD EmitCurrentParagraph(chunk_process_state* context) {
    return CopyCDUpdated(&context->current_paragraph, SIG_CD_PARAGRAPH, sizeof context->current_paragraph,
                         &context->sink);
}

// The reference comes from the sink's own state, whereas the paragraph above is held by the
// context.
WORD EmitCurrentReference(chunk_process_state* context) {
    return CopyCDUpdated(&context->sink.current_pabref, SIG_CD_PABREFERENCE, sizeof context->sink.current_pabref,
                         &context->sink);
}

bool IsRemovalAction(WORD action) {
    return action == ACTION_REMOVE || action == ACTION_REMOVE_HOTSPOTS || action == ACTION_REMOVE_LINKS ||
           action == ACTION_REMOVE_SECTIONS || action == ACTION_REMOVE_FIELDS;
}

void RunRemovalCase(chunk_process_state* context, WORD signature, const BYTE* data, DWORD& length, bool& leave,
                    WORD& status) {
    if (!context) return;
    // Tested before the action, so a record already taken as part of a larger construct does not
    // start a removal of its own.
    if (context->current_record && (context->current_record->flags & RECORD_REMOVE)) {
        length = 0;
        return;
    }
    switch (context->action) {
    case ACTION_REMOVE: RemoveCase(context, signature, data, length, leave, status); break;
    case ACTION_REMOVE_HOTSPOTS: RemoveHotspotsCase(context, signature, length); break;
    case ACTION_REMOVE_LINKS: RemoveLinksCase(context, signature, length); break;
    case ACTION_REMOVE_SECTIONS: RemoveSectionsCase(context, signature, length); break;
    case ACTION_REMOVE_FIELDS: RemoveFieldsCase(context, signature, length); break;
    default: break;
    }
}

WORD RepairAfterRemove(chunk_process_state* context, const BYTE*, WORD signature, DWORD) {
    // These two need the reference before the paragraph, the reverse of the order further down,
    // and a failed reference keeps the paragraph from being written.
    if (signature == SIG_CD_TABLEBEGIN || signature == SIG_CD_HOTSPOTBEGIN) {
        WORD status = EmitCurrentReference(context);
        if (status == NOERROR) status = EmitCurrentParagraph(context);
        return status;
    }
    bool beginFound = false;
    if (signature == SIG_HOTSPOT_END) {
        record_storage* node = context->current_record;
        beginFound = true;  // the start of the list counts as the begin
        // The nearest of a hotspot begin and a bar decides. A bar met first means the end closes
        // no hotspot begin, and the end then gets both paragraph and reference.
        for (record_storage* p = node ? node->prev : nullptr; p; p = p->prev) {
            if (p->signature == SIG_CD_HOTSPOTBEGIN || p->signature == SIG_CD_V4HOTSPOTBEGIN ||
                p->signature == SIG_HOTSPOT_BEGIN_OTHER)
                break;
            if (p->signature == SIG_BAR) {
                beginFound = false;
                break;
            }
        }
    }
    WORD status = NOERROR;
    if (signature == SIG_CD_TABLEEND || signature == SIG_CD_NESTEDTABLEEND || signature == SIG_CD_NESTEDTABLEBEGIN ||
        (signature == SIG_HOTSPOT_END && !beginFound))
        status = EmitCurrentParagraph(context);
    const bool cell = signature == SIG_CD_TABLECELL || signature == SIG_CD_NESTEDTABLECELL;
    // A table end gets the paragraph and then the reference, and a plain record the reference
    // alone. Cells, graphics and a hotspot end whose begin was found get no reference.
    if (!cell && signature != SIG_CD_GRAPHIC && !(signature == SIG_HOTSPOT_END && beginFound)) {
        const WORD emitted = EmitCurrentReference(context);
        // The reference is written even when the paragraph failed, but the earlier error is the
        // one returned.
        if (status == NOERROR) status = emitted;
    }
    return status;
}

WORD TarvoRTChunk::Remove() {
    last_error = 0;
    if (!session || !session->internal || !item) {
        last_error = STATUS_BAD_ARGUMENT;
        return last_error;
    }
    // The record range lives in the session and outlasts this call, so it is cleared before the
    // work and again after the removal.
    engine_generation_state& answers = session->internal->generation;
    answers.first_record = 0;
    answers.last_record = 0;
    // The attachments that records inside the chunk name go with them.
    if (NSFItemInfo(item->note_handle, "$FILE", 5, nullptr, nullptr, nullptr, nullptr) == NOERROR) {
        // Runs while the chunk's records are still there to be read. If it fails, the method
        // returns before anything is removed.
        AlterRichText(ACTION_LOCATE, LOCATE_FOR_LAST_RECORD, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        if (last_error != NOERROR) return last_error;
    }
    AlterRichText(ACTION_REMOVE, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    answers.first_record = 0;
    answers.last_record = 0;
    return last_error;
}

// AlterRichText leaves its outcome in last_error, which is cleared first so that an error from an
// earlier call is not returned.
WORD TarvoRTChunk::RemoveHotspots() {
    last_error = 0;
    AlterRichText(ACTION_REMOVE_HOTSPOTS, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    return last_error;
}

// The flag is reduced to 0 or 1 and reaches RemoveLinksCase as p1.
WORD TarvoRTChunk::RemoveLinks(int keepUrlLinks) {
    last_error = 0;
    AlterRichText(ACTION_REMOVE_LINKS, keepUrlLinks ? 1 : 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    return last_error;
}

WORD TarvoRTChunk::RemoveSections() {
    last_error = 0;
    AlterRichText(ACTION_REMOVE_SECTIONS, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    return last_error;
}

WORD TarvoRTChunk::RemoveFields(char* name, WORD nameLength) {
    last_error = 0;
    WORD length = nameLength;
    // A length of 0 with a name means that the name ends at its NUL. Longer names are capped:
    // 70000 bytes become 65535, where the cast alone would leave 4464.
    if (name && length == 0) {
        const size_t full = std::strlen(name);
        length = static_cast<WORD>(full > 0xFFFF ? 0xFFFF : full);
    }
    // A null or empty name passes length 0, which RemoveFieldsCase takes as no name test, so every
    // field in the chunk goes.
    AlterRichText(ACTION_REMOVE_FIELDS, name ? length : 0, 0, 0, 0, name, nullptr, nullptr, nullptr);
    return last_error;
}
