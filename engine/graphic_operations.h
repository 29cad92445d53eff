// The engine's side of the graphic, hotspot, link and layer operations of
// the chunk: the per-record cases of graphic export (2367), bitmap
// conversion (2807) and image hotspots (2447), and the start and stop
// steps that hand the appending actions to their builders.
#ifndef ENGINE_GRAPHIC_OPERATIONS_H
#define ENGINE_GRAPHIC_OPERATIONS_H

#include <string>
#include <vector>

#include "platform/types.h"

struct chunk_process_state;
struct tarvo_allocation;

enum : WORD {
    GRAPHIC_ACTION_STORAGE = 68,
    GRAPHIC_ACTION_IMPORT = 2352,
    GRAPHIC_ACTION_LINK = 2353,
    GRAPHIC_ACTION_EXPORT = 2367,
    GRAPHIC_ACTION_SECTION = 2404,
    GRAPHIC_ACTION_HOTSPOT = 2423,
    GRAPHIC_ACTION_RESOURCE = 2424,
    GRAPHIC_ACTION_STORAGE_LINK = 2438,
    GRAPHIC_ACTION_LAYER = 2442,
    GRAPHIC_ACTION_IMAGE_HOTSPOT = 2447,
    GRAPHIC_ACTION_BITMAPS_TO_GIF = 2807,
    GRAPHIC_ACTION_ATTACHMENT = 2812,
};

// Extended errors of these operations.
constexpr WORD GRAPHIC_EXTENDED_BAD_ARGUMENT = 20017;
constexpr WORD GRAPHIC_EXTENDED_IMPORT_FAILED = 20014;
constexpr WORD GRAPHIC_EXTENDED_BITMAP_EXPORT = 20034;

// "Att%d%s" tries 0 to 999.
constexpr int GRAPHIC_ATTACHMENT_NAME_TRIES = 1000;
constexpr size_t GRAPHIC_ATTACHMENT_NAME_MAX = 255;

// The built-in text import; the engine calls it through the entry below so
// that tests can put a double in its place.
struct graphic_import_entries {
    STATUS (*text_file)(const char* fileName, WORD lineLength, chunk_process_state* context);
};
extern graphic_import_entries graphic_import_entry_points;

// The attachment name for a source: its last path component (after the
// last '\' or '/'), at most 255 characters.
std::string AttachmentNameOf(const char* source);
// A free attachment name for the note: name itself when the note has no
// attachment of it, else the first free "Att%d%s" (0 to 999) with the
// extension of the file's own name (after the last '.' of its last path
// component). 0, or STATUS_TARGET_EXISTS (260) when all are taken.
STATUS FreeAttachmentName(NOTEHANDLE note, const std::string& name, const char* extensionSource, std::string& out);

// Attachments the last attachment step made (2812), so that a failed
// operation can remove them again. Cleared by the operation that reads it.
std::vector<std::string>& AttachmentsMadeByStep();

// True for the actions with a per-record case here.
bool IsGraphicAction(WORD action);
// The per-record case in the worker's terms: record and length are what
// goes to the sink (length 0 drops it); leave returns status at once.
void RunGraphicCase(chunk_process_state* context, WORD signature, const BYTE*& record, DWORD& length, bool& leave,
                    WORD& status);

// Start and stop steps; data is the chunk's first (the closing) record.
bool HasGraphicStartStep(WORD action);
bool HasGraphicStopStep(WORD action);
WORD RunGraphicStartStep(chunk_process_state* context, BYTE* data, WORD signature, DWORD length);
WORD RunGraphicStopStep(chunk_process_state* context, BYTE* data, WORD signature, DWORD length);

#endif
