// The record list of a rich text item: all values of one item name loaded
// into one doubly linked list of native records numbered from 1, with the
// copies of the values they came from (input), or the buffers a rewrite
// fills (output); and writing a list back as composite item values.
#ifndef CORE_BODY_CONTEXT_H
#define CORE_BODY_CONTEXT_H

#include "core/export.h"
#include "platform/types.h"

class LSXLsiSession;
class TarvoRTItem;
struct record_node_block;

// Value of the record_storage flags word.
enum : WORD {
    RECORD_REMOVE = 1,          // dropped when the walk reaches it
    RECORD_OWNS_DATA = 2,       // data is owned (heap copy or inline area)
    RECORD_SINK_MARKED = 4,     // marked by the record sink's marking switch
    RECORD_SIDE_OWNS_TEXT = 8,  // text side data owns its text buffer
    RECORD_IN_BLOCK = 16,       // lives in its list's node blocks, freed with them
};

// Limits of item values written back.
enum : DWORD {
    BODY_SAVE_BUFFER_SIZE = 65406,
    BODY_VALUE_LIMIT = 49022,      // a new value starts before passing this
    BODY_OUTPUT_CAPACITY = 64382,  // size of one output buffer
    BODY_MAX_RECORDS = 65535,      // record numbers are 16-bit
};

// One record of a record list (a node owned by the list).
struct record_storage {
    WORD signature;  // as GetBodyRecord classifies it
    DWORD length;    // of the native record in data
    WORD count;      // record number, from 1
    WORD flags;      // RECORD_* values
    BYTE* data;      // the native record, header included
    void* side_data; // by signature, see below; null for most records
    record_storage* next;
    record_storage* prev;

    // Adds 1 to count, sets signature and length, points data at the
    // node's inline area and clears size bytes of it; the node must have
    // been made by NewRecordStorage with at least size inline bytes.
    void CreateRecordData(WORD recordSignature, DWORD recordLength, DWORD size);
    // Link node after (before) this one, mending both neighbours.
    void InsertRecordAfter(record_storage* node);
    void InsertRecordBefore(record_storage* node);
};

// Side data of a text record (0xFF85): with the text option the text inside
// the record; with the character-reference option an owned copy
// (RECORD_SIDE_OWNS_TEXT) with multi-byte characters as "&#%u;".
struct record_text_info {
    char* text;
    WORD length;
    DWORD reserved;  // 0
};

// Side data of 0x95 (offset of the record in its value) and of 0x99 (offset
// of its image data); offsets are canonical bytes from the start of the
// value, type word included.
struct record_position_info {
    DWORD offset;
    WORD sequence;  // body item that holds it
};

// Side data of a table begin (0xA3, 0xCF), counted from its cells.
struct record_table_info {
    WORD rows;
    WORD columns;
};

// Side data of a table cell (0xA4, 0xD0).
struct record_cell_info {
    record_storage* pretable;     // 0xFFFB node before the table, or null
    record_storage* table_begin;  // the table's begin node
};

// One item value buffer (input: a copy of a value; output: a buffer the
// record sink fills). Made from the tracked pool.
struct body_item {
    BYTE* buffer;
    BYTE* buffer_start;
    DWORD size;         // value length; output: capacity, then used size
    WORD sequence;      // 1 for the first
    WORD first_record;  // first record number from (or to) this value
    WORD last_record;
    body_item* next;
};

// One rich text item in memory; zero when made.
struct body_context {
    NOTEHANDLE note_handle;
    const char* item_name;  // not owned
    BLOCKID value_block;
    BLOCKID item_block;
    BLOCKID previous_item_block;
    DWORD value_length;  // output: capacity of its buffers
    WORD value_type;     // data type of the first value
    BYTE* current_buffer;
    BYTE* buffer_start;
    DWORD record_length;
    WORD record_type;
    DWORD remaining_length;
    DWORD output_flag;          // 1 for an output context
    record_storage* last_record;  // the last node of the list
    body_item* first_body_item;
    body_item* last_body_item;
    record_storage* records;  // head of the list
    // Status of the load that filled the context: 0, or why it stopped;
    // the records before that point are kept. A context with a non-zero
    // status is not written back.
    STATUS status;
    // Non-zero when the list holds only part of the item: a header of
    // length 0 or type 0 ended a value's records with bytes other than zero
    // padding after it (the load status stays 0), or a record ran past the
    // end of its value (the load status is ERR_CD_TRUNCATED). The records
    // loaded may be read; the list is not written back (STATUS_PARTIAL_ITEM).
    // Never cleared by a later load into the context.
    WORD partial;
    // Large blocks the list's loaded and written nodes are carved from, so
    // a node costs no allocation of its own; freed when the records are.
    record_node_block* node_blocks;
    // The HTML parser's place when it reads this item's text records: the
    // node it stands on (it goes on after it; null: before the first) and
    // the offset of the next byte in that node's text.
    record_storage* current_record;
    DWORD text_position;
};

// Load options passed to the per-record worker.
struct body_load_options {
    WORD skip;                  // drop BEGIN/END of text and 0xD2 records
    WORD text;                  // side data for text records
    WORD character_references;  // "&#%u;" copies of multi-byte text
};

// Exported to hosts: the functions of the record list named by the system;
// the helpers beside them are the library's own.
extern "C" {

// Reads a canonical record header: 0, or 546 when length or type is 0.
// Trusts the header: use GetBodyRecordChecked on data from outside.
DOVRA_EXPORT STATUS GetBodyRecord(const BYTE* record, DWORD* length, WORD* type);

// As GetBodyRecord within bytesLeft bytes: ERR_CD_TRUNCATED when the header
// or the record runs past them, ERR_CD_BAD_LENGTH for a length shorter than
// the header, 546 for length or type 0.
STATUS GetBodyRecordChecked(const BYTE* record, DWORD bytesLeft, DWORD* length, WORD* type);
// True when nothing but zero padding follows the header at record (left
// bytes to the end of its value): a 546 header there ends the value's
// records cleanly; anything else after it is lost data.
bool OnlyPaddingFollows(const BYTE* record, DWORD left);

// A node from the heap with inlineSize zeroed bytes behind its fields; null
// when memory runs out. Release with FreeRecordStorage, never with delete
// (the block is larger than the node).
record_storage* NewRecordStorage(DWORD inlineSize);
// A node for a record of length bytes in the owner's list: signature,
// length and data (inline, padded to even, the pad byte 0) set, the record
// bytes left for the caller to fill, flags RECORD_OWNS_DATA. It is carved
// from the owner's node blocks (RECORD_IN_BLOCK), or taken from the heap
// for a large record or a null owner. It must end in the owner's list or be
// freed with FreeRecordStorage before the owner's records are released.
record_storage* NewListRecord(body_context* owner, WORD signature, DWORD length);
// Frees the node's side data, its owned data and the node (not its links);
// a node in a list's blocks gives its room back only with the blocks.
// Owned data is either the inline area or a new[] array: loaded records
// keep theirs inline, so code that swaps a node's data frees the old data
// with delete[] only when it is not RecordInlineData(node).
void FreeRecordStorage(record_storage* node);
// Frees every node of the owner's list and its node blocks; the list is
// left empty.
void FreeListRecords(body_context* owner);
// The inline area behind the node's fields.
BYTE* RecordInlineData(record_storage* node);

// Loads the values of itemName of note into context (a new zeroed context
// when null; then null when it cannot be made). Without a note handle the
// item's note and name are used. A header of length 0 or type 0 ends the
// records of its value (status 0; context->partial when more than zero
// padding follows it). A header or record that runs past its value stops
// the load with ERR_CD_TRUNCATED, and a length shorter than its own header
// with ERR_CD_BAD_LENGTH: the records before it kept, the list marked
// partial and one log line written. A conversion failure, a 65,536th record
// (ERR_ITEM_TOO_BIG) or a value of another data type stop the load there. The load status is
// context->status; on a failure the item's last status is set to it and
// its extended error to 20017 (not for 263), unless the item is bound to
// another item (another note or name) than the one loaded.
DOVRA_EXPORT body_context* StoreItemsAndRecords(TarvoRTItem* item, WORD skipOption, WORD unused,
                                                body_context* context, WORD textOption,
                                                WORD characterReferenceOption, NOTEHANDLE note,
                                                const char* itemName);
// The loader behind it; context holds the note and the name.
DOVRA_EXPORT STATUS StoreBodyRecords(TarvoRTItem* item, const body_load_options* options, body_context* context);

// Next node (the head for null; null without context); previous node.
DOVRA_EXPORT record_storage* GetNextCDRecord(body_context* context, record_storage* node);
DOVRA_EXPORT record_storage* GetPreviousCDRecord(body_context* context, record_storage* node);

// Appends a node at the end of the list with the next record number;
// ERR_ITEM_TOO_BIG (node not linked) past BODY_MAX_RECORDS records.
STATUS AppendBodyRecord(body_context* context, record_storage* node);

// A new zeroed output context for the note's item; null without memory.
body_context* NewOutputBodyContext(NOTEHANDLE note, const char* itemName);

// The same on a context of its own: a new output buffer (263), and the
// last buffer closed with writePointer as its end.
STATUS OpenOutputBuffer(LSXLsiSession* session, body_context* context);
void CloseOutputBuffer(body_context* context, const BYTE* writePointer);

// One composite item value made from a record list: its canonical records
// without the data type word.
struct body_value {
    BYTE* data;
    DWORD length;
    body_value* next;
};

// Makes the values that SaveBodyItems would append, touching no note:
// STATUS_PARTIAL_ITEM for a partial context, the context's load status, a
// conversion status, ERR_CD_TOO_LONG for a record that no value can hold,
// or 263. *values is null after a failure (and for
// an empty list). Free with FreeBodyValues.
STATUS BuildBodyValues(const body_context* context, body_value** values);
// Appends the values in order as composite items of the name; stops at the
// first failure. appended (may be null) counts the values appended.
STATUS AppendBodyValues(NOTEHANDLE note, const char* itemName, const body_value* values,
                                     DWORD* appended);
void FreeBodyValues(body_value* values);

// Writes the list back as new composite values of the context's item name
// (appends only: the caller deletes the old values). A new value starts
// before a value would pass BODY_VALUE_LIMIT bytes. BuildBodyValues, then
// AppendBodyValues: a failure of the first leaves the note untouched; an
// append failure stops there (the values before it stay in the note).
// The item may be null. valuesAppended, when given, receives the number of
// values appended (the ones before a failure stay in the note).
DOVRA_EXPORT STATUS SaveBodyItems(body_context* context, TarvoRTItem* item);
STATUS SaveBodyItemsCounted(body_context* context, TarvoRTItem* item, DWORD* valuesAppended);

// Frees the records and the body items of context; 0. The context itself
// stays (zero records, no body items).
DOVRA_EXPORT STATUS ReleaseItemsRecords(LSXLsiSession* session, body_context* context);
// Frees the body items of context from index first (0 = all) to the end,
// with their buffers; 0.
STATUS DiscardOutputBuffers(LSXLsiSession* session, body_context* context, WORD first);
// As ReleaseItemsRecords, then clears what is left of the current buffer.
DOVRA_EXPORT STATUS CleanupBodyContext(LSXLsiSession* session, body_context* context);
// CleanupBodyContext and delete; a null context is ignored.
void DeleteBodyContext(LSXLsiSession* session, body_context* context);

// Offset of an image's data within its item value as a 16-bit number: the
// canonical byte offset just past node within its value, type word
// included (body item: the value holding node). For a list loaded from the
// value, the offset is read from the stored value, records the skip option
// left out included, as the loader stores it; otherwise it is the sum of
// the canonical lengths of the nodes back to the body item's first record.
// 0 when an argument is missing or the offset does not fit 16 bits (0 is
// never an image offset: the type word comes first). Allocates nothing.
DOVRA_EXPORT WORD CalculateImageOffsetWord(TarvoRTItem* item, body_item* bodyItem, record_storage* node);
}

#endif
