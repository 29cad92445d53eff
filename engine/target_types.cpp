/*
 * Translates between target type codes and their names through one table indexed by the code,
 * scanning it for text to code and indexing it for code to text.
 */
#include "engine/target_types.h"

#include <string.h>
#include <strings.h>

// Order must follow the TARGETTYPE values; the closing null ends the scan in LookupTargetType.
const char* const targettype_name_table[TARGETTYPE_COUNT + 1] = {
    "Everything",   "Table",         "Hotspot",       "Button",       "Section",
    "Row",          "Column",        "File",          "Doclink",      "Text",
    "StylizedText", "RawText",       "Record",        "OleObject",    "Anchor",
    "Graphic",      "Hyperlink",     "ActionHotspot", "Popup",        "Field",
    "Event",        "Paragraph",     "XML",           "Subform",      "ComputedText",
    "HTML",         "XHTML",         "HR",            "PassthruHTML", "Layer",
    "LayoutRegion", "URLLink",       "ImageMap",      "GraphicHotspot", "Ignored",
    "NonBlankText", "ParagraphList", "DelimitedHTML", nullptr,
};

// The longest name that begins the text wins, ignoring case: "ParagraphList 2" first matches
// Paragraph (9), then ParagraphList (13). Null or unknown text gives TARGETTYPE_EVERYTHING.
WORD LookupTargetType(const char* text) {
    if (!text) return TARGETTYPE_EVERYTHING;
    WORD found = TARGETTYPE_EVERYTHING;
    size_t foundLength = 0;
    for (WORD type = 0; targettype_name_table[type]; ++type) {
        size_t length = strlen(targettype_name_table[type]);
        if (length > foundLength && strncasecmp(text, targettype_name_table[type], length) == 0) {
            found = type;
            foundLength = length;
        }
    }
    return found;
}

const char* LookupTargetTypeName(WORD targetType, const char* fallback) {
    if (targetType > TARGETTYPE_LAST) return fallback;
    return targettype_name_table[targetType];
}
