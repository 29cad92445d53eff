/*
 * Answers questions about composite content from two sources: the record list held in memory for
 * the context's item, searched for paragraph definitions and ids, and the stored values of a
 * note's item, searched for a covering table cell or collected as text or file bytes. Stored
 * content can be spread over several values of one name, so those walks go through them in turn
 * and carry their progress in the context or in a collection struct. Certain statuses serve as
 * stop signals between callback and walker and are turned into success once the walk has ended.
 */
#include "generation/retrieval.h"

#include <stdint.h>

#include <cstring>
#include <memory>
#include <new>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/item.h"
#include "core/little_endian.h"
#include "core/record_codec.h"
#include "core/status.h"
#include "generation/process_state.h"
#include "platform/composite.h"
#include "platform/database.h"
#include "platform/memory.h"
#include "platform/ods.h"
#include "platform/status.h"

namespace {

// An inch has 1440 twips, so the default definition has one-inch margins and a tab interval of
// half an inch.
constexpr WORD kDefaultMargin = 1440;      // twips
constexpr WORD kDefaultTabInterval = 720;  // twips
// Extended error of a value that is not composite.
constexpr WORD kExtendedErrorNotComposite = 20029;
// A byte-header record (every table cell) is at most this long.
constexpr DWORD kByteRecordMax = 255;

// The records of the item the context acts on, or null when none are loaded.
body_context* ItemRecords(const chunk_process_state* context) {
    // The chunk's own item takes precedence; the output item of the sink is used when there is
    // none.
    TarvoRTItem* item = context->chunk_item ? context->chunk_item : context->sink.item;
    return item && item->internal ? item->internal->pending : nullptr;
}

// The id of a paragraph definition node; false for any other node or one
// too short to hold an id.
bool DefinitionId(const record_storage* node, WORD* id) {
    // The length test reaches to the end of the id field, so a truncated definition is skipped and
    // not read past its end.
    if (node->signature != SIG_CD_PABDEFINITION || !node->data ||
        node->length < offsetof(CDPABDEFINITION, PABID) + sizeof(uint16_t))
        return false;
    *id = WordAt(node->data + offsetof(CDPABDEFINITION, PABID));
    return true;
}

void SetDefaultDefinition(_CDPABDEFEXT* pab) {
    // Clearing also sets PABID to 0, on which the search relies: no id compares lower than 0, and
    // a PABID still 0 afterwards means that nothing was taken.
    std::memset(pab, 0, sizeof *pab);
    pab->Pab.Header.Signature = SIG_CD_PABDEFINITION;
    pab->Pab.Header.Length = ODSLength(_CDPABDEFINITION);
    pab->Pab.LeftMargin = kDefaultMargin;
    pab->Pab.FirstLineLeftMargin = kDefaultMargin;
    pab->Pab.Tab[0] = kDefaultTabInterval;
}

// Takes the node into the retrieved definition when it qualifies.
bool TakeDefinition(const record_storage* node, WORD pabId, _CDPABDEFEXT* pab) {
    WORD id = 0;
    if (!DefinitionId(node, &id)) return false;
    if (pabId != RETRIEVE_ANY_PAB_ID && id != pabId) return false;
    // Keeps the highest id seen: ids 3, 7 and 5 under RETRIEVE_ANY_PAB_ID leave 7. An equal id is
    // taken again, so among several definitions of one id the last one visited wins.
    if (id < pab->Pab.PABID) return false;
    // Without this, a short definition would keep the tail of a longer one taken earlier.
    std::memset(pab, 0, sizeof *pab);
    const DWORD copied = node->length < sizeof *pab ? node->length : static_cast<DWORD>(sizeof *pab);
    std::memcpy(pab, node->data, copied);
    // The buffer ends at 92 bytes: a longer definition must not be copied
    // on from it by its own length.
    if (node->length > sizeof *pab) pab->Pab.Header.Length = static_cast<uint16_t>(sizeof *pab);
    return true;
}

// The name's length as the item look-ups take it; false for a missing or
// overlong name.
bool NameLength(const char* name, WORD* length) {
    if (!name || !*name) return false;
    const size_t size = std::strlen(name);
    if (size > ITEM_NAME_MAX) return false;
    *length = static_cast<WORD>(size);
    return true;
}

// One covering cell search.
STATUS TargetCellRecord(const BYTE* record, WORD signature, DWORD length, chunk_process_state* context) {
    // Counted before any test, so the first record is number 1. The count lives in the context and
    // runs on from one value of the item to the next.
    ++context->record_number;
    const WORD wanted = context->last_record_number;
    // A table end after the wanted record means that no later cell of that table can cover it, so
    // the search stops with p1 and p2 still 0. Table ends up to that point belong to earlier
    // content and are passed over.
    if (signature == SIG_CD_TABLEEND || signature == SIG_CD_NESTEDTABLEEND)
        return context->record_number > wanted ? STATUS(STATUS_INTERRUPTED) : STATUS(NOERROR);
    if (signature != SIG_CD_TABLECELL && signature != SIG_CD_NESTEDTABLECELL) return NOERROR;
    if (context->record_number < wanted) return NOERROR;

    BYTE native[kByteRecordMax + 1];
    DWORD nativeLength = length;
    STATUS status = codec::ConvertFromCanonicalData(reinterpret_cast<const char*>(record), signature, &nativeLength,
                                                    reinterpret_cast<char*>(native), sizeof native);
    if (status != NOERROR) return status;
    // The four bytes read below end with ColumnSpan, so a record reaching that far is long enough.
    if (nativeLength < offsetof(CDTABLECELL, ColumnSpan) + 1) return ERR_CD_BAD_LENGTH;
    const int row = native[offsetof(CDTABLECELL, Row)];
    const int column = native[offsetof(CDTABLECELL, Column)];
    const int rowSpan = native[offsetof(CDTABLECELL, RowSpan)];
    const int columnSpan = native[offsetof(CDTABLECELL, ColumnSpan)];

    // Notes the wanted cell's own position, counted from 1 while the record counts from 0. If the
    // wanted record is not a cell, p3 and p4 stay 0, which lies outside any well-formed span.
    if (context->record_number == wanted) {
        context->p3 = static_cast<WORD>(row + 1);
        context->p4 = static_cast<WORD>(column + 1);
    }
    // A cell without a span covers nothing but itself.
    if (rowSpan < 2 && columnSpan < 2) return NOERROR;
    // A spanning cell is stored at the last row and column of its span.
    const int wantedRow = context->p3;
    const int wantedColumn = context->p4;
    // With row 3 and rowSpan 2 the cell covers rows 3 to 4 counted from 1: 3 - 2 + 2 = 3 up to 3 +
    // 1 = 4. The columns are tested in the same way.
    if (wantedRow < row - rowSpan + 2 || wantedRow > row + 1) return NOERROR;
    if (wantedColumn < column - columnSpan + 2 || wantedColumn > column + 1) return NOERROR;
    // The answer is the stored position of the spanning cell, again counted from 1.
    // STATUS_INTERRUPTED then ends the enumeration, and RetrieveTargetCell reports it as success.
    context->p1 = static_cast<WORD>(row + 1);
    context->p2 = static_cast<WORD>(column + 1);
    return STATUS_INTERRUPTED;
}

// What RetrieveAllText collects, and where: no buffer while measuring.
struct text_collection {
    DWORD mode;
    // Non-zero adds one blank for each paragraph record in text mode.
    DWORD paragraph_blanks;
    char* buffer;
    DWORD length;    // measured, or filled so far
    DWORD capacity;  // the measured length, while filling
    char* work;      // a native record (file mode)
};

STATUS AddBytes(text_collection* state, const void* bytes, DWORD count) {
    // Measuring pass: nothing is copied and the length grows. The same calls repeated with a
    // buffer fill it, so both passes must meet the same records.
    if (!state->buffer) {
        // The limit is one below the largest DWORD, which leaves room for the closing NUL that
        // RetrieveAllText adds.
        if (count > 0xFFFFFFFEu - state->length) return STATUS_OUT_OF_MEMORY;
        state->length += count;
        return NOERROR;
    }
    // Written as a subtraction because length never exceeds capacity here, whereas adding count to
    // length could wrap. It fails if the second pass meets more bytes than were measured.
    if (count > state->capacity - state->length) return ERR_CD_BAD_LENGTH;
    std::memcpy(state->buffer + state->length, bytes, count);
    state->length += count;
    return NOERROR;
}

// The native form of a file record, at least of its fixed size.
STATUS NativeFileRecord(const BYTE* record, WORD signature, DWORD length, DWORD fixedSize,
                        const text_collection* state, DWORD* nativeLength) {
    *nativeLength = length;
    // Needs state->work, which RetrieveAllText allocates in file mode alone.
    STATUS status = codec::ConvertFromCanonicalData(reinterpret_cast<const char*>(record), signature, nativeLength,
                                                    state->work, codec::kCodecBufferSize);
    if (status != NOERROR) return status;
    // Callers copy a struct of fixedSize bytes out of the work buffer next, so a shorter record
    // must not pass.
    return *nativeLength < fixedSize ? STATUS(ERR_CD_BAD_LENGTH) : STATUS(NOERROR);
}

STATUS RetrieveAllText_OneCDRecord(const BYTE* record, WORD signature, DWORD length, text_collection* state) {
    if (state->mode == RETRIEVE_TEXT) {
        if (signature == SIG_CD_TEXT) {
            if (length < sizeof(CDTEXT)) return ERR_CD_BAD_LENGTH;
            // The characters follow the fixed part and are taken from the stored record directly;
            // no conversion is made in text mode.
            return AddBytes(state, record + sizeof(CDTEXT), length - sizeof(CDTEXT));
        }
        // Keeps words of neighbouring paragraphs apart: "One", a paragraph record and "Two" give
        // "One Two".
        if (signature == SIG_CD_PARAGRAPH && state->paragraph_blanks) return AddBytes(state, " ", 1);
        return NOERROR;
    }
    if (state->mode != RETRIEVE_FILE_DATA) return NOERROR;

    DWORD nativeLength = 0;
    // While measuring, the file header states the size, so the segments need not be added up.
    // STATUS_NOT_FOUND tells CollectItem that the walk is finished.
    if (signature == SIG_CD_FILEHEADER && !state->buffer) {
        STATUS status = NativeFileRecord(record, signature, length, sizeof(CDFILEHEADER), state, &nativeLength);
        if (status != NOERROR) return status;
        CDFILEHEADER header;
        std::memcpy(&header, state->work, sizeof header);
        state->length = header.FileDataSize;
        return STATUS_NOT_FOUND;
    }
    // The filling pass ignores the header and joins the segments in the order in which they are
    // stored.
    if (signature == SIG_CD_FILESEGMENT && state->buffer) {
        STATUS status = NativeFileRecord(record, signature, length, sizeof(CDFILESEGMENT), state, &nativeLength);
        if (status != NOERROR) return status;
        CDFILESEGMENT segment;
        std::memcpy(&segment, state->work, sizeof segment);
        // The segment's stated size may be smaller than the record, as with padding, but not
        // larger than what follows the fixed part. NativeFileRecord has checked the minimum
        // length, so the subtraction cannot wrap.
        if (segment.DataSize > nativeLength - sizeof segment) return ERR_CD_BAD_LENGTH;
        return AddBytes(state, state->work + sizeof segment, segment.DataSize);
    }
    return NOERROR;
}

bool AllZero(const BYTE* bytes, DWORD count) {
    for (DWORD i = 0; i < count; ++i)
        if (bytes[i]) return false;
    return true;
}

// The records of one value; STATUS_NOT_FOUND when the collection ended the
// walk.
STATUS CollectValue(const BYTE* data, DWORD size, text_collection* state) {
    if (size < sizeof(WORD) || WordAt(data) != TYPE_COMPOSITE) return STATUS_INTERRUPTED;
    DWORD position = sizeof(WORD);
    // position stays within size, because the loop is left before a step could reach the end, so
    // this subtraction cannot wrap.
    while (size - position >= sizeof(BSIG)) {
        const BYTE* record = data + position;
        const DWORD left = size - position;
        DWORD length = 0;
        WORD signature = 0;
        STATUS status = GetBodyRecordChecked(record, left, &length, &signature);
        // This STATUS_NOT_FOUND comes from the record reader and means that no record starts here.
        // It is resolved at once so that it is not mistaken for the collector's stop signal of the
        // same value.
        if (status == STATUS_NOT_FOUND) {
            // Zero padding ends the records; a header of length 0 would
            // never move on.
            return AllZero(record, left) ? STATUS(NOERROR) : STATUS(ERR_CD_BAD_LENGTH);
        }
        if (status != NOERROR) return status;
        status = RetrieveAllText_OneCDRecord(record, signature, length, state);
        if (status != NOERROR) return status;
        // Records start at even offsets: one of 7 bytes is followed by a pad byte, and the next
        // begins 8 bytes on.
        const DWORD step = length + (length & 1);
        // Also covers a last record of odd length whose pad byte is not there.
        if (step >= left) break;
        position += step;
    }
    return NOERROR;
}

// One pass over every value of the name.
STATUS CollectItem(NOTEHANDLE note, const char* name, WORD nameLength, text_collection* state) {
    BLOCKID item = NULLBLOCKID_INIT;
    BLOCKID value = NULLBLOCKID_INIT;
    WORD type = 0;
    DWORD length = 0;
    STATUS status = NSFItemInfo(note, name, nameLength, &item, &type, &value, &length);
    while (status == NOERROR) {
        if (type != TYPE_COMPOSITE) return STATUS_INTERRUPTED;
        const BYTE* data = static_cast<const BYTE*>(OSLockBlock(value));
        if (!data) return ERR_BAD_HANDLE;
        // The status is judged after the unlock below, so the value is released whatever the walk
        // returned.
        status = CollectValue(data, length, state);
        OSUnlockBlock(value);
        if (status == STATUS_NOT_FOUND) return NOERROR;
        if (status != NOERROR) return status;
        // The next look-up writes to item, so the block it starts from is kept in a separate copy.
        const BLOCKID previous = item;
        status = NSFItemInfoNext(note, previous, name, nameLength, &item, &type, &value, &length);
    }
    // Running out of values is the normal end. A name the note does not have ends here too, as
    // success with nothing collected.
    return status == ERR_ITEM_NOT_FOUND ? STATUS(NOERROR) : status;
}

// The bytes of every value of the name: no file kept in them is larger.
STATUS StoredBytes(NOTEHANDLE note, const char* name, WORD nameLength, uint64_t* total) {
    *total = 0;
    BLOCKID item = NULLBLOCKID_INIT;
    DWORD length = 0;
    // Asks for the lengths alone, so no value is locked. The sum is kept in 64 bits because
    // several DWORD lengths can add up to more than 32 bits hold.
    STATUS status = NSFItemInfo(note, name, nameLength, &item, nullptr, nullptr, &length);
    while (status == NOERROR) {
        *total += length;
        const BLOCKID previous = item;
        status = NSFItemInfoNext(note, previous, name, nameLength, &item, nullptr, nullptr, &length);
    }
    return status == ERR_ITEM_NOT_FOUND ? STATUS(NOERROR) : status;
}

}  // namespace

WORD RetrievePABDEF(WORD pabId, WORD mode, chunk_process_state* context) {
    if (!context) return STATUS_BAD_ARGUMENT;
    context->requested_pab_id = pabId;
    _CDPABDEFEXT* pab = &context->retrieved_pabdef;
    // Filled in before the search, so the caller gets a usable definition even when there are no
    // records or none matches.
    SetDefaultDefinition(pab);
    if (body_context* list = ItemRecords(context)) {
        const bool fromCurrent = (mode & RETRIEVE_FROM_CURRENT) != 0;
        const bool firstHit = (mode & RETRIEVE_FIRST_HIT) != 0;
        // With both direction flags set, the backward pass runs first and the forward pass goes on
        // from what it found. A start at the current record includes that record.
        if (mode & RETRIEVE_BACKWARD) {
            for (record_storage* node = fromCurrent ? context->current_record : list->last_record; node;
                 node = node->prev)
                if (TakeDefinition(node, pabId, pab) && firstHit) break;
        }
        // In first-hit mode a definition found backwards, recognised by its id not being 0, makes
        // the forward pass unnecessary. Otherwise both passes compete and the higher id stays.
        if ((mode & RETRIEVE_FORWARD) && !(firstHit && pab->Pab.PABID != 0)) {
            for (record_storage* node = fromCurrent ? context->current_record : list->records; node;
                 node = node->next)
                if (TakeDefinition(node, pabId, pab) && firstHit) break;
        }
    }
    // 0 tells the caller that the definition is the default one.
    context->retrieved_pab_id = pab->Pab.PABID;
    return NOERROR;
}

void SetLastPABID(chunk_process_state* context) {
    if (!context) return;
    body_context* list = ItemRecords(context);
    if (!list) return;
    // Raises highest_pab_id to the largest id in the list. The value already in the context is the
    // starting point and is not lowered, so ids from earlier content still count.
    for (const record_storage* node = list->records; node; node = node->next) {
        WORD id = 0;
        if (DefinitionId(node, &id) && id > context->highest_pab_id) context->highest_pab_id = id;
    }
}

STATUS RetrieveTargetCell_OneCDRecord(char* record, WORD signature, DWORD length, void* context) {
    if (!record || !context) return STATUS_BAD_ARGUMENT;
    return TargetCellRecord(reinterpret_cast<const BYTE*>(record), signature, length,
                            static_cast<chunk_process_state*>(context));
}

WORD RetrieveTargetCell(WORD recordNumber, chunk_process_state* context) {
    if (!context) return STATUS_BAD_ARGUMENT;
    // Counter and results are reset before the name is checked, so a refused call does not leave
    // the previous answer in place.
    context->record_number = 0;
    context->last_record_number = recordNumber;
    context->p1 = context->p2 = context->p3 = context->p4 = 0;
    context->sink.extended_error = 0;
    WORD nameLength = 0;
    if (!NameLength(context->item_name, &nameLength)) return STATUS_BAD_ARGUMENT;

    BLOCKID item = NULLBLOCKID_INIT;
    BLOCKID value = NULLBLOCKID_INIT;
    WORD type = 0;
    DWORD length = 0;
    STATUS status = NSFItemInfo(context->note_handle, context->item_name, nameLength, &item, &type, &value, &length);
    while (status == NOERROR) {
        if (type != TYPE_COMPOSITE) {
            context->sink.extended_error = kExtendedErrorNotComposite;
            return STATUS_INTERRUPTED;
        }
        status = EnumCompositeBuffer(value, length, RetrieveTargetCell_OneCDRecord, context);
        // The callback stopped the walk, either with a covering cell in p1 and p2 or at the end of
        // the table with both still 0. Callers tell the two apart by those fields, not by the
        // status.
        if (status == STATUS_INTERRUPTED) return NOERROR;
        if (status != NOERROR) return status;
        const BLOCKID previous = item;
        status = NSFItemInfoNext(context->note_handle, previous, context->item_name, nameLength, &item, &type,
                                 &value, &length);
    }
    // Reaching the last value without a stop also counts as success, with p1 and p2 at 0.
    return status == ERR_ITEM_NOT_FOUND ? WORD(NOERROR) : WORD(status);
}

STATUS RetrieveAllText(NOTEHANDLE note, const char* itemName, char** buffer, DWORD* length, DWORD paragraphBlanks,
                       DWORD mode) {
    if (!buffer || !length) return STATUS_OUT_OF_MEMORY;
    *buffer = nullptr;
    *length = 0;
    WORD nameLength = 0;
    if (!NameLength(itemName, &nameLength)) return STATUS_BAD_ARGUMENT;

    // Starts without a buffer, which makes the first CollectItem pass a measuring one.
    text_collection state = {mode, paragraphBlanks, nullptr, 0, 0, nullptr};
    std::unique_ptr<char[]> work;
    if (mode == RETRIEVE_FILE_DATA) {
        work.reset(new (std::nothrow) char[codec::kCodecBufferSize]);
        if (!work) return STATUS_OUT_OF_MEMORY;
        state.work = work.get();
    }

    STATUS status = CollectItem(note, itemName, nameLength, &state);
    if (status != NOERROR) return status;
    const DWORD total = state.length;
    if (mode == RETRIEVE_FILE_DATA) {
        // The header's size is the file's own word: a file larger than the
        // values that hold it cannot be, and is not made room for.
        uint64_t stored = 0;
        status = StoredBytes(note, itemName, nameLength, &stored);
        if (status != NOERROR) return status;
        if (total > stored) return ERR_CD_BAD_LENGTH;
    }
    if (total == 0xFFFFFFFFu) return STATUS_OUT_OF_MEMORY;  // no room for the NUL

    // Held by a unique_ptr until the end, so every early return frees it and the caller's pointer
    // stays null. On success the caller takes over an array made with new[].
    std::unique_ptr<char[]> text(new (std::nothrow) char[static_cast<size_t>(total) + 1]);
    if (!text) return STATUS_OUT_OF_MEMORY;
    // Supplies the closing NUL and defines the bytes the second pass does not reach, for example
    // when file segments hold less than the header's size; the reported length is still the
    // measured one.
    std::memset(text.get(), 0, static_cast<size_t>(total) + 1);
    state.buffer = text.get();
    state.capacity = total;
    // The field held the measured size and now counts the bytes filled, so it has to start again
    // at 0.
    state.length = 0;
    status = CollectItem(note, itemName, nameLength, &state);
    if (status != NOERROR) return status;
    *buffer = text.release();
    *length = total;
    return NOERROR;
}
