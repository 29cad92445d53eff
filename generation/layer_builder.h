// The layer builder: a positioned box of rich text (BEGIN/END carrying
// 0x6C around the layer record, its positioning and box size, an optional
// background, a paragraph of its own with an optional hide formula, and its
// first text), and the writers of a layer's positioning and box size as
// property text.
#ifndef GENERATION_LAYER_BUILDER_H
#define GENERATION_LAYER_BUILDER_H

#include <stddef.h>

#include "core/export.h"
#include "generation/process_state.h"
#include "platform/types.h"

// Indexes of the Layer property list; LAYER_PROPERTY_ALL asks for all.
enum : WORD {
    LAYER_PROPERTY_TOP = 0,
    LAYER_PROPERTY_LEFT = 1,
    LAYER_PROPERTY_HTML_FIRST = 2,  // LayerHTMLId .. LayerHTMLName
    LAYER_PROPERTY_SCHEME = 8,
    LAYER_PROPERTY_ZINDEX = 9,
    LAYER_PROPERTY_BROWSER_LEFT = 10,
    LAYER_PROPERTY_BROWSER_RIGHT = 11,
    LAYER_PROPERTY_BACKGROUND_IMAGE = 12,
    LAYER_PROPERTY_BACKGROUND_REPEAT = 13,
    LAYER_PROPERTY_BACKGROUND_COLOR = 14,
    LAYER_PROPERTY_WIDTH = 15,
    LAYER_PROPERTY_HEIGHT = 16,
    LAYER_PROPERTY_ALL = 17,
};

extern "C" {

// Writes the layer. position: "top;left;width;height" (null or empty: the
// defaults); the property string's keys override it. The first failing
// record's status, else 0; every record is written, but the text and END
// only when the paragraph reference succeeded. 1028 for a null context,
// 263 when no work block can be had, both with nothing written.
DOVRA_EXPORT STATUS GenerateLayer(WORD zIndex, chunk_process_state* context, const char* properties,
                                  const char* position);

// Append "Key=value " text for a positioning (0x6B) or box size (0x6A)
// record of length bytes to text (textSize bytes with its NUL): the property
// the code names, or all (LAYER_PROPERTY_ALL), each only while its done flag
// is clear, setting it. A field outside the record counts as absent; a pair
// that does not fit is left out. 0; 1028 for a null argument.
DOVRA_EXPORT STATUS CalculateLayerAttributesPOSITIONINGString(const BYTE* record, DWORD length, char* text,
                                                              size_t textSize, WORD code, DWORD* done);
DOVRA_EXPORT STATUS CalculateLayerAttributesBOXSIZEString(const BYTE* record, DWORD length, char* text,
                                                          size_t textSize, WORD code, DWORD* done);
// Writes nothing: 0.
DOVRA_EXPORT STATUS CalculateLayerAttributesBACKGROUNDPROPERTIESString(const BYTE* record, DWORD length, char* text,
                                                                       size_t textSize, WORD code, DWORD* done);
}

#endif
