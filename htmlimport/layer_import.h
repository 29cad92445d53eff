// Layers of the HTML import: an element that CSS positions becomes a layer
// of rich text carrying its position, size, background colour, class and id.
#ifndef HTMLIMPORT_LAYER_IMPORT_H
#define HTMLIMPORT_LAYER_IMPORT_H

#include <stddef.h>

#include "generation/process_state.h"
#include "platform/types.h"

struct css_rule;
struct html_import_context;
struct html_node;

// Room of a layer's property text, its terminating zero included.
constexpr size_t LAYER_PROPERTY_TEXT_SIZE = 2048;

// 1 when the element is positioned: a z-index other than 999, or any of
// position, left, top, bottom, right (its own style and the rules that match
// it); else 0.
int HasLayerElements(html_import_context* context, html_node* node);

// For each name of the null-ended list whose style value the element has,
// appends name='value' and a blank to text (size bytes with its zero); the
// value's quote is the apostrophe, else the double quote, else the vertical
// bar, whichever the value lacks. A pair that does not fit whole is left
// out. The text is appended to, not cleared.
void CreatePropertiesStringFromArgs(html_node* node, const char* const* names, css_rule* first, css_rule* second,
                                    char* text, size_t size);

// Imports the element as a layer: its properties, the paragraph its
// settings give (a failed parse is kept in the context's status), then the
// layer's records. 263 when no property text can be had (nothing written),
// else GenerateLayer's status. The level is not read.
STATUS ImportHTMLLayer(chunk_process_state* state, html_import_context* context, html_node* node, LONG level);

#endif
