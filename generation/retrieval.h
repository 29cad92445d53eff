// Small reads over an item's records for the engine and the importers: a
// paragraph definition by id, the highest definition id, the cell that
// covers a table cell, and the whole text (or the file data) of an item.
#ifndef GENERATION_RETRIEVAL_H
#define GENERATION_RETRIEVAL_H

#include "platform/types.h"

struct chunk_process_state;

// RetrievePABDEF's pabId that takes any definition.
constexpr WORD RETRIEVE_ANY_PAB_ID = 4095;

// RetrievePABDEF's mode bits.
enum : WORD {
    RETRIEVE_BACKWARD = 1,      // walk back from the last record
    RETRIEVE_FORWARD = 2,       // then forward from the first
    RETRIEVE_FROM_CURRENT = 4,  // both walks start at the context's current record
    RETRIEVE_FIRST_HIT = 8,     // stop at the first definition taken
};

// Fetches a paragraph definition of the item's loaded records into the
// context: requested_pab_id gets pabId; retrieved_pabdef starts as the
// default definition (id 0) and is replaced by each definition of the id
// (any id for RETRIEVE_ANY_PAB_ID) whose id is not below the one it holds,
// so that with any id it ends holding the highest. At most the 92 bytes of
// the buffer are copied, and its header length then says 92. The forward
// walk is left out when RETRIEVE_FIRST_HIT is set and the backward walk
// found a definition with a non-zero id. retrieved_pab_id follows the
// buffer's id. 0; STATUS_BAD_ARGUMENT without a context.
WORD RetrievePABDEF(WORD pabId, WORD mode, chunk_process_state* context);

// Raises the context's highest_pab_id to the highest paragraph definition
// id of the item's loaded records.
void SetLastPABID(chunk_process_state* context);

// Finds the cell whose span covers the cell that is record recordNumber
// (counted from 1 over the stored values of the context's item name, in
// the context's note). Sets record_number (records seen), last_record_number
// (recordNumber), p3 and p4 (the wanted cell's row and column, from 1) and,
// when a spanning cell covers it, p1 and p2 (that cell's row and column,
// from 1); p1 to p4 stay 0 otherwise. 0 when the walk ends (found or not,
// a missing item included); STATUS_INTERRUPTED with extended error 20029
// for a value that is not composite; a record status (ERR_CD_TRUNCATED,
// ERR_CD_BAD_LENGTH, a conversion status) or a platform status.
WORD RetrieveTargetCell(WORD recordNumber, chunk_process_state* context);
// One record of that walk: 0 to go on, STATUS_INTERRUPTED to stop, or why
// the record cannot be read.
STATUS RetrieveTargetCell_OneCDRecord(char* record, WORD signature, DWORD length, void* context);

// RetrieveAllText's modes.
enum : DWORD {
    RETRIEVE_TEXT = 0,       // the characters of TEXT records
    RETRIEVE_FILE_DATA = 1,  // the data of a file kept in rich text
};

// Collects the text of every value of itemName (RETRIEVE_TEXT: the TEXT
// records' characters, with one blank for each paragraph record when
// paragraphBlanks is set) or the data of the file it keeps
// (RETRIEVE_FILE_DATA: the file header's size, filled from the file
// segments in order). On success *buffer is a new NUL-terminated block of
// *length + 1 bytes that the caller frees with delete[]. On any failure
// *buffer is null, *length 0 and nothing is left allocated:
// STATUS_OUT_OF_MEMORY for a missing out argument or no memory;
// STATUS_INTERRUPTED for a value that is not composite; ERR_CD_BAD_LENGTH
// for a record of length 0 or shorter than its fixed part, a segment whose
// data runs past its record or past the header's size, or a header size
// larger than the item's values; ERR_CD_TRUNCATED for a record that runs
// past its value; a conversion or platform status.
STATUS RetrieveAllText(NOTEHANDLE note, const char* itemName, char** buffer, DWORD* length, DWORD paragraphBlanks,
                       DWORD mode);

#endif
