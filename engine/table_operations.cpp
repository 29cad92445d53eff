// The per-record work and the start and stop steps of the table actions.
#include "engine/table_operations.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/cd_records.h"
#include "core/item.h"
#include "core/little_endian.h"
#include "core/pool.h"
#include "core/property.h"
#include "core/session.h"
#include "core/status.h"
#include "core/strings.h"
#include "engine/append_chunk.h"
#include "engine/chunk.h"
#include "generation/attribute_records.h"
#include "generation/emit_text.h"
#include "generation/process_state.h"
#include "generation/record_sink.h"
#include "generation/table_builder.h"
#include "generation/table_properties.h"

namespace {

// Carries out the table actions while the engine walks an item's records. A start step runs before
// the chunk's records, RunTableCase handles the single records and a stop step runs after them,
// all sharing the context. Changes are made by pointing record and length at a work block, by
// setting length to 0 to drop a record, or by writing extra records to the sink. The key actions
// fill the context's sort entries, and the start step of a sort reads them to copy the rows in
// their new order. Facts needed from one record to the next are kept in a small walk state in the
// context's work area, which must be loaded, changed and stored again.
enum : WORD {
    SIG_SECTION_KEY = 0xFFAC,
    SIG_OLE_KEY = 0xFFA7,
    SIG_BUTTON_KEY = 0xFFAB,
};

// Header bytes before the key of each keyed record.
constexpr DWORD kTextHeader = 8;
constexpr DWORD kLabelHeader = 4;
constexpr DWORD kSectionHeader = 14;
// The name's length is a word at offset 14 and its bytes begin at offset 20, so a record under 16
// bytes has no length to read.
constexpr DWORD kOleNameLengthAt = 14;
constexpr DWORD kOleNameAt = 20;
constexpr DWORD kButtonHeader = 16;

// A changed pre-table record never grows past this.
constexpr DWORD kPreTableLimit = 64382;
// Lower bound for the work block of a pre-table record, not for the record itself.
constexpr DWORD kPreTableMinimum = 148;

// Cell flag: the cell's borders are in the second (4-bit) border word.
constexpr BYTE kCellWideBorders = 0x02;

// The table walk's own state, kept in the context's work area (which no
// table action uses otherwise); loaded and stored whole.
struct table_walk {
    LONG chunk_level;       // table depth of the chunk's table; 0 until known
    WORD row;               // of the last cell at that depth
    WORD column;
    DWORD table_answered;   // 2414: the first table begin has answered
    DWORD end_seen;         // 2355: the designated table's end was handled
    DWORD entry_capacity;   // entries the sort array holds room for
};
// The state is copied into the work area byte for byte, so a field added to table_walk must still
// fit there.
static_assert(sizeof(table_walk) <= ENGINE_WORK_AREA_SIZE, "fits the work area");

// Returns a copy: a change to it is lost unless StoreWalk follows, and a copy goes stale when a
// called function stores its own.
table_walk LoadWalk(const chunk_process_state* context) {
    table_walk walk;
    std::memcpy(&walk, context->work_area, sizeof walk);
    return walk;
}
void StoreWalk(chunk_process_state* context, const table_walk& walk) {
    std::memcpy(context->work_area, &walk, sizeof walk);
}

// Plain and nested signatures count alike in these three tests. It is the table depth, not the
// signature, that tells the chunk's table from one inside it.
bool IsCell(WORD signature) { return signature == SIG_CD_TABLECELL || signature == SIG_CD_NESTEDTABLECELL; }
bool IsBegin(WORD signature) { return signature == SIG_CD_TABLEBEGIN || signature == SIG_CD_NESTEDTABLEBEGIN; }
bool IsEnd(WORD signature) { return signature == SIG_CD_TABLEEND || signature == SIG_CD_NESTEDTABLEEND; }

void Leave(bool& leave, WORD& status, WORD value) {
    leave = true;
    status = value;
}

// The key of the last entry: a pool copy of length bytes (empty allowed).
WORD TakeKey(chunk_process_state* context, const BYTE* text, DWORD length) {
    // Set before anything can fail or return, so RowKeys stops looking for a key until the next
    // row's first cell clears it.
    context->first_match = 1;
    if (!context->sort_entries || !context->sort_entry_count) return NOERROR;
    sort_entry& entry = context->sort_entries[context->sort_entry_count - 1];
    // The first key wins; later text of the same row or occurrence does not replace it.
    if (entry.key) return NOERROR;
    char* key = static_cast<char*>(POOL_ALLOC(context->session, length + 1, 1));
    if (!key) return STATUS_OUT_OF_MEMORY;
    if (length) std::memcpy(key, text, length);
    // The key gets a closing NUL besides its stored length, so a length of 0 still yields a valid
    // empty string rather than a null key.
    key[length] = '\0';
    entry.key = key;
    entry.key_length = static_cast<WORD>(length);
    return NOERROR;
}

const char* KindText(const chunk_process_state* context) { return context->text2 ? context->text2 : ""; }

bool KindIs(const chunk_process_state* context, const char* kind) {
    // Compares as many characters as kind has, ignoring case, so a longer text2 that begins with
    // kind matches too.
    return strncasecmp(KindText(context), kind, std::strlen(kind)) == 0;
}

// TEXT in the key column (any column for p1 0).
bool TextIsKey(const chunk_process_state* context, const table_walk& walk, DWORD length) {
    // The record must hold at least one character after its header, so an empty text run does not
    // use up the row's key and the next run can supply it. The test for length 4 undoes the prefix
    // match of KindIs and admits exactly TEXT.
    return length > kTextHeader && (context->p1 == 0 || walk.column == context->p1) && KindIs(context, "TEXT") &&
           std::strlen(KindText(context)) == 4;
}

DWORD Bounded(DWORD length, DWORD most) { return length < most ? length : most; }

// Action 11: one entry per row of the chunk's table.
WORD RowKeys(chunk_process_state* context, WORD signature, const BYTE* record, DWORD length) {
    table_walk walk = LoadWalk(context);
    WORD status = NOERROR;
    if (IsCell(signature)) {
        // The column byte must lie within the record before either position is read.
        if (length < offsetof(CDTABLECELL, Column) + 1) return NOERROR;  // no row or column
        if (!walk.chunk_level) walk.chunk_level = context->table_depth;
        // The first cell seen fixed the level. Cells of a nested table are passed over and leave
        // row and column alone, so text inside them still counts for the outer cell.
        if (context->table_depth != walk.chunk_level) return NOERROR;
        walk.row = record[offsetof(CDTABLECELL, Row)];
        walk.column = record[offsetof(CDTABLECELL, Column)];
        // Column 0 opens a new row and closes the one before it. If one row begins at record 10
        // and the next at record 25, the first entry covers 10 to 24.
        if (walk.column == 0) {
            if (context->sort_entry_count)
                context->sort_entries[context->sort_entry_count - 1].last_record =
                    static_cast<WORD>(context->record_number - 1);
            // The reserve keeps its room in the walk state too.
            StoreWalk(context, walk);
            status = ReserveSortEntry(context);
            // Without this second load, the store further down would put back the capacity from
            // before the reserve, and the next reserve would misjudge the room in the array.
            walk = LoadWalk(context);
            if (status == NOERROR) {
                // With p2 set and p3 at 2, rows 0 and 1 are pinned. Row 0 is pinned even when p3
                // is 0.
                const DWORD pinned = context->p2 && (walk.row == 0 || walk.row < context->p3);
                // The entry begins as a single record; its end is corrected when the next row or
                // the end of the table comes by.
                context->sort_entries[context->sort_entry_count++] =
                    sort_entry{context->record_number, context->record_number, nullptr, 0, pinned};
            }
            context->first_match = 0;
        }
        StoreWalk(context, walk);
        return status;
    }
    // The last row has no following column 0 cell to close it, so the table's end does that.
    if (IsEnd(signature)) {
        // The walk has already left the table: its depth is one less.
        if (walk.chunk_level && context->table_depth + 1 == walk.chunk_level && context->sort_entry_count)
            context->sort_entries[context->sort_entry_count - 1].last_record =
                static_cast<WORD>(context->record_number - 1);
        return NOERROR;
    }
    // Skips the rest of a row that already has its key, and anything that comes before the first
    // row.
    if (context->first_match || !context->sort_entry_count) return NOERROR;
    if (signature == SIG_CD_TEXT && TextIsKey(context, walk, length)) {
        // Row 0 gets an empty key when titles are kept, so its wording plays no part in the order.
        // The key still counts as taken, and later text of the row is ignored.
        if (context->p2 && walk.row == 0) return TakeKey(context, record, 0);
        // A text record of 30 bytes gives a key of 22, cut at TABLE_SORT_KEY_MAX if it is longer.
        return TakeKey(context, record + kTextHeader, Bounded(length - kTextHeader, TABLE_SORT_KEY_MAX));
    }
    if (signature == SIG_CD_TABLELABEL && (KindIs(context, "TABLABEL") || KindIs(context, "ROWLABEL")) &&
        (context->p1 == 0 || walk.column == context->p1)) {
        // A label without its NUL ends with the record.
        const DWORD room = length > kLabelHeader ? length - kLabelHeader : 0;
        const DWORD size = room ? DWORD(strnlen(reinterpret_cast<const char*>(record + kLabelHeader), room)) : 0;
        return TakeKey(context, record + kLabelHeader, size);
    }
    if (signature == SIG_SECTION_KEY && KindIs(context, "SECTION"))
        return TakeKey(context, record + (length > kSectionHeader ? kSectionHeader : 0),
                       length > kSectionHeader ? length - kSectionHeader : 0);
    return NOERROR;
}

// Action 2: the first key of each occurrence (its entry made at the start).
WORD OccurrenceKeys(chunk_process_state* context, WORD signature, const BYTE* record, DWORD length) {
    // target_found means that this occurrence has given its key. Without an entry from the start
    // there is nowhere to put one.
    if (context->target_found || !context->sort_entry_count) return NOERROR;
    sort_entry& entry = context->sort_entries[context->sort_entry_count - 1];
    if (entry.key) return NOERROR;
    const table_walk walk = LoadWalk(context);
    WORD status = NOERROR;
    bool taken = false;
    if (signature == SIG_CD_TEXT && TextIsKey(context, walk, length)) {
        status = TakeKey(context, record + kTextHeader, Bounded(length - kTextHeader, TABLE_SORT_KEY_MAX));
        taken = true;
    } else if (signature == SIG_SECTION_KEY && KindIs(context, "SECTION")) {
        status = TakeKey(context, record + (length > kSectionHeader ? kSectionHeader : 0),
                         length > kSectionHeader ? length - kSectionHeader : 0);
        taken = true;
    } else if (signature == SIG_OLE_KEY && KindIs(context, "OLEFileName")) {
        // A name that does not fit its record is empty.
        DWORD size = length >= kOleNameLengthAt + 2 ? WordAt(record, kOleNameLengthAt) : 0;
        // The first test has to come first: the lengths are unsigned, so a record of 18 bytes
        // would make length - kOleNameAt wrap to a huge value. In a record of 30 bytes, a name of
        // 10 fits and one of 11 counts as empty.
        if (kOleNameAt > length || size > length - kOleNameAt) size = 0;
        status = TakeKey(context, record + (size ? kOleNameAt : 0), size);
        taken = true;
    } else if (signature == SIG_BUTTON_KEY && KindIs(context, "BUTTON")) {
        status = TakeKey(context, record + (length > kButtonHeader ? kButtonHeader : 0),
                         length > kButtonHeader ? length - kButtonHeader : 0);
        taken = true;
    }
    // Set even when the key came out empty or could not be stored, so no later record of the
    // occurrence is tried.
    if (taken) context->target_found = 1;
    return status;
}

// Action 2407: the first cell's borders, once.
void CellBorder(chunk_process_state* context, WORD signature, const BYTE* record, DWORD length) {
    if (!IsCell(signature) || context->first_match) return;
    context->first_match = 1;
    const BYTE flags = length > offsetof(CDTABLECELL, Flags) ? record[offsetof(CDTABLECELL, Flags)] : 0;
    int side[4] = {0, 0, 0, 0};  // left, right, top, bottom
    // The wide word is used if the flag is set and the record reaches far enough to hold it;
    // otherwise the 2-bit byte answers.
    if ((flags & kCellWideBorders) && length >= offsetof(CDTABLECELL, v42Border) + 2) {
        const WORD border = WordAt(record, offsetof(CDTABLECELL, v42Border));
        // The lowest four bits are the left side: 0x4321 gives left 1, right 2, top 3 and bottom
        // 4.
        for (int i = 0; i < 4; ++i) side[i] = (border >> (4 * i)) & 0xF;
    } else if (length > offsetof(CDTABLECELL, Border)) {
        const BYTE border = record[offsetof(CDTABLECELL, Border)];
        // The same order in steps of two bits: 0xE4 gives left 0, right 1, top 2 and bottom 3.
        for (int i = 0; i < 4; ++i) side[i] = (border >> (2 * i)) & 0x3;
    }
    LSXLsiSession* session = context->session;
    int written;
    if (context->p1 >= 1 && context->p1 <= 4)
        written = std::snprintf(session->return_text, SESSION_RETURN_TEXT_SIZE, "%d", side[context->p1 - 1]);
    else
        written = std::snprintf(session->return_text, SESSION_RETURN_TEXT_SIZE, "%d,%d,%d,%d", side[0], side[1],
                                side[2], side[3]);
    session->return_text_length = static_cast<WORD>(written > 0 ? written : 0);
}

// RowCycleMilliseconds= of the change, when given.
bool RowCycle(const chunk_process_state* context, DWORD* interval) {
    // Returns false and leaves interval alone when the property is absent. A value without digits
    // parses as 0 and still counts as given.
    char value[32] = "";
    if (!context->text1 || !ExtractPropertySized(context->text1, "RowCycleMilliseconds=", value, sizeof value))
        return false;
    const unsigned long parsed = std::strtoul(value, nullptr, 10);
    *interval = parsed > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<DWORD>(parsed);
    return true;
}

// The allocation goes back to the caller through temporary because record is then made to point
// into it, so it has to live until that record has been written.
BYTE* WorkBlock(chunk_process_state* context, DWORD size, tarvo_allocation*& temporary) {
    temporary = TarvoAllocate(context->session, __LINE__, DOVRA_SOURCE_FILE, size, 1);
    return temporary ? static_cast<BYTE*>(temporary->data) : nullptr;
}

// Action 2413: the table records changed in place.
void ChangeTable(chunk_process_state* context, WORD signature, const BYTE*& record, DWORD& length,
                 tarvo_allocation*& temporary, bool& leave, WORD& status) {
    const char* properties = context->text1 ? context->text1 : "";
    DWORD interval = 0;
    if (signature == SIG_CD_PRETABLEBEGIN || IsBegin(signature)) {
        DWORD capacity;
        if (signature == SIG_CD_PRETABLEBEGIN) {
            // Room for the record and every byte of the change text, which
            // holds any new name.
            capacity = length + DWORD(std::strlen(properties)) + 2;
            if (capacity < kPreTableMinimum) capacity = kPreTableMinimum;
            // The cap gives way when the record is already longer than it, because the whole
            // record is copied into the block first.
            if (capacity > kPreTableLimit) capacity = length > kPreTableLimit ? length : kPreTableLimit;
        } else {
            // A begin record shorter than the structure still gets a block that holds all its
            // fields.
            capacity = length < sizeof(CDTABLEBEGIN) ? DWORD(sizeof(CDTABLEBEGIN)) : length;
        }
        BYTE* block = WorkBlock(context, capacity, temporary);
        if (!block) return Leave(leave, status, STATUS_OUT_OF_MEMORY);
        std::memcpy(block, record, length);
        DWORD changed = length;
        // The begin keeps its own signature: the walk has counted it.
        const WORD applied = ApplyPropertiesToTableRecord(context->session, context, signature, block, &changed,
                                                          capacity, properties, 0);
        if (applied != NOERROR) return Leave(leave, status, applied);
        // record and length are switched over after the change has succeeded; on an error they
        // still describe the original.
        record = block;
        length = changed;
        MarkModified(context);
        return;
    }
    if (signature == SIG_CD_TIMERINFO && RowCycle(context, &interval)) {
        if (length < offsetof(CDTIMERINFO, Interval) + sizeof(DWORD)) return;  // no interval to replace
        BYTE* block = WorkBlock(context, length, temporary);
        if (!block) return Leave(leave, status, STATUS_OUT_OF_MEMORY);
        std::memcpy(block, record, length);
        std::memcpy(block + offsetof(CDTIMERINFO, Interval), &interval, sizeof interval);
        record = block;
        MarkModified(context);
        return;
    }
    // Covers a table that has no timer record yet: one is written to the sink while the end record
    // is being handled, so it lands ahead of that end.
    if (IsEnd(signature) && RowCycle(context, &interval)) {
        // A timer among the two records before the end means that the table has one already, and
        // the branch for timer records deals with it. Adding another here would give the table
        // two.
        const record_storage* node = context->current_record;
        const record_storage* before = node ? node->prev : nullptr;
        const record_storage* earlier = before ? before->prev : nullptr;
        if ((before && before->signature == SIG_CD_TIMERINFO) || (earlier && earlier->signature == SIG_CD_TIMERINFO))
            return;
        CDTIMERINFO timer;
        std::memset(&timer, 0, sizeof timer);
        // The record's header has one byte for the signature, so the low byte is stored there
        // while CopyCDUpdated gets the full value.
        timer.Header.Signature = static_cast<BYTE>(SIG_CD_TIMERINFO);
        timer.Header.Length = sizeof timer;
        timer.Interval = interval;
        const WORD written = CopyCDUpdated(&timer, SIG_CD_TIMERINFO, sizeof timer, &context->sink);
        MarkModified(context);
        if (written != NOERROR) Leave(leave, status, written);
    }
}

// Action 2414: the Table properties the records hold, into the return text.
WORD TableProperties(chunk_process_state* context, WORD signature, const BYTE* record, DWORD length) {
    LSXLsiSession* session = context->session;
    char* text = session->return_text;
    const size_t size = SESSION_RETURN_TEXT_SIZE;
    table_walk walk = LoadWalk(context);
    const WORD index = context->p1;
    WORD status = NOERROR;
    // Not tied to table_answered like the next three branches, because a timer stands near the
    // table's end and thus comes after its begin.
    if (signature == SIG_CD_TIMERINFO) {
        status = CalculateTableAttributesTIMERINFOString(record, length, text, size, index, context->done_flags);
    } else if (!walk.table_answered && signature == SIG_CD_PRETABLEBEGIN) {
        status = CalculateTableAttributesPRETABLEString(record, length, text, size, index, context->done_flags);
    } else if (!walk.table_answered && signature == SIG_CD_TABLEDATAEXTENSION) {
        status = CalculateTableAttributesTABLEDATAEXTENSIONString(record, length, context->chunk_item, text, size,
                                                                  index, context->done_flags);
    } else if (!walk.table_answered && IsBegin(signature)) {
        status = CalculateTableAttributesTABLEBEGINString(record, length, text, size, index, context->done_flags);
        // From here on the begin, pre-table and data extension records of nested tables add
        // nothing to the answer.
        walk.table_answered = 1;
        StoreWalk(context, walk);
    } else if (signature == SIG_CD_IDNAME && context->begin_depth > 0 &&
               context->begin_stack[context->begin_depth] == SIG_CD_PRETABLEBEGIN && length >= sizeof(CDIDNAME) &&
               WordAt(record, offsetof(WSIG, Length)) <= length) {
        // The writer places the texts by the length word: one claiming more
        // than the record holds, or a record it finds damaged, answers nothing.
        CalculateAttributesIDNAMEString(reinterpret_cast<const CDIDNAME*>(record), text, size, "Table", index, 19,
                                        TABLE_PROPERTY_ALL, context->done_flags);
    }
    // The length is measured anew after each record, since the writers add to the same text as the
    // walk goes on.
    session->return_text_length = static_cast<WORD>(strnlen(text, size - 1));
    // A writer's refusal leaves the answer as it was.
    return status == 1028 ? WORD(NOERROR) : status;
}

// The depth of the table the chunk designates, at the chunk's start.
LONG DesignatedDepth(const chunk_process_state* context) {
    // Gives the depth outside the designated table when target_type is 1, as the walk has then
    // already counted that table: depth 1 becomes 0. For other targets it is the depth at which
    // the chunk begins.
    LONG depth = context->table_depth;
    if (context->chunk && context->chunk->target_type == 1 && depth > 0) --depth;
    return depth;
}

// Copies the located row once more; the walk's place is kept.
WORD CopyRow(chunk_process_state* context) {
    // These are the numbers that the locate in AppendRow left in the session, so that action has
    // to run before this one.
    const engine_generation_state& answers = context->session->internal->generation;
    context->record_range[0] = answers.first_record;
    context->record_range[1] = answers.last_record;
    // The walk's three position fields are saved around AppendChunk and put back after it, so the
    // walk goes on from the record it stood at, whatever the copying did to them.
    const WORD number = context->record_number;
    record_storage* current = context->current_record;
    const WORD previous = context->previous_signature;
    const WORD status = AppendChunk(context->chunk, context, 0);
    context->record_number = number;
    context->current_record = current;
    context->previous_signature = previous;
    // Tells the stop step that the row has been written; without it the row could be added a
    // second time.
    context->target_found = 1;
    MarkModified(context);
    return status;
}

// Action 2355 inside the chunk: the row again before the designated
// table's end, and that table's own row count raised.
WORD AppendRowRecord(chunk_process_state* context, WORD signature, const BYTE*& record, DWORD& length,
                     tarvo_allocation*& temporary) {
    table_walk walk = LoadWalk(context);
    // The row count stands ahead of the rows, so it is raised long before the copy is written. A
    // full table is refused here, before any new row goes out.
    if (signature == SIG_CD_PRETABLEBEGIN) {
        // Only the designated table's, not a nested one's; a 256th row
        // would wrap the count to 0.
        if (context->table_depth != context->start_table_depth + 1) return NOERROR;
        if (length <= offsetof(CDPRETABLEBEGIN, Rows)) return NOERROR;
        const BYTE rows = record[offsetof(CDPRETABLEBEGIN, Rows)];
        if (rows >= TABLE_BUILDER_MAX_ROWS) {
            context->sink.extended_error = TABLE_ERROR_OUT_OF_RANGE;
            return TABLE_ERROR_OUT_OF_RANGE;
        }
        BYTE* block = WorkBlock(context, length, temporary);
        if (!block) return STATUS_OUT_OF_MEMORY;
        std::memcpy(block, record, length);
        // A table of 3 rows is recorded as having 4, matching the copy that follows at its end.
        block[offsetof(CDPRETABLEBEGIN, Rows)] = static_cast<BYTE>(rows + 1);
        record = block;
        MarkModified(context);
        return NOERROR;
    }
    // The walk has left the table by the time its end is handled. For a top-level table
    // start_table_depth is 0: the pre-table record is met at depth 1 and the end at depth 0, while
    // a nested table's end is met at depth 1 and passed over.
    if (IsEnd(signature) && !walk.end_seen && context->table_depth == context->start_table_depth) {
        walk.end_seen = 1;
        StoreWalk(context, walk);
        return CopyRow(context);
    }
    return NOERROR;
}

}  // namespace

// Makes room for one more entry; the caller then writes at index sort_entry_count and raises the
// count. The array may move, so references to entries do not survive this call, and a walk copy
// loaded earlier has to be loaded again.
WORD ReserveSortEntry(chunk_process_state* context) {
    table_walk walk = LoadWalk(context);
    const DWORD count = context->sort_entry_count;
    // Record numbers and counts are kept within a word, and a further entry is refused at 65535.
    if (count >= 0xFFFF) return STATUS_OUT_OF_MEMORY;
    if (context->sort_entries && count < walk.entry_capacity) return NOERROR;
    // Grows from 256 by doubling; the last step would be 65536 and is cut to 65535.
    DWORD capacity = walk.entry_capacity ? walk.entry_capacity * 2 : 256;
    if (capacity > 0xFFFF) capacity = 0xFFFF;
    sort_entry* grown = static_cast<sort_entry*>(POOL_ALLOC(context->session, capacity * sizeof(sort_entry), 1));
    if (!grown) return STATUS_OUT_OF_MEMORY;
    if (context->sort_entries) {
        // The key pointers move along with the entries, so the old array is freed but not the
        // keys.
        std::memcpy(grown, context->sort_entries, count * sizeof(sort_entry));
        POOL_FREE(context->session, context->sort_entries);
    }
    context->sort_entries = grown;
    walk.entry_capacity = capacity;
    StoreWalk(context, walk);
    return NOERROR;
}

// Lists the actions that have work at single records. Appending a table is missing on purpose, as
// it is done entirely in the start or stop step.
bool IsTableAction(WORD action) {
    switch (action) {
    case TABLE_ACTION_OCCURRENCE_KEYS:
    case TABLE_ACTION_ROW_KEYS:
    case TABLE_ACTION_APPEND_ROW:
    case TABLE_ACTION_SORT_BY_ROW:
    case TABLE_ACTION_SORT_BY_ROW_NEXT:
    case TABLE_ACTION_CELL_BORDER:
    case TABLE_ACTION_CHANGE_TABLE:
    case TABLE_ACTION_TABLE_PROPERTIES:
        return true;
    default:
        return false;
    }
}

void RunTableCase(chunk_process_state* context, WORD signature, const BYTE*& record, DWORD& length,
                  tarvo_allocation*& temporary, bool& leave, WORD& status) {
    WORD result = NOERROR;
    switch (context->action) {
    case TABLE_ACTION_OCCURRENCE_KEYS:
        result = OccurrenceKeys(context, signature, record, length);
        break;
    case TABLE_ACTION_ROW_KEYS:
        result = RowKeys(context, signature, record, length);
        break;
    case TABLE_ACTION_APPEND_ROW:
        result = AppendRowRecord(context, signature, record, length, temporary);
        break;
    case TABLE_ACTION_SORT_BY_ROW:
    case TABLE_ACTION_SORT_BY_ROW_NEXT:
        length = 0;  // the sorted rows are written in their place
        break;
    case TABLE_ACTION_CELL_BORDER:
        CellBorder(context, signature, record, length);
        break;
    case TABLE_ACTION_CHANGE_TABLE:
        // ChangeTable sets leave and status itself, so the shared check below is skipped.
        ChangeTable(context, signature, record, length, temporary, leave, status);
        return;
    case TABLE_ACTION_TABLE_PROPERTIES:
        result = TableProperties(context, signature, record, length);
        break;
    default:
        return;
    }
    // leave and status stay untouched on success, so whatever the caller had in them remains.
    if (result != NOERROR) Leave(leave, status, result);
}

bool HasTableStartStep(WORD action) {
    return action == TABLE_ACTION_APPEND_ROW || action == TABLE_ACTION_APPEND_TABLE || action == TABLE_ACTION_TABLE ||
           action == TABLE_ACTION_SORT_BY_ROW || action == TABLE_ACTION_SORT_BY_ROW_NEXT;
}

WORD RunTableStartStep(chunk_process_state* context) {
    if (!context || !context->session || !context->session->internal) return STATUS_BAD_ARGUMENT;
    switch (context->action) {
    case TABLE_ACTION_APPEND_TABLE:
    case TABLE_ACTION_TABLE: {
        // With another insert side the table belongs after the chunk, and the stop step writes it.
        if (context->chunk && context->chunk->insert_side != CHUNK_INSERT_BEFORE) return NOERROR;
        WORD status = NOERROR;
        if (context->record_number == 1) {
            // A table at the item's first record gets a paragraph and an
            // empty text first, so that it does not open the item.
            status = CopyCDUpdated(&context->current_paragraph, SIG_CD_PARAGRAPH, sizeof context->current_paragraph,
                                   &context->sink);
            const CDTEXT font = {{SIG_CD_TEXT, sizeof(CDTEXT)}, EMIT_DEFAULT_FONTID};
            const WORD text = GenerateCDText(reinterpret_cast<const BYTE*>(""), 0, &font, &context->sink);
            // Keeps the first failure of the two writes.
            if (status == NOERROR) status = text;
        }
        const WORD table = GenerateTable(context->p1, context->p2, context);
        MarkModified(context);
        return status != NOERROR ? status : table;
    }
    case TABLE_ACTION_APPEND_ROW:
        // Fixed once at the start, because the record and stop steps compare the moving table
        // depth with it.
        context->start_table_depth = DesignatedDepth(context);
        // Equal depths mean that the chunk begins inside the table, at a row for instance, so the
        // copy can go in front right here. When the chunk is the whole table, the copy waits for
        // the table's end.
        if (context->chunk && context->chunk->insert_side == CHUNK_INSERT_BEFORE &&
            context->start_table_depth == context->table_depth)
            return CopyRow(context);
        return NOERROR;
    case TABLE_ACTION_SORT_BY_ROW:
    case TABLE_ACTION_SORT_BY_ROW_NEXT: {
        // AppendChunk knows the row copies by the first action of the pair.
        const WORD action = context->action;
        // The other action of the pair is put back after the loop, so the rest of the walk sees
        // the action it was started with.
        context->action = TABLE_ACTION_SORT_BY_ROW;
        // The rows' first records by number, found once: each copy starts
        // at its row instead of walking up to it.
        std::vector<record_storage*> nodes;
        record_storage* const base = context->current_record;
        // Every row is an occurrence of the chunk: the index is made only
        // by the one that writes the rows.
        const bool writes = context->sort_entries && context->sort_cursor < context->sort_entry_count;
        try {
            for (record_storage* node = writes ? base : nullptr; node; node = node->next) nodes.push_back(node);
        } catch (const std::bad_alloc&) {
            // The index just saves time. When memory fails it stays empty, range_first_node is
            // null for each row, and the sort goes on without it.
            nodes.clear();
        }
        WORD status = NOERROR;
        while (status == NOERROR && context->sort_entries && context->sort_cursor < context->sort_entry_count) {
            const sort_entry& entry = context->sort_entries[context->sort_cursor];
            context->record_range[0] = entry.first_record;
            context->record_range[1] = entry.last_record;
            // Relies on records being numbered consecutively from base. With base at 40, a row
            // that begins at record 52 is nodes[12]; a row that begins before base gets the
            // out-of-range index and so a null node.
            const size_t at = base && entry.first_record >= base->count ? size_t(entry.first_record - base->count)
                                                                         : nodes.size();
            context->range_first_node = at < nodes.size() ? nodes[at] : nullptr;
            const WORD number = context->record_number;
            record_storage* current = context->current_record;
            const WORD previous = context->previous_signature;
            status = AppendChunk(context->other_chunk ? context->other_chunk : context->chunk, context, 0);
            context->record_number = number;
            context->current_record = current;
            context->previous_signature = previous;
            // Advanced after a failure too, so a row that failed is not tried again by a later
            // occurrence.
            ++context->sort_cursor;
            MarkModified(context);
        }
        context->action = action;
        return status;
    }
    default:
        return NOERROR;
    }
}

// A sort has no stop step, because its rows are all written at the start and the old records are
// dropped as they pass.
bool HasTableStopStep(WORD action) {
    return action == TABLE_ACTION_APPEND_ROW || action == TABLE_ACTION_APPEND_TABLE || action == TABLE_ACTION_TABLE;
}

WORD RunTableStopStep(chunk_process_state* context, WORD signature) {
    if (!context || !context->session || !context->session->internal) return STATUS_BAD_ARGUMENT;
    switch (context->action) {
    case TABLE_ACTION_APPEND_TABLE:
    case TABLE_ACTION_TABLE: {
        if (context->chunk && context->chunk->insert_side == CHUNK_INSERT_BEFORE) return NOERROR;
        const WORD status = GenerateTable(context->p1, context->p2, context);
        MarkModified(context);
        return status;
    }
    case TABLE_ACTION_APPEND_ROW: {
        // The row was already copied, either at the start or at the table's end.
        if (context->target_found) return NOERROR;
        if (context->chunk && context->chunk->insert_side == CHUNK_INSERT_BEFORE) return NOERROR;
        // Covers a chunk that stops inside the table. Starting at depth 1, it may stop at the
        // table's end, where the walk has already dropped to 0, or at a later record still at
        // depth 1; in both cases the copy is due. A stop at any other depth belongs to a different
        // table.
        const bool due = IsEnd(signature) ? context->start_table_depth == context->table_depth + 1
                                          : context->start_table_depth == context->table_depth;
        return due ? CopyRow(context) : WORD(NOERROR);
    }
    default:
        return NOERROR;
    }
}
