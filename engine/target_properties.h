// Target properties: reading one HTML attribute of an ID/NAME record
// (2421), describing a target's properties as a property string (2436),
// writing one HTML attribute (2422), and the entry points of applying a
// whole property string (2437, engine/property_application.h).
//
// Answers go to the session's return text, its length in the word before
// it. Every reader of an ID/NAME record checks that its six strings lie
// inside the record; a record whose strings do not fit is passed over.
#ifndef ENGINE_TARGET_PROPERTIES_H
#define ENGINE_TARGET_PROPERTIES_H

#include "platform/types.h"

struct chunk_process_state;
struct tarvo_allocation;

enum : WORD {
    ACTION_GET_HTML_VALUE = 2421,
    ACTION_SET_HTML_VALUE = 2422,
    ACTION_GET_TARGET_PROPERTIES = 2436,
    ACTION_APPLY_TARGET_PROPERTIES = 2437,
};

// Attribute codes of 2421 and 2422; any other code selects OTHER.
enum : WORD {
    HTML_ATTRIBUTE_NAME = 1,
    HTML_ATTRIBUTE_ID = 2,
    HTML_ATTRIBUTE_CLASS = 3,
    HTML_ATTRIBUTE_STYLE = 4,
    HTML_ATTRIBUTE_TITLE = 5,
    HTML_ATTRIBUTE_OTHER = 6,
};

// Scope codes: which ID/NAME records count.
enum : WORD {
    HTML_SCOPE_NONE = 0,   // table (0xFF7A) and cell (0xFF7B) records
    HTML_SCOPE_TABLE = 1,  // 0xFF7A only
    HTML_SCOPE_CELL = 2,   // 0xFF7B only
};

// The six strings of an ID/NAME record: where each starts and how long it
// is, in field order (id, class, style, title, other, name).
struct idname_strings {
    DWORD offset[6];
    WORD length[6];
    DWORD end;  // just after the last string
};

// Reads the string lengths of an ID/NAME record of length bytes. False when
// the record is shorter than its fixed part or its strings run past it.
bool ReadIdNameStrings(const BYTE* record, DWORD length, idname_strings* strings);

// The record in a tracked block of its own (temporary, which the worker
// frees), for a change the sink then takes: the loaded list stays as it was
// should the action fail later. Null, with leave and status set, without
// memory.
BYTE* EditableRecord(chunk_process_state* context, const BYTE*& record, DWORD length,
                     tarvo_allocation*& temporary, bool& leave, WORD& status);

// The ID/NAME field (0 id .. 5 name) an attribute code selects.
int IdNameFieldOfAttribute(WORD attribute);

// Whether the per-record worker, the start handler and the stop handler
// have work for the action.
bool IsTargetPropertyAction(WORD action);
bool HasTargetPropertyStartStep(WORD action);
bool HasTargetPropertyStopStep(WORD action);

// The per-record case, in the worker's terms: record and length are what
// goes to the sink (a rebuilt record lives in temporary, which the worker
// frees after the copy); leave asks the worker to return status at once
// without copying.
void RunTargetPropertyCase(chunk_process_state* context, WORD signature, const BYTE*& record, DWORD& length,
                           tarvo_allocation*& temporary, bool& leave, WORD& status);

// The steps at a chunk's first record and at its close. 0, or the status
// that ends the action.
WORD RunTargetPropertyStartStep(chunk_process_state* context, const BYTE* data, WORD signature, DWORD length);
WORD RunTargetPropertyStopStep(chunk_process_state* context, const BYTE* data, WORD signature, DWORD length);

#endif
