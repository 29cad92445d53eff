// The hotspot builders: buttons, action hotspots, pop-ups, computed text,
// subform and file-upload hotspots and two embedded controls
// (GenerateHotspot), and the file-attachment hotspot that attaches a file
// and shows it (GenerateFileHotspot). Every record goes through the record
// sink of the operation's context.
#ifndef GENERATION_HOTSPOT_BUILDERS_H
#define GENERATION_HOTSPOT_BUILDERS_H

#include "core/export.h"
#include "generation/process_state.h"
#include "platform/types.h"

// Hotspot kinds, as AppendHotspot sets them.
enum : WORD {
    HOTSPOT_KIND_POPUP = 1,
    HOTSPOT_KIND_ACTION = 2,
    HOTSPOT_KIND_BUTTON = 3,
    HOTSPOT_KIND_FILE = 4,
    HOTSPOT_KIND_SUBFORM = 14,
    HOTSPOT_KIND_EMBEDDED_ACTION = 19,
    HOTSPOT_KIND_MOUSEOVER = 22,
    HOTSPOT_KIND_FILE_UPLOAD = 24,
    HOTSPOT_KIND_EMBEDDED_LINK = 34,
};

// Code types (bits).
constexpr DWORD HOTSPOT_CODE_TEXT = 0;
constexpr DWORD HOTSPOT_CODE_FORMULA = 0x10;
constexpr DWORD HOTSPOT_CODE_LOTUSSCRIPT = 0x100;
constexpr DWORD HOTSPOT_CODE_COMPUTED = 0x40000;  // with the formula bit: computed text
constexpr DWORD HOTSPOT_CODE_JAVASCRIPT = 0x200000;

// Extended errors these builders set.
constexpr WORD HOTSPOT_EXTENDED_BAD_ARGUMENT = 20017;
constexpr WORD HOTSPOT_EXTENDED_IMPORT_FAILED = 20014;

extern "C" {

// Writes the hotspot of the kind around textLength bytes of text (the
// button label or the visible text), with the code the session's hotspot
// code slot holds (codeLength is not read: the slot's own length counts)
// and the keys of the property string. 1028 with nothing written for a
// null context, a null text of non-zero length, a slot length past the
// slot, an action hotspot or button whose code is neither formula,
// LotusScript nor JavaScript (extended error 20017), or a record that
// would pass the longest record the sink takes. The embedded controls'
// action, target, control and link records end the call at a failure;
// after other failing records the rest is still written. The first
// failure, else 0.
DOVRA_EXPORT STATUS GenerateHotspot(WORD kind, DWORD codeType, const char* text, WORD textLength,
                                    const char* properties, WORD codeLength, chunk_process_state* context);

// Attaches filePath to the operation's note as attachmentName (unless
// AlreadyAttached=Yes) and writes the file hotspot showing displayName
// (null: filePath after its last '/'): the default icon and " - " with the
// name, or the graphic file of UseGraphic= through its import filter
// (nothing when it has none or the value is empty), then UseText=. 1028
// with nothing attached or written for a null context or attachment name,
// no file path where one is needed, or names too long for the hotspot's
// record; the attach's status with nothing written when it fails; a
// failing import's status (extended error 20014 unless one is set). The
// first failure, else 0. The flag is not read.
DOVRA_EXPORT STATUS GenerateFileHotspot(const char* filePath, const char* attachmentName, const char* displayName,
                                        DWORD flag, const char* properties, chunk_process_state* context);
}

#endif
