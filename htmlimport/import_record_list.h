// The HTML import's own record list: while an import runs, the record sink
// hands every record to it instead of the item's output, and the import's
// emitters add records to it directly, at the end or after a cursor. When
// the walk is done the list is numbered and written out through the sink.
//
// A node made for a context's list is carved, when small, from blocks the
// list holds (RECORD_IN_BLOCK), which go when the list is freed; any other
// node is a block of its own from MemAlloc. Every node owns its data
// (RECORD_OWNS_DATA): a copy of the record, an odd length padded with one
// zero byte while the node keeps the unrounded length, made right after
// the node (ImportRecordInlineData); data that replaces it is a block of
// its own. Free a node with FreeImportRecord, never with
// FreeRecordStorage.
#ifndef HTMLIMPORT_IMPORT_RECORD_LIST_H
#define HTMLIMPORT_IMPORT_RECORD_LIST_H

#include "core/body_context.h"
#include "platform/types.h"

struct chunk_process_state;
struct html_import_context;
struct html_node;

// Where a list node's first data lies, in the node's own block.
inline BYTE* ImportRecordInlineData(record_storage* node) { return reinterpret_cast<BYTE*>(node + 1); }

// Signature of a right-to-left text record.
constexpr WORD SIG_CD_TEXT_RTL = 0xFFE4;
// Longest record the list collects: what the record sink takes at the
// write-out.
constexpr DWORD IMPORT_MAX_RECORD_LENGTH = 64382;

// Collects a copy of the record: after insert_after when it is set (which
// then moves to the new node), else at the end of the list; the new node
// becomes newest_record. 0; 263 when memory runs out ("Out of memory at %d
// in html" logged, nothing linked, the context's out_of_memory set); 1028
// for a null context, a null record or a length under 2 or over
// IMPORT_MAX_RECORD_LENGTH (nothing linked); ERR_ITEM_TOO_BIG, nothing
// made, once the list holds more records than an item can (the context's
// records_refused: see kept_records).
STATUS CopyCDUpdatedToRec(const void* record, WORD signature, DWORD length, html_import_context* context);

// A record a pass takes out of the import's list before the write-out: it
// no longer counts towards what the item can hold.
void UncountImportRecord(html_import_context* context, const record_storage* record);

// Collects text as TEXT records (0xFFE4 when the context's right_to_left is
// set) in the FONTID of header (an 8-byte text header, or null for face 1,
// plain, colour 0, 12 point): one record, or several cut between
// characters when the text is longer than one record holds. Each record
// adds its text length plus 20 to paragraph_text_size. 0; 263 as
// CopyCDUpdatedToRec (no record of the text linked); ERR_ITEM_TOO_BIG as
// CopyCDUpdatedToRec (the records after the one that passed the limit
// not linked); 1028 for a null context or a null text of non-zero length.
STATUS GenerateCDTextToRec(const char* text, DWORD length, const void* header, html_import_context* context);

// Collect the 6-byte BEGIN (END) record of the construct signature with the
// version; CopyCDUpdatedToRec's result.
STATUS GenerateCDBeginToRec(WORD signature, WORD version, html_import_context* context);
STATUS GenerateCDEndToRec(WORD signature, WORD version, html_import_context* context);

// Text records as GenerateCDTextToRec makes them (count 1), linked to each
// other but into no list: the first of them, or null when memory runs out
// (logged; nothing left allocated) or the text is null with a non-zero
// length. Free with FreeImportRecords.
record_storage* GenerateCDTextToNewRecord(const char* text, DWORD length, const void* header, DWORD rightToLeft);

// Collects a copy of the record as CopyCDUpdatedToRec makes it into a list
// that the caller holds through its last node: linked directly after
// *last (or alone when *last is null) and made the new *last. Moves no
// cursor. 0, 263 (logged, nothing linked), 1028 as CopyCDUpdatedToRec or for
// a null holder.
STATUS CopyCDUpdatedToRec2(const void* record, WORD signature, DWORD length, record_storage** last);

// For every text node from node on (its following siblings and all
// descendants, in document order) whose end offset is not 0: text records
// of the node's text (from the lexer's text buffer) in the context's
// right_to_left direction, kept in the node's text_record word; nothing is
// linked into the import's list. Reaches nodes through html_node_accessors
// (nothing is done while that is incomplete). 0; 263 when memory runs out;
// 1028 for a null context, or a text node whose offsets do not lie within
// the lexer's text (or without a lexer). On a failure the nodes done so far
// keep their records.
STATUS RecurseOnHTMLCreatingInitialRecords(chunk_process_state* state, html_import_context* context,
                                           html_node* node, WORD depth);

// Numbers the list from first_record: each node's count is its
// predecessor's plus 1, the first 1. ERR_ITEM_TOO_BIG, and no count
// changed, when it holds more than BODY_MAX_RECORDS records or refused
// records for that; 1028 without a context.
STATUS NumberImportRecords(html_import_context* context);

// The write-out. Clears the state's import-context word, numbers the list
// (ERR_ITEM_TOO_BIG writes nothing), sets the state's restart-body flag
// from body_start for the first record only, then passes each record from
// the first, its length rounded up to even, to CopyCDUpdated. Stops at the
// first failure and returns its status; 0 when every record was written.
// Every node is freed either way and the context's list fields cleared.
STATUS WriteOutImportRecords(chunk_process_state* state, html_import_context* context);

// Frees the import's whole list and clears its list fields.
void FreeImportRecordList(html_import_context* context);
// Frees a node made here and its data (not its neighbours).
void FreeImportRecord(record_storage* node);
// Gives the node new data, a block of its own from MemAlloc, freeing the
// data it held unless that lay in the node's own block.
void ReplaceImportRecordData(record_storage* node, BYTE* data);
// Frees node and every node after it along the next links.
void FreeImportRecords(record_storage* node);

#endif
