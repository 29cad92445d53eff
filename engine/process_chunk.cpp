// The engine record walk: the context of one action, its set-up and
// pre-passes, the walk over the item's records and the end of the action.
#include "engine/process_chunk.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/body_context.h"
#include "core/item.h"
#include "core/item_values.h"
#include "core/little_endian.h"
#include "core/messages.h"
#include "core/pool.h"
#include "core/property.h"
#include "core/session.h"
#include "core/status.h"
#include "core/strings.h"
#include "engine/action_parameters.h"
#include "engine/chunk.h"
#include "engine/definition.h"
#include "engine/graphic_storage.h"
#include "generation/emit_text.h"
#include "generation/font_strings.h"
#include "generation/process_state.h"
#include "generation/record_sink.h"
#include "generation/retrieval.h"
#include "generation/sink_internal.h"
#include "generation/sink_output.h"
#include "generation/text_replace.h"
#include "engine/attachment_removal.h"
#include "platform/memory.h"
#include "platform/status.h"
#include "render/xml_stream.h"

// Runs one action over the records of a rich-text item. ProcessChunk fills a fresh
// chunk_process_state, parses the action's parameters, loads the record list and sends it through
// Process_OneCDRecord, which updates nesting counters and current definitions before the record
// reaches CheckStartStop or ProcessChunkRecord. A rewriting action builds a second list through
// the sink; records it leaves alone are only marked as a run in copy_mark and copied later by
// FlushCopyRun or CopyTrailingRun. The output replaces the input list only after the walk has
// succeeded, so the order of the closing steps matters. ControlBreak, global_rgb_set and
// last_handled_signature are shared by all actions in the process.
WORD (*ControlBreak)(void) = nullptr;
// Cleared at the start of ProcessChunk together with the session's text_color and
// font_override_rgb, so that a colour set during one action does not carry over into the next.
DWORD global_rgb_set = 0;

namespace {

// Signatures the walk looks at beside those of core/cd_records.h.
enum : WORD {
    SIG_HOTSPOT_BEGIN_OTHER = 0xFF7E,
    SIG_HOTSPOT_END = 0x00AA,
    SIG_V4HOTSPOT_END = 0x00AE,
    SIG_HOTSPOT_END_OTHER = 0x007F,
    SIG_LAYER = 0x006C,
    SIG_LARGE_PARAGRAPH = 0xFF68,
    SIG_PASSTHRU_BEGIN = 0xFFCC,
    SIG_PASSTHRU_END = 0xFFCD,
};

// Actions the set-up treats apart.
enum : WORD {
    ACTION_SORT_KEYS = 2,
    ACTION_SET_TEXT = 10,
    ACTION_SORT_ROWS_FIRST = 11,
    ACTION_HIDE_FORMULA = 25,
    ACTION_BEGIN_APPEND = 37,
    ACTION_MERGE_TEXT = 49,
    ACTION_APPEND_NEW_LINES = 2354,
    ACTION_APPEND_ROW = 2355,
    ACTION_APPEND_RT_CHUNK = 2356,
    ACTION_APPEND_RT_ITEM = 2357,
    ACTION_APPEND_TABS = 2360,
    ACTION_APPEND_TEXT = 2361,
    ACTION_CHANGE_FONT = 2363,
    ACTION_CHANGE_PARAGRAPH = 2364,
    ACTION_REMOVE = 2366,
    ACTION_FONT_IN_USE = 2368,
    ACTION_HIGHLIGHT = 2372,
    ACTION_HIGHLIGHT_TEXT = 2373,
    ACTION_LINK_MATCHING = 2386,
    ACTION_REPLACE_TEXT_QUICK = 2392,
    ACTION_REPLACE_TEXT_OTHER = 2395,
    ACTION_SORT_BY_ROW = 2396,
    ACTION_SORT_BY_ROW_NEXT = 2397,
    ACTION_WILDCARD_SEARCH = 2398,
    ACTION_WILDCARD_REPLACE = 2399,
    ACTION_FONT_TEXT = 2404,
    ACTION_FIND_OR_FAIL = 2405,
    ACTION_FIELD_BUFFERS_USE = 2411,
    ACTION_FIELD_BUFFERS = 2416,
    ACTION_APPEND_PARAGRAPH = 2417,
    ACTION_APPEND_HOTSPOT = 2423,
    ACTION_APPEND_LAYER = 2442,
    ACTION_WIKI_MATCHING = 2816,
    ACTION_LINK_MATCHING_OTHER = 2819,
};

// Append base when the item has no paragraph definition.
constexpr WORD kDefaultAppendBase = 50;

// The interruption hook is asked once every this many records.
constexpr WORD kControlBreakInterval = 100;

// Records of signature up to this one cannot be written by a rewrite.
constexpr WORD kLowestWritableSignature = 88;

// Default font of the item's current-font TEXT header: face 1, no
// attributes, colour 0, 10 points.
constexpr FONTID kDefaultFontId = 0x0A000001;

// The default paragraph definition of each action.
constexpr WORD kDefaultPabLength = 84;
// Margins and tabs are in twips, 1440 to the inch: the default paragraph starts one inch in and
// its tabs stand half an inch apart.
constexpr WORD kDefaultMargin = 1440;
constexpr WORD kDefaultTabInterval = 720;
constexpr WORD kDefaultFlags = 0x0100;
constexpr WORD kDefaultFlags2 = 0x0494;
constexpr WORD kDefaultRightPercent = 100;

// Where a fresh record's current definition starts being replaced: the
// margin extension and everything after it.
constexpr size_t kPabExtensionOffset = offsetof(_CDPABDEFEXT, LeftMarginOffset);

const char kInterruptedMessage[] = "DOVRA: Interrupted by user!";
const char kTooDeepMessage[] = "DOVRA: Tables cannot be nested more than 9 deep.  Operation failed!";

// The signature of the last record handled, kept between records and
// between actions.
WORD last_handled_signature = 0;

// The signature a BEGIN or END wraps, or 0 when the record is too short to
// carry it.
WORD WrappedSignature(const BYTE* data, DWORD length) {
    // Both bytes of the wrapped signature must lie inside the record before it is read. The 0 for
    // a short record matches none of the signatures that callers compare with, so such a bracket
    // is still pushed and popped but counts as no table, hotspot or layer.
    return length >= offsetof(CDBEGINRECORD, Signature) + sizeof(WORD)
               ? WordAt(data, offsetof(CDBEGINRECORD, Signature))
               : 0;
}

// A load stopped by a lock or memory failure says nothing about the item:
// the next action loads it again. Damaged data stays the item's state, and
// an edited list (output) is never dropped before it is written.
bool LoadFailedForNow(const body_context* list) {
    if (list->output_flag || list->partial) return false;
    return list->status == ERR_BAD_HANDLE || list->status == ERR_MEMORY || list->status == STATUS_OUT_OF_MEMORY;
}

bool IsTableBegin(WORD signature) {
    return signature == SIG_CD_TABLEBEGIN || signature == SIG_CD_NESTEDTABLEBEGIN;
}
bool IsTableCell(WORD signature) { return signature == SIG_CD_TABLECELL || signature == SIG_CD_NESTEDTABLECELL; }
bool IsTableEnd(WORD signature) { return signature == SIG_CD_TABLEEND || signature == SIG_CD_NESTEDTABLEEND; }

// A TEXT record no longer than its CDTEXT header carries a font but no characters. A null node
// gives false, so the merge pass can ask about a neighbour without testing it first.
bool IsEmptyText(const record_storage* node) {
    return node && node->signature == SIG_CD_TEXT && node->length == sizeof(CDTEXT);
}
// bracket is SIG_CD_BEGIN or SIG_CD_END; the record must have that signature and wrap TEXT. Null
// gives false here too.
bool IsTextEnvelope(const record_storage* node, WORD bracket) {
    return node && node->signature == bracket && WrappedSignature(node->data, node->length) == SIG_CD_TEXT;
}

// Gives the sink a current definition and reference with id 1 and marks both as seen, so text that
// comes before the item's first PABDEFINITION still has a paragraph to belong to. It must run
// before the walk, which overwrites the current pair as records pass; the default_ copies keep the
// starting values.
void SetDefaultParagraphs(chunk_process_state* context) {
    _CDPABDEFEXT& pab = context->sink.current_pabdef;
    std::memset(&pab, 0, sizeof pab);
    pab.Pab.Header.Signature = SIG_CD_PABDEFINITION;
    pab.Pab.Header.Length = kDefaultPabLength;
    pab.Pab.PABID = 1;
    pab.Pab.LeftMargin = kDefaultMargin;
    pab.Pab.FirstLineLeftMargin = kDefaultMargin;
    pab.Pab.Tab[0] = kDefaultTabInterval;
    pab.Pab.Flags = kDefaultFlags;
    pab.Pab.Flags2 = kDefaultFlags2;
    pab.LeftMarginPercent = 0;
    pab.LeftMarginOffset = kDefaultMargin;
    pab.FirstLineLeftMarginOffset = kDefaultMargin;
    pab.RightMarginPercent = kDefaultRightPercent;
    // The reference has the short record header with a one-byte signature and a one-byte length,
    // so only the low byte of the signature constant is stored.
    context->sink.current_pabref.Header.Signature = static_cast<BYTE>(SIG_CD_PABREFERENCE);
    context->sink.current_pabref.Header.Length = sizeof(CDPABREFERENCE);
    context->sink.current_pabref.PABID = 1;
    context->pabdef_seen = 1;
    context->pabref_seen = 1;
    // The builders start their own paragraphs from these.
    context->default_pabdef = pab;
    context->default_pabref = context->sink.current_pabref;
}

// The font text an action's set-up parses, or null when it parses none.
// second receives the filter text.
const char* ActionFontText(const chunk_process_state* context, const TarvoRTItem* item, const char** second) {
    *second = nullptr;
    // The result decides more than the font: with null, ProcessChunk skips ParseFontString and
    // parsed_font stays as it was in the new context. The action and its texts must be in the
    // context already, and rewrites too, because link matching looks at it.
    const WORD action = context->action;
    switch (action) {
    case ACTION_SET_TEXT:
    case ACTION_APPEND_NEW_LINES:
    case ACTION_APPEND_TABS:
    case ACTION_APPEND_TEXT:
    case ACTION_REPLACE_TEXT_QUICK:
    case ACTION_REPLACE_TEXT_OTHER:
    case ACTION_WILDCARD_REPLACE:
        // Only these two actions let the caller's text2 override the pen; for the others in this
        // group text2 has another use and must not be parsed as a font.
        if ((action == ACTION_APPEND_TEXT || action == ACTION_SET_TEXT) && context->text2) return context->text2;
        if (item->PermanentPen) return item->PermanentPenFont ? item->PermanentPenFont : "BLUE +BOLD";
        return "";
    case ACTION_LINK_MATCHING:
    case ACTION_WIKI_MATCHING:
    case ACTION_LINK_MATCHING_OTHER:
        // Link matching that only reads the item writes no text and therefore needs no font.
        if (!context->rewrites) return nullptr;
        // The URL word of link matching is not kept yet: hyperlink fonts.
        if (context->p1 == ACTION_LINK_MATCHING || context->p1 == ACTION_WIKI_MATCHING ||
            context->p1 == ACTION_LINK_MATCHING_OTHER)
            return item->HyperlinkFont ? item->HyperlinkFont : "BLUE +UNDERLINE";
        return item->HighlightFont ? item->HighlightFont : "BLUE";
    case ACTION_HIGHLIGHT:
    case ACTION_HIGHLIGHT_TEXT:
        return item->HighlightFont ? item->HighlightFont : "RED +BOLD";
    case ACTION_APPEND_HOTSPOT:
        return item->ActionHotspotFont ? item->ActionHotspotFont : "DARKGREEN +UNDERLINE";
    case ACTION_CHANGE_FONT:
        *second = context->text2;
        return context->text1 ? context->text1 : "";
    case ACTION_FONT_IN_USE:
        *second = context->text1;
        return context->text1 ? context->text1 : "";
    case ACTION_APPEND_PARAGRAPH:
    case ACTION_FONT_TEXT:
        return context->text2 ? context->text2 : "";
    default:
        return nullptr;
    }
}

// Turns paragraph text into the pattern definitions, the flag masks to add and to remove, the
// wanted and refused lists and the margin shifts, all kept in the context for the walk. A status
// other than NOERROR ends the action during set-up, before the item's records are loaded.
WORD ParseActionParagraph(chunk_process_state* context, TarvoRTItem* item, const char* first, const char* second) {
    for (_CDPABDEFEXT& pattern : context->pattern_pabdef) {
        pattern.Pab.Flags = 0;
        pattern.Pab.Flags2 = 0;
    }
    return item->ParseParagraphString(first, second, context->pattern_pabdef, &context->flags_add,
                                      &context->flags_remove, &context->flags2_add, &context->flags2_remove,
                                      &context->flags3_add, &context->flags3_remove, context->lists_wanted,
                                      context->lists_refused, &context->shift_left_offset,
                                      &context->shift_right_offset, &context->shift_left_percent,
                                      &context->shift_right_percent, context->pattern_mask);
}

// SortByRow: the entries that a first pass left with the chunk, sorted by
// the order text1 asks for. 1026 with nothing to sort.
WORD PrepareRowSort(chunk_process_state* context, TarvoRTChunk* chunk) {
    _internal_RTCHUNK* internal = chunk->internal;
    // One row has no order to change, so at least two entries are needed. These entries come from
    // an earlier ProcessChunk call with one of the first-pass sort actions, which left them with
    // the chunk.
    if (internal->sort_entry_count < 2 || !internal->sort_entries) return STATUS_NOTHING_TO_SORT;
    bool keyed = false;
    // One key that starts with a real character is enough. If all keys are missing or blank the
    // sort could not tell the rows apart, and the action stops before the item is touched.
    for (DWORD i = 0; i < internal->sort_entry_count && !keyed; ++i)
        keyed = internal->sort_entries[i].key && internal->sort_entries[i].key_length &&
                internal->sort_entries[i].key[0];
    if (!keyed) return STATUS_NOTHING_TO_SORT;
    // The array is borrowed: the chunk keeps pointing at it until the end of ProcessChunk, which
    // clears the chunk's pointer and frees the entries through the context. Freeing it anywhere
    // between would leave the other pointer dangling.
    context->sort_entries = internal->sort_entries;
    // The context counts entries in 16 bits, so larger counts are clamped to 65,535. A plain cast
    // would turn 70,000 into 4,464.
    context->sort_entry_count = static_cast<WORD>(internal->sort_entry_count > 0xFFFF ? 0xFFFF
                                                                                     : internal->sort_entry_count);

    // The order words, upper-cased within the scratch buffer.
    char* order = context->session->main_scratch;
    const char* text = context->text1 ? context->text1 : "";
    // The length is bounded one short of the scratch buffer to leave room for the terminator.
    // Working on a copy keeps strupr from changing the caller's text1.
    size_t length = strnlen(text, sizeof context->session->main_scratch - 1);
    std::memcpy(order, text, length);
    order[length] = '\0';
    strupr(order);
    // qsort hands its comparison functions nothing but two entries, so the chunk's accent and case
    // options travel in a global. It is cleared first, since bits from an earlier sort would
    // otherwise remain; with both options on it becomes 0x3.
    global_IntlFlags = 0;
    if (chunk->AccentSensitive) global_IntlFlags |= 0x1;
    if (chunk->CaseSensitive) global_IntlFlags |= 0x2;
    const bool numeric = std::strstr(order, "NUMERIC") != nullptr;
    const bool reverse = std::strstr(order, "REVERSE") != nullptr;
    // The words are looked for anywhere in the text, in any order and in either case: "reverse
    // numeric" picks cmpsortnr, "numeric" cmpsortn, "reverse" cmpsortr, and a text with neither
    // word cmpsort.
    int (*compare)(const void*, const void*) =
        numeric ? (reverse ? cmpsortnr : cmpsortn) : (reverse ? cmpsortr : cmpsort);
    std::qsort(context->sort_entries, context->sort_entry_count, sizeof(sort_entry), compare);
    context->sort_cursor = 0;
    return NOERROR;
}

// Drops a node of the item's input list, mending the list's ends.
record_storage* ConsumeListRecord(body_context* list, record_storage* node) {
    // The ends are moved before the node is freed, because ConsumeRecord mends only the neighbours
    // and knows nothing of the list. Dropping the only node leaves both ends null. The result is
    // the node that followed, from which a loop can go on.
    if (list->records == node) list->records = node->next;
    if (list->last_record == node) list->last_record = node->prev;
    return ConsumeRecord(node);
}

// The action-49 pass: merges what an append left around text records,
// editing the input list in place.
void MergeTextRecords(chunk_process_state* context, TarvoRTItem* item, body_context* list) {
    // This is a reference to the sink's own field, borrowed as the state of this pass. It is
    // cleared before the loop and again after it, so that a begin without an end cannot make the
    // later walk start inside passthru.
    DWORD& inPassthru = context->sink.in_passthru;
    inPassthru = 0;
    record_storage* node = list->records;
    while (node) {
        record_storage* next = node->next;
        // Of two neighbouring texts an empty one is dropped, whichever it is; two texts with
        // characters both stay as they are. For "A", "", "B" the middle record goes and the loop
        // resumes at "B".
        if (node->signature == SIG_CD_TEXT && next && next->signature == SIG_CD_TEXT) {
            if (IsEmptyText(node)) {
                node = ConsumeListRecord(list, node);
                continue;
            }
            if (IsEmptyText(next)) {
                node = ConsumeListRecord(list, next);
                continue;
            }
        } else if (IsTextEnvelope(node, SIG_CD_BEGIN) && item->AutoMergeText && IsEmptyText(next) && next->next &&
                   next->next->signature != SIG_CD_TEXT) {
            // The pattern is a BEGIN around TEXT, an empty text and then something that is not
            // text, usually the END. The envelope goes if text or a text END stands before it, or
            // if text or a text BEGIN stands two records after that third one. Example: TEXT,
            // BEGIN, empty TEXT, END loses its last three records, because before is a TEXT.
            const record_storage* before = node->prev;
            const record_storage* third = next->next->next;
            const record_storage* fourth = third ? third->next : nullptr;
            bool merge = (before && (before->signature == SIG_CD_TEXT || IsTextEnvelope(before, SIG_CD_END))) ||
                         (fourth && (fourth->signature == SIG_CD_TEXT || IsTextEnvelope(fourth, SIG_CD_BEGIN)));
            // Up to the next END; a table inside stays, since its cells point
            // at its begin.
            record_storage* end = next;
            while (end && end->signature != SIG_CD_END) {
                if (IsTableBegin(end->signature) || end->signature == SIG_CD_PRETABLEBEGIN) merge = false;
                end = end->next;
            }
            // Without an END the search ran off the list, and removing would take the rest of the
            // item with it, so nothing is dropped.
            if (merge && end) {
                // The record after the END is noted first, because the loop frees the END as well.
                // The earlier next is freed too, which is why the loop must continue from node
                // here and not reach the step at the bottom.
                record_storage* stop = end->next;
                while (node != stop) node = ConsumeListRecord(list, node);
                continue;
            }
        } else if (node->signature == SIG_PASSTHRU_BEGIN) {
            // A begin inside open passthru, or one that is the last record, encloses nothing of
            // its own and is dropped.
            if (inPassthru || !next) {
                node = ConsumeListRecord(list, node);
                continue;
            }
            // A begin directly followed by its end is an empty pair; both go, and the loop resumes
            // after them.
            if (next->signature == SIG_PASSTHRU_END) {
                ConsumeListRecord(list, node);
                node = ConsumeListRecord(list, next);
                continue;
            }
            // For begin, empty text, end, the end is removed first and then the begin, so the loop
            // resumes at the empty text. That text now has a new neighbour and is dropped in turn
            // if another text follows. When the empty text ends the list, only the begin goes.
            if (IsEmptyText(next)) {
                if (!next->next) {
                    node = ConsumeListRecord(list, node);
                    continue;
                }
                if (next->next->signature == SIG_PASSTHRU_END) {
                    ConsumeListRecord(list, next->next);
                    node = ConsumeListRecord(list, node);
                    continue;
                }
            }
            inPassthru = 1;
        } else if (node->signature == SIG_PASSTHRU_END) {
            // The decision is taken before the state is cleared: an end with no open begin is
            // dropped, while one that closes a begin stays.
            const bool drop = !inPassthru;
            inPassthru = 0;
            if (drop) {
                node = ConsumeListRecord(list, node);
                continue;
            }
        }
        node = next;
    }
    inPassthru = 0;
    // Numbers stay consecutive for the walk and the values written back.
    WORD number = 0;
    for (record_storage* n = list->records; n; n = n->next) n->count = ++number;
}

// Copies one record of a run; 0 or the sink's status.
WORD CopyRecord(chunk_process_state* context, record_storage* node) {
    return CopyCDUpdated(node->data, node->signature, node->length, &context->sink);
}

// ProcessChunk calls this before the action and again at its end, so definitions saved by one
// action are not visible to the next. The loop is held to both the count and the array size, and
// the slots are set to null so that a second call finds nothing to free.
void FreeStoredDefinitions(LSXLsiSession* session) {
    engine_generation_state& store = session->internal->generation;
    for (WORD i = 0; i < store.saved_definition_count && i < SAVED_DEFINITIONS_MAX; ++i) {
        if (store.saved_definitions[i]) POOL_FREE(session, store.saved_definitions[i]);
        store.saved_definitions[i] = nullptr;
    }
    store.saved_definition_count = 0;
}

// The chunk's own steps, then the steps of this call, linked for one walk;
// the chunk's chain is given back as it was.
class WalkSteps {
public:
    // Joins the two chains and starts their counters afresh. With own steps A, B and extra step C
    // the walk sees A, B, C, and C.previous is B. Without own steps nothing is joined and first()
    // returns the extra chain.
    WalkSteps(chunkdef_info* own, chunkdef_info* extra) : own_(own), last_(nullptr), extra_(extra) {
        chunkdef_info* previous = nullptr;
        for (chunkdef_info* step = own; step; step = step->next) {
            Reset(step, previous);
            previous = step;
        }
        last_ = previous;
        if (extra) {
            if (last_) {
                saved_next_ = last_->next;
                last_->next = extra;
            }
            // The extra chain belongs to the caller; its head gets a previous pointer into the
            // chunk's chain, so the old value is kept for the destructor.
            saved_extra_previous_ = extra->previous;
            for (chunkdef_info* step = extra; step; step = step->next) {
                Reset(step, previous);
                previous = step;
            }
        }
    }
    // Undoes the two links the constructor changed, under the same conditions. The object is a
    // local of ProcessChunk, so this happens on its early returns as well, and the chunk is not
    // left pointing at steps that the caller may free.
    ~WalkSteps() {
        if (last_ && extra_) last_->next = saved_next_;
        if (extra_) extra_->previous = saved_extra_previous_;
    }
    // A copy would cut the joined chain in its own destructor while the original was still being
    // walked.
    WalkSteps(const WalkSteps&) = delete;
    WalkSteps& operator=(const WalkSteps&) = delete;

    chunkdef_info* first() const { return own_ ? own_ : extra_; }

private:
    // Steps outlive an action, so their progress must go back to zero; otherwise a step finished
    // in one action would count as done at the start of the next.
    static void Reset(chunkdef_info* step, chunkdef_info* previous) {
        step->done = 0;
        step->occurrence_counter = 0;
        step->member_seen = 0;
        step->open_at_record = 0;
        step->previous = previous;
    }

    chunkdef_info* own_;
    chunkdef_info* last_;
    chunkdef_info* extra_;
    chunkdef_info* saved_next_ = nullptr;
    chunkdef_info* saved_extra_previous_ = nullptr;
};

// The walk itself: every record of the list to Process_OneCDRecord.
WORD WalkRecords(chunk_process_state* context, body_context* list) {
    record_sink_state& sink = context->sink;
    // A null list is an empty walk and a record of length 0 ends it. next is read only after the
    // record has been handled, so a handler must leave the current node linked and allocated.
    for (record_storage* node = list ? list->records : nullptr; node && node->length; node = node->next) {
        context->current_record = node;
        if (context->rewrites) {
            // A record the codec cannot write back would fail the commit
            // after the walk: stop before writing anything.
            if (node->length > SINK_MAX_RECORD_LENGTH || node->signature <= kLowestWritableSignature)
                return STATUS_INTERRUPTED;
        } else if (IsTableBegin(node->signature)) {
            // Queries keep the level themselves, within the sink's bound.
            if (sink.table_level >= SINK_MAX_TABLE_LEVEL) return sink::StructureError(&sink, kTooDeepMessage);
            ++sink.table_level;
        }
        WORD status = Process_OneCDRecord(node->data, node->signature, node->length, context);
        if (status != NOERROR) return status;
        // Lowered only after the table end has been handled, so that the end is seen at the same
        // level as its table's other records. For an outer table the level becomes 1 before its
        // begin and returns to 0 after its end.
        if (!context->rewrites && IsTableEnd(node->signature) && sink.table_level > 0) --sink.table_level;
        context->previous_signature = node->signature;
    }
    return NOERROR;
}

// The pending run left at the end of a rewriting walk.
WORD CopyTrailingRun(chunk_process_state* context, body_context* list) {
    // FlushCopyRun stops before the current record, but at the end of the walk the last record
    // belongs to the run too. With a mark of 8 and ten records, 8, 9 and 10 are copied. The loop
    // goes to the end of the list and not just to record_number, so a run pending when the walk
    // stopped early also takes in the records that were not visited.
    if (!context->copy_mark || context->copy_mark > context->record_number) return NOERROR;
    const WORD first = context->copy_mark;
    WORD number = 0;
    context->previous_signature = 0;
    for (record_storage* node = list ? list->records : nullptr; node && node->length; node = node->next) {
        if (++number < first) continue;
        WORD status = CopyRecord(context, node);
        if (status != NOERROR) return status;
        context->previous_signature = node->signature;
    }
    context->copy_mark = 0;
    return NOERROR;
}

// Drops the output of a failed rewrite; the input list stays.
void DiscardOutput(chunk_process_state* context, TarvoRTItem* item) {
    // Used when the output list could not be set up and when the action failed later on. The
    // pointer is cleared so that the next action does not find a freed list as its output.
    CleanupBodyItems(&context->sink, 0);
    DeleteBodyContext(context->session, item->internal->output);
    item->internal->output = nullptr;
}

}  // namespace

// Unlinks and frees one node and returns the one after it; null gives null. The node's own links
// are cleared first, so FreeRecordStorage gets it detached from the list. A caller that holds the
// list's first or last pointer must mend it beforehand, as ConsumeListRecord does.
record_storage* ConsumeRecord(record_storage* node) {
    if (!node) return nullptr;
    record_storage* next = node->next;
    if (node->prev) node->prev->next = next;
    if (next) next->prev = node->prev;
    node->next = nullptr;
    node->prev = nullptr;
    FreeRecordStorage(node);
    return next;
}

WORD Process_OneCDRecord(BYTE* data, WORD signature, DWORD length, chunk_process_state* context) {
    if (!data || !context) return STATUS_BAD_ARGUMENT;
    // Reset for this record and examined after the matching: record_consumed means that nothing
    // more is done with it, record_handled that its output has been written already. Either one
    // keeps it out of the copy run.
    context->record_consumed = 0;
    context->record_handled = 0;

    ++context->record_number;
    // With an interval of 100 the hook is asked at records 1, 101, 201 and so on, so even a short
    // item can be interrupted. An answer other than 0 ends the action with a failure status, and a
    // rewrite then drops its output.
    if (context->record_number % kControlBreakInterval == 1 && ControlBreak && ControlBreak() != 0) {
        SendToMessageHandler(kInterruptedMessage);
        return STATUS_INTERRUPTED;
    }
    context->last_record_number = context->record_number;
    // The remembered signature outlives an action, so the first record gets 0 instead of the last
    // record of an earlier walk. It must be read before the next line overwrites it.
    context->previous_signature = context->record_number <= 1 ? 0 : last_handled_signature;
    last_handled_signature = signature;

    // Tables: counted once, by the pre-table record (or its BEGIN) when
    // there is one, else by the table begin.
    const bool begin = signature == SIG_CD_BEGIN;
    const bool end = signature == SIG_CD_END;
    const WORD wrapped = begin || end ? WrappedSignature(data, length) : 0;
    // A table may announce itself up to three times: a BEGIN around the pre-table record, that
    // record, and the table begin. The first one raises table_depth and sets pretable_seen, which
    // makes the other two pass without counting. The flag is cleared after the table begin and at
    // a cell, so a table nested in that cell is counted again.
    if (begin && wrapped == SIG_CD_PRETABLEBEGIN) {
        context->pretable_seen = 1;
        ++context->table_depth;
    } else if (signature == SIG_CD_PRETABLEBEGIN && !context->pretable_seen) {
        context->pretable_seen = 1;
        ++context->table_depth;
    } else if (IsTableBegin(signature) && !context->pretable_seen) {
        ++context->table_depth;
    } else if (IsTableCell(signature)) {
        context->pretable_seen = 0;
    } else if (IsTableEnd(signature)) {
        --context->table_depth;
    }

    // The depth is raised before the store, so the first bracket goes into slot 1 and a depth of 0
    // means that none is open.
    if (begin && context->begin_depth < ENGINE_BEGIN_DEPTH_MAX) {
        ++context->begin_depth;
        context->begin_stack[context->begin_depth] = wrapped;
    } else if (end && context->begin_depth > 0) {
        --context->begin_depth;
    }
    // Taken after the push or pop: for a BEGIN it is the signature that BEGIN wraps, for an END it
    // is the bracket still open around it.
    const WORD innermost = context->begin_depth > 0 ? context->begin_stack[context->begin_depth] : 0;

    record_sink_state& sink = context->sink;
    // A level outside the array falls back to slot 0, so the lookup below stays within bounds.
    const LONG level = sink.table_level >= 0 && sink.table_level < SINK_TABLE_LEVELS ? sink.table_level : 0;
    // While a cell waits for its column definition, the next definition or reference belongs to
    // the cell and must not replace the current paragraph of the text.
    const bool takeParagraphs = sink.cell_pabdef_pending[level] == 0;
    // One hotspot can take several records and must count once. In BEGIN wrapping V4HOTSPOTBEGIN,
    // V4HOTSPOTBEGIN, HOTSPOTBEGIN, the BEGIN raises the depth to 1, the second record is skipped
    // because it is inside that bracket, and the third because it directly follows the second.
    if ((signature == SIG_CD_HOTSPOTBEGIN && context->previous_signature != SIG_CD_V4HOTSPOTBEGIN) ||
        signature == SIG_CD_V4HOTSPOTBEGIN) {
        if (innermost != SIG_CD_V4HOTSPOTBEGIN) ++context->hotspot_depth;
    } else if (begin && (wrapped == SIG_CD_V4HOTSPOTBEGIN || wrapped == SIG_CD_HOTSPOTBEGIN ||
                         wrapped == SIG_HOTSPOT_BEGIN_OTHER)) {
        ++context->hotspot_depth;
    } else if (signature == SIG_HOTSPOT_END || signature == SIG_V4HOTSPOT_END) {
        // Mirrors the count at the begin: inside a V4 bracket the end record leaves the depth
        // alone and the wrapping END lowers it. Lowering it at both would take the depth below
        // that of the surrounding text.
        if (innermost != SIG_CD_V4HOTSPOTBEGIN) --context->hotspot_depth;
    } else if (end && (wrapped == SIG_V4HOTSPOT_END || wrapped == SIG_HOTSPOT_END || wrapped == SIG_HOTSPOT_END_OTHER)) {
        --context->hotspot_depth;
    } else if (begin && wrapped == SIG_LAYER) {
        ++context->layer_depth;
    } else if (end && wrapped == SIG_LAYER) {
        --context->layer_depth;
    } else if (signature == SIG_CD_TEXT) {
        // The header of the latest text is kept as a template. The empty text that may close a
        // rewritten item, and the header given to ProcessStopChunk at the end of the item, are
        // made from it and so carry on in the last font used.
        TarvoRTItem* item = sink.item;
        if (length >= sizeof(CDTEXT) && item && item->internal)
            std::memcpy(&item->internal->cdtext_template, data, sizeof(CDTEXT));
    } else if (signature == SIG_CD_PABDEFINITION && takeParagraphs) {
        // At most the 92 bytes the definition holds, with that length.
        _CDPABDEFEXT& current = sink.current_pabdef;
        const DWORD copied = length < sizeof current ? length : sizeof current;
        // Definitions come in more than one length. Without this clearing, a short one would keep
        // the margin extension of the definition before it.
        std::memset(reinterpret_cast<BYTE*>(&current) + kPabExtensionOffset, 0,
                    sizeof current - kPabExtensionOffset);
        std::memcpy(&current, data, copied);
        // The stored header must agree with the bytes really held: a record of 100 bytes is cut to
        // 92, and its header then says 92. Under four bytes the header itself did not arrive
        // whole, and the length is left alone.
        if (copied >= offsetof(WSIG, Length) + sizeof(WORD)) current.Pab.Header.Length = static_cast<WORD>(copied);
        context->pabdef_seen = 1;
    } else if (signature == SIG_CD_PABREFERENCE && takeParagraphs) {
        // Only the id is taken; the header set up with the defaults stays valid. A record too
        // short to hold an id leaves the earlier reference in force.
        if (length >= sizeof(CDPABREFERENCE)) {
            sink.current_pabref.PABID = WordAt(data, offsetof(CDPABREFERENCE, PABID));
            context->pabref_seen = 1;
        }
    } else if (signature == SIG_LARGE_PARAGRAPH) {
        // Its flags word at byte 6: bit 0 begins, bit 1 ends.
        const WORD flags = length >= 8 ? WordAt(data, 6) : 0;
        // The begin bit is ignored while a chunk is open, but the end bit still clears the state
        // then. If both bits are set with no chunk open, begin wins.
        if ((flags & 0x1) && !context->chunk_open)
            context->in_large_paragraph = 1;
        else if (flags & 0x2)
            context->in_large_paragraph = 0;
    }

    WORD status = NOERROR;
    // The matching sees the depths and current definitions with this record already counted in.
    // Once matching_done is set, the remaining records skip this step.
    if (!context->matching_done) status = CheckStartStop(data, signature, length, context);
    // Cleared only after the matching, so that CheckStartStop can still tell at the table begin
    // whether a pre-table record came first.
    if (IsTableBegin(signature)) context->pretable_seen = 0;
    context->previous_signature = signature;
    if (status != NOERROR) return status;

    context->last_record_number = context->record_number;
    // A consumed record is neither passed to the chunk's handler nor marked for copying, so it is
    // missing from the output unless its handler wrote something in its place.
    if (context->record_consumed) return NOERROR;
    if (context->chunk_open && !context->record_handled) return ProcessChunkRecord(data, signature, length, context);
    // A record the matching handed to the chunk's handlers is written already.
    if (context->record_handled) return NOERROR;
    // A record a text-run read-ahead wrote already is not copied again.
    if (context->rewrites && length && !context->copy_mark && context->record_number > context->read_ahead_mark)
        context->copy_mark = context->record_number;
    // A run keeps its first mark: if records 5, 6 and 7 are left alone, copy_mark stays 5, and
    // nothing is copied until something else has to be written or the walk ends.
    return NOERROR;
}

// Writes the pending run up to, but not including, the current record. It must be called before
// anything is written in place of that record, or the new output would come ahead of older
// records. With a mark of 5 at record 8 it copies 5, 6 and 7.
WORD FlushCopyRun(chunk_process_state* context) {
    if (!context) return STATUS_BAD_ARGUMENT;
    const WORD first = context->copy_mark;
    // Cleared even when nothing gets copied. A run that starts at the current record is forgotten
    // that way, and the record is then the caller's to write or to leave out.
    context->copy_mark = 0;
    if (!context->rewrites || !first || first >= context->record_number || !context->current_record) return NOERROR;
    // Back from the current record to the run's first.
    record_storage* node = context->current_record;
    // Steps back once for each number between the two: from record 8 to a mark of 5 takes three
    // steps. This relies on current_record and record_number naming the same record.
    for (WORD number = context->record_number; number > first && node; --number) node = node->prev;
    for (; node && node != context->current_record; node = node->next) {
        WORD status = CopyRecord(context, node);
        if (status != NOERROR) return status;
    }
    return NOERROR;
}

// Set-up that can fail comes first, then the output list, the load, the walk and the end steps; a
// failure during set-up returns without changing the item's records. The context keeps text1 and
// text2 as plain pointers, so both must stay valid for the whole call. The result is the action's
// status, while last_error and extended_error on the chunk carry further detail.
WORD ProcessChunk(TarvoRTChunk* chunk, NOTEHANDLE noteHandle, char* itemName, WORD action, WORD p1, WORD p2,
                  WORD p3, WORD p4, char* text1, char* text2, DWORD, chunkdef_info* extraSteps,
                  TarvoRTChunk* otherChunk) {
    if (!chunk || !chunk->internal || !chunk->item || !chunk->item->internal || !chunk->session ||
        !chunk->session->internal)
        return STATUS_BAD_ARGUMENT;
    TarvoRTItem* item = chunk->item;
    LSXLsiSession* session = chunk->session;
    _internal_RTCHUNK* internal = chunk->internal;

    chunk->extended_error = 0;
    WalkSteps steps(internal->steps, extraSteps);

    session->internal->generation.text_color = 0;
    session->internal->generation.font_override_rgb = 0;
    global_rgb_set = 0;

    chunk_process_state* context = new (std::nothrow) chunk_process_state();
    if (!context) {
        DOVRA_OUT_OF_MEMORY();
        return STATUS_OUT_OF_MEMORY;
    }
    context->session = session;
    context->sink.session = session;
    context->sink.item = item;
    context->chunk_item = item;
    context->note_handle = noteHandle;
    context->chunk = chunk;
    context->text_wildcards = chunk->TextWildcards;
    context->set_implied_properties = chunk->SetImpliedProperties;
    context->case_sensitive = chunk->CaseSensitive;
    context->accent_sensitive = chunk->AccentSensitive;
    context->search_word_boundaries = chunk->SearchWordBoundaries;
    context->regular_expression = chunk->RegularExpression;
    context->definition_first = steps.first();
    context->definition_cursor = steps.first();
    context->item_name = item->item_name ? item->item_name : itemName;
    // Agrees with id 1 of the default definition that SetDefaultParagraphs puts in place.
    context->sink.last_pab_id = 1;
    context->action = action;
    context->p1 = p1;
    context->p2 = p2;
    context->p3 = p3;
    context->p4 = p4;
    context->text1 = text1;
    context->text2 = text2;
    context->target_found = 0;
    context->other_chunk = otherChunk;
    context->paragraph_seen = 1;
    context->current_paragraph.Header.Signature = static_cast<BYTE>(SIG_CD_PARAGRAPH);
    context->current_paragraph.Header.Length = sizeof(CDPARAGRAPH);

    _internal_RTITEM* itemState = item->internal;
    // Only the font of the template is reset; it holds until the walk meets the first text record.
    itemState->cdtext_template.FontID = kDefaultFontId;
    global_client_preference = itemState->ClientPreference;

    char delimiters[SESSION_TEXT_SIZE];
    // Exactly four characters are accepted, two to open and two to close: "[[]]" gives "[[" and
    // "]]". Any other length, or a missing property, leaves the double parentheses.
    if (ExtractPropertySized(session->property_text, "WikiDelimiters=", delimiters, sizeof delimiters) &&
        std::strlen(delimiters) == 4) {
        std::memcpy(context->wiki_open, delimiters, 2);
        std::memcpy(context->wiki_close, delimiters + 2, 2);
    } else {
        std::memcpy(context->wiki_open, "((", 2);
        std::memcpy(context->wiki_close, "))", 2);
    }

    SetDefaultParagraphs(context);
    context->sink.pabdef_tracking = action != ACTION_APPEND_RT_CHUNK && action != ACTION_APPEND_RT_ITEM;

    WORD status = NOERROR;
    bool fieldBuffersMade = false;
    // Used by the append preparation and by the main path. A list left by an earlier action is
    // used again, so the item is not read anew for each action.
    auto loadRecords = [&]() {
        if (itemState->pending && itemState->item_mode != 2 && LoadFailedForNow(itemState->pending)) {
            DeleteBodyContext(session, itemState->pending);
            itemState->pending = nullptr;
        }
        // In item_mode 2 nothing is loaded, so this can return NOERROR with no list at all. That
        // is why the code after it tests list for null.
        if (!itemState->pending && itemState->item_mode != 2) {
            if (!item->note_handle || !item->item_name || !*item->item_name) return STATUS(STATUS_BAD_ARGUMENT);
            itemState->pending = StoreItemsAndRecords(item, 0, 0, nullptr, 0, 0, NULLHANDLE, nullptr);
            if (!itemState->pending) return STATUS(STATUS_OUT_OF_MEMORY);
        }
        return STATUS(NOERROR);
    };

    if (action == ACTION_BEGIN_APPEND) {
        // Only the item's highest paragraph id, for the append that follows.
        if (loadRecords() == NOERROR) {
            context->current_record = itemState->pending ? itemState->pending->records : nullptr;
            RetrievePABDEF(RETRIEVE_ANY_PAB_ID, RETRIEVE_FORWARD, context);
        }
        // The base is the highest id found, or 50 when the item has no definition or could not be
        // loaded. The action ends here without a walk and without output.
        session->internal->generation.append_pab_base =
            context->retrieved_pab_id ? context->retrieved_pab_id : kDefaultAppendBase;
        delete context;
        return NOERROR;
    }

    // Both of the pair withhold the rows, so both write them back sorted.
    if (action == ACTION_SORT_BY_ROW || action == ACTION_SORT_BY_ROW_NEXT) {
        status = PrepareRowSort(context, chunk);
        if (status != NOERROR) {
            delete context;
            return status;
        }
    }

    FreeStoredDefinitions(session);
    chunk->working_word = 0;
    // Must be set before ActionFontText and the output set-up, since both depend on it.
    context->rewrites = ActionRewrites(action, p1);
    // For these actions wildcards stay on only if text2 holds a * or ?: "inv*" keeps the chunk's
    // setting, while "invoice" or a missing text2 turns it off. The setting is never turned on
    // here.
    if ((action == ACTION_HIGHLIGHT_TEXT || action == ACTION_REPLACE_TEXT_QUICK ||
         action == ACTION_WILDCARD_SEARCH || action == ACTION_WILDCARD_REPLACE) &&
        !(text2 && (std::strchr(text2, '*') || std::strchr(text2, '?'))))
        context->text_wildcards = 0;

    // Action-specific preparation.
    if (action == ACTION_LINK_MATCHING || action == ACTION_WIKI_MATCHING || action == ACTION_LINK_MATCHING_OTHER)
        context->link_cache = session->internal->link_matching;
    if (action == ACTION_CHANGE_PARAGRAPH || action == ACTION_APPEND_PARAGRAPH) {
        status = ParseActionParagraph(context, item, text1, text2);
    } else if (action == ACTION_APPEND_LAYER && text2) {
        const char* paragraph = text2;
        // The paragraph part begins after the fourth semicolon: in "a;b;c;d;rest" it is "rest".
        // With fewer semicolons the pointer becomes null and no paragraph text is parsed.
        for (int semicolons = 0; paragraph && semicolons < 4; ++semicolons) {
            paragraph = std::strchr(paragraph, ';');
            if (paragraph) ++paragraph;
        }
        if (paragraph) status = ParseActionParagraph(context, item, paragraph, nullptr);
    }
    const char* filter = nullptr;
    // Skipped after a failed paragraph parse, whose status the font parse would otherwise
    // overwrite.
    const char* font = status == NOERROR ? ActionFontText(context, item, &filter) : nullptr;
    if (font) status = ParseFontString(font, filter, item, context->parsed_font, context->parsed_font_flags);
    if (action == ACTION_APPEND_ROW) context->sink.append_row_mode = 1;
    // The attachments the removed records name go only once the new records
    // are in: a failed walk or commit leaves them with the note.
    attachment_removal_context removal;
    bool removesAttachments = false;
    // A first_record of 0 means that no range was set, and then no attachments are collected.
    if (status == NOERROR && action == ACTION_REMOVE && session->internal->generation.first_record) {
        context->record_range[0] = session->internal->generation.first_record;
        context->record_range[1] = session->internal->generation.last_record;
        status = CollectChunkAttachments(chunk, context, &removal);
        removesAttachments = status == NOERROR;
    }
    // The item is written before the attachments go; one that cannot go
    // then gets the old item back.
    SavedItemValues bodyBeforeRemoval;
    bool bodySaved = false;
    // The old item is saved only when it can be needed: something is to be removed and the new
    // item is committed within this call. With CacheRecords nothing is committed here, so there is
    // nothing to put back.
    if (removesAttachments && !item->CacheRecords && (!removal.file_items.empty() || !removal.ole_names.empty())) {
        status = bodyBeforeRemoval.Take(item->note_handle, item->item_name);
        bodySaved = status == NOERROR;
    }
    if (status == NOERROR && action == ACTION_FIELD_BUFFERS) {
        AllocateChunkFieldBuffers(internal);
        // Noted before the check for success, so that buffers allocated only in part are freed on
        // the failure path as well.
        fieldBuffersMade = true;
        if (!internal->field_buffers[CHUNK_FIELD_BUFFERS - 1]) status = STATUS_OUT_OF_MEMORY;
    } else if (action != ACTION_FIELD_BUFFERS_USE) {
        // Buffers an earlier action left are freed, not just forgotten.
        FreeChunkFieldBuffers(internal);
    }
    if (status == NOERROR && context->rewrites) {
        // The output list is made last in the set-up, so the earlier failures have none to
        // discard. From here on a failure must go through DiscardOutput.
        status = CreateBodyItem(&context->sink);
        if (status != NOERROR) DiscardOutput(context, item);
    }
    if (status != NOERROR) {
        if (fieldBuffersMade) FreeChunkFieldBuffers(internal);
        delete context;
        return status;
    }

    context->record_number = 0;
    status = loadRecords();
    body_context* list = itemState->pending;
    // A list that holds only part of the item may be read, but a rewrite of
    // it would drop the rest of the item. A load that failed otherwise
    // leaves nothing to act on.
    if (status == NOERROR && list) {
        if (list->partial)
            status = context->rewrites ? WORD(STATUS_PARTIAL_ITEM) : WORD(NOERROR);
        else
            status = list->status;
    }
    context->current_record = list ? list->records : nullptr;
    context->previous_signature = 0;

    if (status == NOERROR) {
        if (action == ACTION_HIDE_FORMULA || action == ACTION_CHANGE_PARAGRAPH || action == ACTION_APPEND_PARAGRAPH) {
            // The search starts at current_record, which is still the first record here. The
            // highest id has to be known before the walk, because new paragraphs need ids that the
            // item does not use yet.
            RetrievePABDEF(RETRIEVE_ANY_PAB_ID, RETRIEVE_FORWARD, context);
            context->highest_pab_id = context->retrieved_pab_id;
        }
        // Nodes are removed from the input list here, so this has to be finished before the walk,
        // which sets current_record afresh as it goes.
        if (action == ACTION_MERGE_TEXT && list) MergeTextRecords(context, item, list);
        if (action == ACTION_GENERATE_XML) PrepareXMLGeneration(context, extraSteps != nullptr, list);
        status = WalkRecords(context, list);
    }

    // The end of the action.
    if (context->rewrites && (status == NOERROR || status == STATUS_NOT_FOUND)) {
        WORD copied = CopyTrailingRun(context, list);
        if (copied != NOERROR) status = copied;
    }
    if (status == STATUS_NOT_FOUND) status = NOERROR;
    if (status == NOERROR && context->chunk_open) {
        // A chunk still open when the records run out gets an artificial stop record: a text
        // header without characters, in the font of the last text. It is a copy, so whatever is
        // done to it leaves the template alone.
        CDTEXT header = itemState->cdtext_template;
        status = ProcessStopChunk(reinterpret_cast<BYTE*>(&header), SIG_CD_TEXT, sizeof header, context);
        context->chunk_open = 0;
    }
    if (action == ACTION_GENERATE_XML && status == NOERROR) status = FinishXMLGeneration(context);
    // Comes after STATUS_NOT_FOUND has been turned into success, and makes a missing target a
    // failure for this one action.
    if (action == ACTION_FIND_OR_FAIL && !context->target_found && status == NOERROR) status = STATUS_INTERRUPTED;

    // Buffers made in this call go whatever the outcome. Those kept for ACTION_FIELD_BUFFERS_USE
    // go only when a rewrite has succeeded.
    if (fieldBuffersMade || (context->rewrites && status == NOERROR)) FreeChunkFieldBuffers(internal);
    if (context->rewrites) {
        if (status == NOERROR && context->sink.last_was_empty_text == SINK_TEXT_OTHER)
            status = GenerateCDText(reinterpret_cast<const BYTE*>(""), 0, &itemState->cdtext_template,
                                    &context->sink);
        if (status == NOERROR) StoreBodyItem(&context->sink);
        if (status == NOERROR) {
            // The old input list is released and the output takes its place as pending, so the
            // next action reads the rewritten records without loading the item. If the cleanup
            // reports an error the lists are still exchanged, but nothing is committed.
            if (itemState->pending) {
                status = CleanupBodyContext(session, itemState->pending);
                delete itemState->pending;
                itemState->pending = nullptr;
            }
            if (itemState->output) {
                itemState->pending = itemState->output;
                itemState->output = nullptr;
            }
            // The commit's failure is the action's: the note keeps its item.
            if (status == NOERROR && !item->CacheRecords) status = item->Commit();
            if (status == NOERROR && removesAttachments) {
                status = RemoveCollectedAttachments(chunk, removal);
                if (status != NOERROR && bodySaved) bodyBeforeRemoval.Restore();
            }
        } else {
            DiscardOutput(context, item);
        }
    }

    if (status == NOERROR && (action == ACTION_SORT_KEYS || action == ACTION_SORT_ROWS_FIRST)) {
        // Ownership passes to the chunk for the row sort that follows: its old entries are freed,
        // and the context's pointer is cleared so that the clean-up below does not free the new
        // ones. If the action failed, the context still holds them and they go there.
        FreeChunkSortEntries(session, internal);
        internal->sort_entries = context->sort_entries;
        internal->sort_entry_count = context->sort_entry_count;
        context->sort_entries = nullptr;
        context->sort_entry_count = 0;
    } else if ((action == ACTION_SORT_BY_ROW || action == ACTION_SORT_BY_ROW_NEXT) && context->sort_entries) {
        // The entries were the chunk's: they go now.
        internal->sort_entries = nullptr;
        // Done whether or not the sort succeeded. A further sort by row finds a count of 0 and
        // reports that there is nothing to sort until a first pass has run again.
        internal->sort_entry_count = 0;
    }
    // A query leaves this code to show that it changed nothing. If it failed, an error already
    // recorded on the chunk is kept.
    if (!context->rewrites && (status == NOERROR || chunk->last_error == 0)) chunk->last_error = STATUS_READ_ONLY_DONE;
    if (context->sink.extended_error) chunk->extended_error = context->sink.extended_error;

    FreeStoredDefinitions(session);
    if (context->sort_entries) {
        // The keys are separate blocks and must go before the array that points at them.
        for (WORD i = 0; i < context->sort_entry_count; ++i)
            if (context->sort_entries[i].key) POOL_FREE(session, context->sort_entries[i].key);
        POOL_FREE(session, context->sort_entries);
    }
    // Graphic storage written before the action failed goes again.
    if (status != NOERROR) UndoGraphicStorage(context);
    // The context is deleted last, because the clean-up steps above still reach their data through
    // it.
    ReleaseReplaceAreas(context);
    delete context;
    return status;
}
