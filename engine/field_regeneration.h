// Form fields at the chunk: action 2411 writes the field that the chunk's
// field buffers hold (SetupFieldData filled them) before or after the chunk.
#ifndef ENGINE_FIELD_REGENERATION_H
#define ENGINE_FIELD_REGENERATION_H

#include "platform/types.h"

struct chunk_process_state;

constexpr WORD ACTION_ADD_FIELD = 2411;
constexpr WORD ACTION_REGENERATE_FIELD = 2416;

bool HasFieldStep(WORD action);
// At the chunk's start (insert side 0: the first-record rule, then the
// field) or its stop (any other side: the field); GenerateField "Add" with
// text1 as the new name and text2 as the font string.
WORD RunFieldStep(chunk_process_state* context, bool atStart);

// Action 2416 on one record inside the chunk. A field (a BEGIN and END
// bracket around a FIELD record) whose name is text1 over p1 characters (p1
// 0: every field) is gathered into the chunk's field buffers instead of
// being copied, its JavaScript events into the chunk's event slots (the
// first six), and written anew by GenerateField "Modify" (text1, text2) at
// its END. Other records and other fields stay as they are. length
// becomes 0 for a record the step took; status is GenerateField's.
bool IsFieldRegeneration(WORD action);
void RunFieldRegenerationCase(chunk_process_state* context, WORD signature, const BYTE* record, DWORD& length,
                              bool& leave, WORD& status);

#endif
