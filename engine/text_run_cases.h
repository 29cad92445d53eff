// The per-record cases of the text and font actions: font changes and
// highlights (2363, 2372, 2373), the font query (2368), replacement in text
// runs and in the values of hotspots, link records, title bars, hide-when
// formulas, buttons and table labels (2392, 2399), finding text (2398),
// merging and splitting table cells (2405, 2406).
#ifndef ENGINE_TEXT_RUN_CASES_H
#define ENGINE_TEXT_RUN_CASES_H

#include "platform/types.h"

struct chunk_process_state;
struct tarvo_allocation;

// Scope flags of a replacement (p3).
enum : WORD {
    REPLACE_SCOPE_TEXT = 0x01,
    REPLACE_SCOPE_NONTEXT = 0x02,
    REPLACE_SCOPE_FORMULA = 0x04,
    REPLACE_SCOPE_HIDEWHEN = 0x08,
    REPLACE_SCOPE_URL = 0x10,
    REPLACE_SCOPE_EVERYTHING = 0x1F,
};

// Runs the case of the context's action on one record of the chunk, in the
// worker's terms: record and length are what goes to the sink (a case may
// point them at a record it built, or set length 0 to drop the record);
// temporary is a tracked block the worker frees afterwards; leave asks the
// worker to return status at once without copying. Actions other than the
// ones above leave everything as it is.
void RunTextAndFontCase(chunk_process_state* context, WORD signature, const BYTE*& record, DWORD& length,
                        tarvo_allocation*& temporary, bool& leave, WORD& status);

// True for the actions RunTextAndFontCase handles.
bool IsTextAndFontAction(WORD action);

#endif
