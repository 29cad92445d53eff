// The paragraph actions of the chunk: changing matching definitions (2364),
// widening definitions (69), setting, reading and dropping the hide-when
// formula (25, 24), reading a paragraph id (26) and cell borders from a
// short code (2393); and the deleted-definition store they share with
// Remove.
#ifndef ENGINE_PARAGRAPH_ACTIONS_H
#define ENGINE_PARAGRAPH_ACTIONS_H

#include "core/cd_records.h"
#include "platform/types.h"

struct chunk_process_state;
struct tarvo_allocation;

enum : WORD {
    ACTION_GET_HIDE_FORMULA = 24,
    ACTION_SET_HIDE_FORMULA = 25,
    ACTION_GET_PAB_ID = 26,
    ACTION_EXPAND_PABDEFS = 69,
    ACTION_CHANGE_PARAGRAPH = 2364,
    ACTION_CELL_BORDERS = 2393,
    ACTION_APPEND_PARAGRAPH = 2417,
};

// The store messages: Remove's, and that of the paragraph changes.
extern const char kDeletedStoreFullMessage[];
extern const char kObsoletedStoreFullMessage[];

// HIDE_IF: the paragraph is hidden when its formula is true.
constexpr WORD PAB_HIDE_IF = 0x0800;
// The hide-when formula record and the reference to another paragraph's.
constexpr WORD SIG_CD_PABHIDE = 0xFFBB;
constexpr WORD SIG_CD_PABFORMULAREF = 0x00BC;
constexpr DWORD PABHIDE_HEADER = 14;

// What became of a definition offered to the deleted-definition store.
enum class StoreOutcome {
    Saved,
    Full,      // 1,000 entries: the message went out, nothing saved
    NoMemory,  // no block for the copy: the action fails with 263
};

// Saves a copy of a definition record (at most 92 bytes of it, in a zeroed
// 92-byte block) in the session's deleted-definition store. With 1,000
// entries the message goes to the message handler and nothing is saved.
StoreOutcome SaveDefinitionInStore(chunk_process_state* context, const BYTE* record, DWORD length,
                                   const char* message);

// The store's count.
WORD StoredDefinitionCount(const chunk_process_state* context);

// A paragraph id made from a sum: the sum when it fits 16 bits, else 0
// (the action then fails with 1027 rather than reuse an id in use).
WORD NewParagraphId(DWORD sum);

// The column definition that the sink saved for the current cell, when
// the current level has a cell waiting for its definition and the column
// has a slot; null otherwise.
const _CDPABDEFEXT* CurrentColumnDefinition(const chunk_process_state* context);

// Builds a PABHIDE for id with the compiled formula of the session's
// return text in a zeroed tracked block; null without memory (263) or when
// the record would pass the longest record (1028): *status says which.
tarvo_allocation* BuildPabHide(chunk_process_state* context, WORD id, WORD* status);

// True for the actions below.
bool IsParagraphAction(WORD action);

// The per-record case of a paragraph action, in the worker's terms: record
// and length are what goes to the sink (length 0 drops it); leave asks the
// worker to return status at once without copying.
void RunParagraphCase(chunk_process_state* context, WORD signature, const BYTE*& record, DWORD& length, bool& leave,
                      WORD& status);

#endif
