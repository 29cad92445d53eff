// Loading: every value of an item name, in note order, into one record list
// numbered from 1, with the side data the engine and the renderer read.
#include <new>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "core/body_context.h"
#include "core/body_context_internal.h"
#include "core/body_record_codec.h"
#include "core/cd_records.h"
#include "core/item.h"
#include "core/little_endian.h"
#include "core/lmbcs_characters.h"
#include "core/messages.h"
#include "core/pool.h"
#include "core/record_codec.h"
#include "core/session.h"
#include "core/status.h"
#include "platform/database.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/nls.h"
#include "platform/ods.h"
#include "platform/status.h"

namespace {

// Deepest table nesting tracked. The arrays in load_state have one entry more, since level 0 means
// outside any table and its entry stays unused.
constexpr int kTableLevels = 10;

// State of one load, shared by the per-record worker.
struct load_state {
    LSXLsiSession* session;
    TarvoRTItem* item;
    body_load_options options;
    body_context* context;
    // Tail of the list, null while it is empty. Its count is the number of the latest record,
    // which the limit checks and the log messages read.
    record_storage* last;
    char* native;  // conversion result, codec::kCodecBufferSize bytes
    record_conversion* conversion;
    // Index of the innermost open table in the two arrays below; 0 outside tables.
    int table_level;
    record_storage* table_begin[kTableLevels + 1];
    record_storage* pretable[kTableLevels + 1];
    // A pre-table record still waiting for its table; the next table begin takes it and clears
    // this.
    record_storage* last_pretable;
    NLS_PINFO unicode;  // loaded on the first multi-byte text
    // Set once loading was tried, even if it failed, so a missing character set is not asked for
    // again with each text.
    bool unicode_loaded;
};

// Where the record being stored sits in its value (canonical bytes, type
// word included).
struct record_place {
    DWORD offset;      // of the record
    DWORD end;         // just past it, pad byte included
    bool ends_value;   // no further record fits after it
};

void Log(const char* text) { AddInLogMessageText("%s", NOERROR, text); }

// An owned copy of the text with each multi-byte character as "&#%u;";
// false only when memory runs out (no copy is needed, or made, otherwise).
bool AttachCharacterReferences(load_state& state, record_storage* node, const BYTE* text, DWORD length) {
    DWORD measured = 0;
    for (DWORD i = 0; i < length;) {
        DWORD n = LmbcsCharacterBytes(text + i, length - i);
        // Nine bytes cover the longest reference, "&#65535;", which takes eight. One plain letter
        // and one two-byte character have length 3 and measure 10, so a copy is made; text of
        // single bytes only measures the same as its length and needs none.
        measured += n == 1 ? 1 : 9;
        i += n;
    }
    // A copy longer than a length word cannot be described: keep the text.
    if (measured <= length || measured > 0xFFFF) return true;

    if (!state.unicode_loaded) {
        // Set before the attempt. If the load fails, unicode stays null and the loop below copies
        // multi-byte characters unchanged.
        state.unicode_loaded = true;
        if (NLS_load_charset(NLS_CS_UNICODE, &state.unicode) != NOERROR) state.unicode = nullptr;
    }
    char* copy = new (std::nothrow) char[measured + 1];
    record_text_info* info = copy ? new (std::nothrow) record_text_info() : nullptr;
    if (!info) {
        delete[] copy;
        Log("Out of memory at CDR4270");
        return false;
    }
    DWORD used = 0;
    for (DWORD i = 0; i < length;) {
        DWORD n = LmbcsCharacterBytes(text + i, length - i);
        BYTE unicode[10];
        // Goes in as the room in the buffer and comes back as the bytes produced. Only a result of
        // exactly one 16-bit unit is written as a reference.
        WORD size = sizeof unicode;
        if (n > 1 && state.unicode &&
            NLS_translate(text + i, n, unicode, &size, NLS_SOURCEISLMBCS | NLS_TARGETISLOADED, state.unicode) ==
                NOERROR &&
            size == 2) {
            used += static_cast<DWORD>(
                snprintf(copy + used, measured + 1 - used, "&#%u;", static_cast<unsigned>(WordAt(unicode))));
        } else {
            // Single bytes, and characters that could not be translated to one unit, keep their
            // original bytes.
            memcpy(copy + used, text + i, n);
            used += n;
        }
        i += n;
    }
    copy[used] = '\0';
    // The info set for the text option is replaced, so it has to be deleted here or it would leak.
    if (node->side_data) delete static_cast<record_text_info*>(node->side_data);
    info->text = copy;
    info->length = static_cast<WORD>(used);
    node->side_data = info;
    // Marks the text as a separate allocation, unlike the view into the record's own data that
    // AttachTextInfo makes.
    node->flags = static_cast<WORD>(node->flags | RECORD_SIDE_OWNS_TEXT);
    return true;
}

// Describes the characters behind the CDTEXT header: a record of 20 bytes has 12 of them, starting
// at byte 8. A record shorter than the header gets no side data, which is not an error.
STATUS AttachTextInfo(load_state& state, record_storage* node) {
    if (node->length < sizeof(CDTEXT)) return NOERROR;
    BYTE* text = node->data + sizeof(CDTEXT);
    DWORD length = node->length - sizeof(CDTEXT);
    if (state.options.text) {
        record_text_info* info = new (std::nothrow) record_text_info();
        if (!info) {
            Log("Out of memory at CDR4270");
            return STATUS_OUT_OF_MEMORY;
        }
        // Points into the node's own data, so it is valid only as long as the node; the length,
        // not a terminator, bounds it.
        info->text = reinterpret_cast<char*>(text);
        info->length = static_cast<WORD>(length);
        node->side_data = info;
    }
    if (state.options.character_references && !AttachCharacterReferences(state, node, text, length))
        return STATUS_OUT_OF_MEMORY;
    return NOERROR;
}

// Records a place in the item as a byte offset within a value plus that value's sequence number.
// The failure text tells the callers' allocations apart in the log.
STATUS AttachPosition(record_storage* node, DWORD offset, WORD sequence, const char* failure) {
    record_position_info* info = new (std::nothrow) record_position_info();
    if (!info) {
        Log(failure);
        return STATUS_OUT_OF_MEMORY;
    }
    info->offset = offset;
    info->sequence = sequence;
    node->side_data = info;
    return NOERROR;
}

// Follows the nesting of tables while records arrive in order, and links each cell to its table.
// Records that have nothing to do with tables pass through unchanged.
STATUS AttachTableInfo(load_state& state, record_storage* node) {
    switch (node->signature) {
        case SIG_CD_TABLEBEGIN:
        case SIG_CD_NESTEDTABLEBEGIN: {
            // The level stops at 10, which keeps the index inside the arrays.
            if (state.table_level < kTableLevels) ++state.table_level;
            state.table_begin[state.table_level] = node;
            // The waiting pre-table record now belongs to this table. Clearing it keeps a table
            // nested inside from claiming it too.
            state.pretable[state.table_level] = state.last_pretable;
            state.last_pretable = nullptr;
            record_table_info* info = new (std::nothrow) record_table_info();
            if (!info) {
                DOVRA_OUT_OF_MEMORY();
                return STATUS_OUT_OF_MEMORY;
            }
            node->side_data = info;
            return NOERROR;
        }
        case SIG_CD_TABLECELL:
        case SIG_CD_NESTEDTABLECELL: {
            record_storage* begin = state.table_begin[state.table_level];
            // A cell outside any open table is kept in the list but gets no side data.
            if (state.table_level == 0 || !begin) return NOERROR;
            record_cell_info* info = new (std::nothrow) record_cell_info();
            if (!info) {
                DOVRA_OUT_OF_MEMORY();
                return STATUS_OUT_OF_MEMORY;
            }
            info->pretable = state.pretable[state.table_level];
            info->table_begin = begin;
            node->side_data = info;
            record_table_info* size = static_cast<record_table_info*>(begin->side_data);
            // The table's size grows as its cells come in. Bytes 2 and 3 hold the zero-based row
            // and column, so a cell with 1 and 2 raises the table to at least 2 rows and 3
            // columns. The length check guards the read of byte 3.
            if (size && node->length >= 4) {
                WORD rows = static_cast<WORD>(node->data[2] + 1);
                WORD columns = static_cast<WORD>(node->data[3] + 1);
                if (rows > size->rows) size->rows = rows;
                if (columns > size->columns) size->columns = columns;
            }
            return NOERROR;
        }
        case SIG_CD_TABLEEND:
        case SIG_CD_NESTEDTABLEEND:
            if (state.table_level > 0) {
                // Closing a table makes the enclosing one current again, so later cells count
                // towards that one. A pre-table record that found no table inside is dropped as
                // well.
                state.table_begin[state.table_level] = nullptr;
                state.pretable[state.table_level] = nullptr;
                state.last_pretable = nullptr;
                --state.table_level;
            }
            return NOERROR;
        case SIG_CD_PRETABLEBEGIN:
            state.last_pretable = node;
            return NOERROR;
        default:
            return NOERROR;
    }
}

// Links a node at the end of the list; the record count was checked before
// the node was made, so the append cannot fail.
void LinkRecord(load_state& state, record_storage* node) {
    AppendBodyRecord(state.context, node);
    state.last = node;
}

// Links a value's body item after the last one, numbered after it.
void LinkBodyItem(body_context* context, body_item* value) {
    body_item* previous = context->last_body_item;
    // The first value gets 1. The number matters beyond the chain: position side data refers to
    // values by it, and LoadValues recognises the first value by it.
    value->sequence = static_cast<WORD>(previous ? previous->sequence + 1 : 1);
    if (previous)
        previous->next = value;
    else
        context->first_body_item = value;
    context->last_body_item = value;
}

// Tells whether the skip option leaves a record out. BEGIN and END records go only when the word
// at byte 4 names the text signature, and the length check makes sure that word is there.
bool Skipped(const load_state& state, WORD type, const BYTE* native, DWORD length) {
    if (!state.options.skip) return false;
    if (type == 0xD2) return true;
    if ((type == SIG_CD_BEGIN || type == SIG_CD_END) && length >= 6)
        return WordAt(native + 4) == SIG_CD_TEXT;
    return false;
}

// Stores one canonical record of the current value.
STATUS StoreOneRecord(load_state& state, const BYTE* record, WORD type, DWORD length, const record_place& place) {
    // StoreValue links the body item before it reads records, so the last item is the value this
    // record came from.
    body_item* value = state.context->last_body_item;
    DWORD nativeLength = length;
    const BYTE* native = record;
    // If the canonical bytes already equal the native form, they are used in place. Otherwise the
    // record is converted into state.native, which the next conversion overwrites, so the node
    // needs its own copy below.
    if (!state.conversion->Identity(record, type, length, true)) {
        STATUS status = codec::ConvertFromCanonicalData(reinterpret_cast<const char*>(record), type, &nativeLength,
                                                        state.native, codec::kCodecBufferSize);
        if (status != NOERROR) return status;
        native = reinterpret_cast<const BYTE*>(state.native);
    }
    // A record left out takes no number, so the list has no gaps. StoreValue still steps over its
    // bytes, and later offsets stay true to the value.
    if (Skipped(state, type, native, nativeLength)) return NOERROR;
    // Checked before the node is made; LinkRecord relies on it.
    if (state.last && state.last->count >= BODY_MAX_RECORDS) return ERR_ITEM_TOO_BIG;

    // The data lives inline in the node, NUL-padded to even; the node comes
    // from the list's blocks.
    record_storage* node = NewListRecord(state.context, type, nativeLength);
    if (!node) {
        Log(state.last ? "Out of memory at CDR4164" : "Out of memory at CDR4150");
        return STATUS_OUT_OF_MEMORY;
    }
    memcpy(node->data, native, nativeLength);
    LinkRecord(state, node);
    // Zero means the value has no stored record yet. The range can only be set after linking,
    // which gives the node its number.
    if (value->first_record == 0) value->first_record = node->count;
    value->last_record = node->count;

    switch (type) {
        case SIG_CD_TEXT:
            return AttachTextInfo(state, node);
        case 0x95:
            // The position of this record itself, not of what follows it.
            return AttachPosition(node, place.offset, value->sequence, "Out of memory at CDR4380");
        // Stores where the data after the graphic begins. A 28-byte graphic at offset 2 gives
        // offset 30 in the same value; if no further record fits there, the sequence number of the
        // next value is used instead.
        case SIG_CD_GRAPHIC:
            // The whole offset: CalculateImageOffsetWord reports one past
            // 16 bits rather than cut it.
            if (!place.ends_value)
                return AttachPosition(node, place.end, value->sequence, "Out of memory at CDR4342");
            // The image data opens the next value.
            return AttachPosition(node,
                                  (ODSLength(_WORD) + codec::NonCanonicalLength(type, static_cast<WORD>(length)) + 1u) &
                                      ~1u,
                                  static_cast<WORD>(value->sequence + 1), "Out of memory at CDR4342");
        default:
            return AttachTableInfo(state, node);
    }
}

// Copies one value into a new body item and stores its records.
STATUS StoreValue(load_state& state, BLOCKID valueBlock, DWORD valueLength) {
    body_context* context = state.context;
    // An empty value still gets a small buffer, so its body item has one like the others.
    BYTE* copy = static_cast<BYTE*>(POOL_ALLOC(state.session, valueLength ? valueLength : 2, 0));
    body_item* value = copy ? static_cast<body_item*>(POOL_ALLOC(state.session, sizeof(body_item), 1)) : nullptr;
    if (!value) {
        if (copy) POOL_FREE(state.session, copy);
        DOVRA_OUT_OF_MEMORY();
        return STATUS_OUT_OF_MEMORY;
    }
    const BYTE* locked = static_cast<const BYTE*>(OSLockBlock(valueBlock));
    if (!locked) {
        POOL_FREE(state.session, value);
        POOL_FREE(state.session, copy);
        return ERR_BAD_HANDLE;
    }
    memcpy(copy, locked, valueLength);
    OSUnlockBlock(valueBlock);

    value->buffer = copy;
    value->buffer_start = copy;
    value->size = valueLength;
    // From here on the context owns the item and its buffer, and a later error frees nothing here:
    // releasing the context does that.
    LinkBodyItem(context, value);
    context->buffer_start = copy;
    context->value_length = valueLength;

    // The value opens with a type word, so records start at offset 2. A value too short for that
    // word is kept as an item without records.
    DWORD offset = ODSLength(_WORD);
    if (valueLength < offset) {
        context->remaining_length = 0;
        return NOERROR;
    }
    context->remaining_length = valueLength - offset;
    context->current_buffer = copy + offset;
    STATUS status = NOERROR;
    // Fewer than two bytes cannot hold a record's signature, so a single leftover byte ends the
    // loop.
    while (status == NOERROR && context->remaining_length >= 2) {
        DWORD length = 0;
        WORD type = 0;
        status = GetBodyRecordChecked(context->current_buffer, context->remaining_length, &length, &type);
        context->record_length = length;
        context->record_type = type;
        if (status == STATUS_NOT_FOUND) {
            if (debug_level >= 3)
                AddInLogMessageText("GSBR - Error: record_length=%ld record_type=%ld data_=%ld", NOERROR,
                                    static_cast<long>(length), static_cast<long>(type),
                                    static_cast<long>(context->current_buffer - copy));
            // End of this value's records; records after it would be lost
            // when the list is written back.
            if (!OnlyPaddingFollows(context->current_buffer, context->remaining_length)) context->partial = 1;
            return NOERROR;
        }
        if (status == ERR_CD_TRUNCATED || status == ERR_CD_BAD_LENGTH) {
            // The length cannot be trusted (past the value, or shorter than
            // its own header), so no record after it can be found: the list
            // keeps the records before it and is marked as part of the item,
            // which reading may use and nothing writes back.
            context->partial = 1;
            AddInLogMessageText(status == ERR_CD_TRUNCATED
                                    ? "Rich text item %s: the record at byte %lu of value %u runs past the value; %u "
                                      "records before it are kept"
                                    : "Rich text item %s: the record at byte %lu of value %u is shorter than its "
                                      "header; %u records before it are kept",
                                status, context->item_name,
                                static_cast<unsigned long>(context->current_buffer - copy),
                                static_cast<unsigned>(value->sequence),
                                static_cast<unsigned>(state.last ? state.last->count : 0));
        }
        // Truncated and badly sized records leave here too: partial is already set, and the error
        // status still goes back to the caller.
        if (status != NOERROR) break;
        // Records start on even offsets. A 13-byte record at offset 2 advances by 14, so the next
        // starts at 16. If the value ends without the pad byte, the step is cut to what remains,
        // which keeps remaining_length from wrapping below zero.
        DWORD advance = length + (length & 1);
        if (advance > context->remaining_length) advance = context->remaining_length;
        record_place place{offset, offset + advance, context->remaining_length - advance < 2};
        status = StoreOneRecord(state, context->current_buffer, type, length, place);
        context->current_buffer += advance;
        context->remaining_length -= advance;
        offset += advance;
    }
    if (debug_level >= 3)
        AddInLogMessageText("SBR - Step 35 (Oot): Remaining length=%ld record_length=%ld record_type=%ld data_=%ld",
                            NOERROR, static_cast<long>(context->remaining_length),
                            static_cast<long>(context->record_length), static_cast<long>(context->record_type),
                            static_cast<long>(context->current_buffer - copy));
    return status;
}

// A text-type item as one text record in the item's text font.
STATUS StoreTextItem(load_state& state) {
    body_context* context = state.context;
    LSXLsiSession* session = state.session;
    if (state.last && state.last->count >= BODY_MAX_RECORDS) return ERR_ITEM_TOO_BIG;
    // Converts the item's values into the session's shared return buffer, joined by semicolons.
    // The buffer's size limits the text, and its former content is lost.
    WORD textLength = NSFItemConvertToText(context->note_handle, context->item_name, session->return_text,
                                           SESSION_RETURN_TEXT_SIZE, ';');
    session->return_text_length = textLength;
    DWORD length = textLength + sizeof(CDTEXT);
    BYTE templ[sizeof(CDTEXT)];
    BodyTextTemplate(state.item, templ);
    // The record's length goes in low byte first: 300 characters plus the 8-byte header make 308,
    // stored as 0x34 and 0x01.
    templ[2] = static_cast<BYTE>(length);
    templ[3] = static_cast<BYTE>(length >> 8);

    // Each allocation is tried only if the one before it succeeded, so the single test on data
    // covers all four. Nothing is linked yet, and a failure undoes everything here.
    BYTE* copy = static_cast<BYTE*>(POOL_ALLOC(session, length + 2, 0));
    body_item* value = copy ? static_cast<body_item*>(POOL_ALLOC(session, sizeof(body_item), 1)) : nullptr;
    record_storage* node = value ? NewRecordStorage(0) : nullptr;
    BYTE* data = node ? new (std::nothrow) BYTE[length + (length & 1)] : nullptr;
    if (!data) {
        FreeRecordStorage(node);
        if (value) POOL_FREE(session, value);
        if (copy) POOL_FREE(session, copy);
        DOVRA_OUT_OF_MEMORY();
        return STATUS_OUT_OF_MEMORY;
    }
    memcpy(data, templ, sizeof templ);
    memcpy(data + sizeof templ, session->return_text, textLength);
    if (length & 1) data[length] = 0;
    copy[0] = static_cast<BYTE>(TYPE_COMPOSITE);
    copy[1] = 0;
    memcpy(copy + 2, data, length);

    node->data = data;
    // The data is a separate array here, not inline as in StoreOneRecord, so the flag has to tell
    // that the node owns it.
    node->flags = RECORD_OWNS_DATA;
    node->signature = SIG_CD_TEXT;
    node->length = length;
    // A context given with records keeps them: the text follows them.
    LinkRecord(state, node);

    value->buffer = copy;
    value->buffer_start = copy;
    value->size = length;
    // Read after LinkRecord, which gave the node its number.
    value->first_record = node->count;
    value->last_record = node->count;
    LinkBodyItem(context, value);
    context->buffer_start = context->current_buffer = copy;
    return AttachTextInfo(state, node);
}

STATUS LoadValues(load_state& state) {
    body_context* context = state.context;
    const char* name = context->item_name;
    WORD nameLength = static_cast<WORD>(strlen(name));
    WORD dataType = 0;
    DWORD valueLength = 0;
    STATUS status = NSFItemInfo(context->note_handle, name, nameLength, &context->item_block, &dataType,
                                &context->value_block, &valueLength);
    // An item that does not exist loads as an empty list without error.
    if (status == ERR_ITEM_NOT_FOUND) return NOERROR;
    if (status != NOERROR) return status;
    if (debug_level > 2)
        AddInLogMessageText("SBR - Step 2: Remaining length=%ld", NOERROR, static_cast<long>(valueLength));
    context->value_type = dataType;
    // The type of the first value decides. If it is not rich text, the item becomes one text
    // record and the loop below does not run.
    if (dataType != TYPE_COMPOSITE) return StoreTextItem(state);

    for (;;) {
        // A value of another type among rich text values cannot be kept.
        if (dataType != TYPE_COMPOSITE) return ERR_BAD_ITEM_TYPE;
        status = StoreValue(state, context->value_block, valueLength);
        if (status != NOERROR) return status;
        // After the first value the read pointer goes back to the start of its buffer. Later
        // values leave it where StoreValue put it.
        if (context->last_body_item->sequence == 1) context->current_buffer = context->buffer_start;
        // The lookup writes the next value's block into item_block, so the current one is saved to
        // tell it where to continue.
        context->previous_item_block = context->item_block;
        status = NSFItemInfoNext(context->note_handle, context->previous_item_block, name, nameLength,
                                 &context->item_block, &dataType, &context->value_block, &valueLength);
        if (status == ERR_ITEM_NOT_FOUND) return NOERROR;
        if (status != NOERROR) return status;
    }
}

}  // namespace

extern "C" {

// Runs a load into a context the caller provides. The result is both returned and kept in
// context->status, which BuildBodyValues checks before it writes the list back.
STATUS StoreBodyRecords(TarvoRTItem* item, const body_load_options* options, body_context* context) {
    if (!context) return STATUS_BAD_ARGUMENT;
    // An empty context with status 0 would be written back over the item.
    // Names longer than the platform's 16-bit name length would wrap.
    if (!item || !item->session || !context->item_name || !context->item_name[0] ||
        strlen(context->item_name) > 0xFFFF)
        return context->status = STATUS_BAD_ARGUMENT;
    load_state state{};
    state.session = item->session;
    state.item = item;
    // Without options all of them stay off from the zero initialisation.
    if (options) state.options = *options;
    state.context = context;
    state.last = context->last_record;
    // A context may arrive with records but no last_record; the tail is then found by walking the
    // list, so new records are added behind the old ones.
    if (!state.last && context->records)
        for (state.last = context->records; state.last->next;) state.last = state.last->next;
    state.native = new (std::nothrow) char[codec::kCodecBufferSize];
    state.conversion = state.native ? new (std::nothrow) record_conversion() : nullptr;
    if (!state.conversion) {
        delete[] state.native;
        DOVRA_OUT_OF_MEMORY();
        return context->status = STATUS_OUT_OF_MEMORY;
    }
    STATUS status = LoadValues(state);
    delete state.conversion;
    delete[] state.native;
    // The character set is loaded at most once per load and released here, whatever the outcome. A
    // failed load left null.
    if (state.unicode) NLS_unload_charset(state.unicode);
    context->status = status;
    return status;
}

// Returns null only if there is no item, note or name, or no memory for a new context. A failed
// load still returns the context with the records read so far, so callers must look at its status.
body_context* StoreItemsAndRecords(TarvoRTItem* item, WORD skipOption, WORD /*unused*/, body_context* context,
                                   WORD textOption, WORD characterReferenceOption, NOTEHANDLE note,
                                   const char* itemName) {
    if (debug_level > 2) Log("SIAR - IN");
    if (!item) return nullptr;
    // Without a note, both note and name come from the item, and the name passed in is ignored.
    if (note == NULLHANDLE) {
        note = BodyItemNote(item);
        itemName = BodyItemName(item);
    }
    if (note == NULLHANDLE || !itemName || !itemName[0]) return nullptr;
    if (debug_level > 2) Log("SIAR - Step 1");
    // A context passed in is filled further; a new one belongs to the caller, who ends it with
    // DeleteBodyContext.
    if (!context) {
        context = new (std::nothrow) body_context();
        if (!context) {
            DOVRA_OUT_OF_MEMORY();
            return nullptr;
        }
    }
    if (debug_level > 2) Log("SIAR - Step 2");
    context->note_handle = note;
    context->item_name = itemName;
    if (debug_level > 2) Log("SIAR - Step 3");
    body_load_options options{skipOption, textOption, characterReferenceOption};
    STATUS status = StoreBodyRecords(item, &options, context);
    if (debug_level > 2) Log("SIAR - Step 4");
    // A load of another item (another note's, or another name) is not
    // this item's failure; an item bound to none answers for its loads.
    NOTEHANDLE own = BodyItemNote(item);
    const char* ownName = BodyItemName(item);
    // Names are compared without regard to case, so "Body" and "BODY" on the same note count as
    // the item's own load.
    bool ownLoad = own == NULLHANDLE || (note == own && ownName && strcasecmp(ownName, itemName) == 0);
    if (status != NOERROR && ownLoad) NoteBodyLoadFailure(item, status);
    if (debug_level > 2) Log("SIAR - OUT");
    return context;
}

}  // extern "C"
