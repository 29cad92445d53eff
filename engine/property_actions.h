// The per-record property actions of the chunk: the get and set cases of
// the chunk's properties (text, titles, buttons, hotspots, graphics,
// tables, frames, pass-thru, file names) and the text envelope removal.
// The link cases are in engine/link_actions.h, graphic storage in
// engine/graphic_storage.h.
#ifndef ENGINE_PROPERTY_ACTIONS_H
#define ENGINE_PROPERTY_ACTIONS_H

#include "platform/types.h"

struct chunk_process_state;
struct tarvo_allocation;

enum : WORD {
    PROPERTY_ACTION_GET_POPUP = 5,
    PROPERTY_ACTION_SET_POPUP = 6,
    PROPERTY_ACTION_GET_SECTION_TITLE = 7,
    PROPERTY_ACTION_SET_SECTION_TITLE = 8,
    PROPERTY_ACTION_GET_TEXT = 9,
    PROPERTY_ACTION_SET_TEXT = 10,
    PROPERTY_ACTION_GET_FILE_NAME = 12,
    PROPERTY_ACTION_GET_FONT_PROPERTY = 13,
    PROPERTY_ACTION_GET_PARAGRAPH_STYLE = 14,
    PROPERTY_ACTION_GET_ANCHOR_TEXT = 16,
    PROPERTY_ACTION_SET_ANCHOR_TEXT = 17,
    PROPERTY_ACTION_GET_HOTSPOT_BORDER = 18,
    PROPERTY_ACTION_SET_HOTSPOT_BORDER = 19,
    PROPERTY_ACTION_GET_ACTION_FORMULA = 20,
    PROPERTY_ACTION_SET_ACTION_FORMULA = 21,
    PROPERTY_ACTION_GET_BUTTON_TEXT = 22,
    PROPERTY_ACTION_SET_BUTTON_TEXT = 23,
    PROPERTY_ACTION_GET_STYLE_NAME = 27,
    PROPERTY_ACTION_GET_GRAPHIC_HEIGHT = 29,
    PROPERTY_ACTION_SET_GRAPHIC_HEIGHT = 30,
    PROPERTY_ACTION_GET_GRAPHIC_WIDTH = 31,
    PROPERTY_ACTION_SET_GRAPHIC_WIDTH = 32,
    PROPERTY_ACTION_GET_FIT_TO_WINDOW = 33,
    PROPERTY_ACTION_SET_FIT_TO_WINDOW = 34,
    PROPERTY_ACTION_GET_CELL_MARGINS = 35,
    PROPERTY_ACTION_GET_MARGINS = 36,
    PROPERTY_ACTION_GET_CELL_COLOR = 38,
    PROPERTY_ACTION_GET_IMAGE_IN_PIXELS = 39,
    PROPERTY_ACTION_SET_IMAGE_IN_PIXELS = 40,
    PROPERTY_ACTION_GET_ROW_LABEL = 41,
    PROPERTY_ACTION_SET_ROW_LABEL = 42,
    PROPERTY_ACTION_GET_TARGET_FRAME = 43,
    PROPERTY_ACTION_SET_TARGET_FRAME = 44,
    PROPERTY_ACTION_SET_PASSTHRU_RECORDS = 48,
    PROPERTY_ACTION_GET_GRAPHIC_FORMAT = 50,
    PROPERTY_ACTION_GET_GRAPHIC_OFFSET = 51,
    PROPERTY_ACTION_GET_GRAPHIC_RATIO = 52,
    PROPERTY_ACTION_GET_GRAPHIC_UNIT = 53,
    PROPERTY_ACTION_GET_GRAPHIC_NAME = 56,
    PROPERTY_ACTION_GET_FF65_DATA = 61,
    PROPERTY_ACTION_TEST_FF65 = 62,
    PROPERTY_ACTION_GET_FFDC_DATA = 63,
    PROPERTY_ACTION_TEST_FFDC = 64,
    PROPERTY_ACTION_GET_FILE_DATE = 65,
    PROPERTY_ACTION_GET_FILE_SIZE = 66,
    PROPERTY_ACTION_GET_GRAPHIC_STORAGE = 67,
    PROPERTY_ACTION_SET_GRAPHIC_STORAGE = 68,
    PROPERTY_ACTION_GET_FILE_SIZE_OTHER = 70,
    PROPERTY_ACTION_TEXT_ENVELOPE_WRAP = 2387,
    PROPERTY_ACTION_TEXT_ENVELOPE = 2388,
    PROPERTY_ACTION_SET_CELL_COLOR_RECORDS = 2394,
};

// Property ids the cases read from p1.
enum : WORD {
    PROPERTY_OLE_FILE_NAME = 2326,
    PROPERTY_FILE_NAME = 2337,
    PROPERTY_ORIGINAL_FILE_NAME = 2621,
    PROPERTY_FILE_CREATED = 2627,
};

// True for the actions RunPropertyCase handles.
bool IsPropertyAction(WORD action);

// The per-record case of a property action, in the worker's terms: record
// and length are what goes to the sink (a case may point them at a record
// it built in temporary, which the worker frees, or set length 0 to drop
// the record); leave asks the worker to return status at once.
void RunPropertyCase(chunk_process_state* context, WORD signature, const BYTE*& record, DWORD& length,
                     tarvo_allocation*& temporary, bool& leave, WORD& status);

// Text envelopes: the link opened at the chunk's start (start step) and
// closed after it (stop step). 0 or the builder's status.
bool HasPropertyStartStep(WORD action);
bool HasPropertyStopStep(WORD action);
WORD RunPropertyStartStep(chunk_process_state* context, const BYTE* data, WORD signature, DWORD length);
WORD RunPropertyStopStep(chunk_process_state* context, const BYTE* data, WORD signature, DWORD length);

// Shared by the property, link and storage cases.
namespace record_fields {
bool IsHotspotBegin(WORD signature);  // 0xFFA9, 0xFFAD
bool IsLinkData(WORD signature);      // 0xFFF6, 0xFF71, 0xFF78, 0xFF5A
// A zeroed tracked block for a rebuilt record of length bytes, rounded up
// to even; null with status 263 when none can be had, or 1028 when the
// record would be longer than any record can be.
BYTE* NewRecord(chunk_process_state* context, DWORD length, tarvo_allocation*& temporary, WORD& status);
// Copies length bytes and a NUL into place of size bytes, cut to fit.
void CopyText(char* place, DWORD size, const BYTE* text, DWORD length);
}  // namespace record_fields

#endif
