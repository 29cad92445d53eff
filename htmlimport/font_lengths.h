// HTML font sizes and lengths, and the font element of the tree walk: sizes
// 1 to 7 and relative sizes into points, CSS and HTML lengths into inches
// (32-bit floats), a length summed over a node's ancestors, and the stack of
// fonts that font elements push and pop.
#ifndef HTMLIMPORT_FONT_LENGTHS_H
#define HTMLIMPORT_FONT_LENGTHS_H

#include "platform/types.h"

class TarvoRTItem;
struct html_import_context;
struct html_node;

// Points of an HTML size. A sign other than '+' or '-' makes size absolute
// (1 to 7 from html_font_sizes, anything else the fallback entry 0); with
// '+' or '-' the size moves the HTML size of the current point size up or
// down, held within 1 to 7.
BYTE PointSizeFromHTMLSize(const html_import_context* context, WORD size, char sign, BYTE currentPointSize);

// Inches of a CSS or HTML length: in, cm, mm, pt, px, em, ex (each accepted
// only inside the text's first word), or a bare number of pixels. Any other
// text, a null text, and a bare 0 (unless allow_zero_size) give the default.
float CalculatedMarginFloat(const html_import_context* context, const char* text, float defaultValue);

// The property (a length; a percentage counts its number times 0.075) over
// the node and its ancestors, by count: 0 the value of the node or of its
// nearest ancestor that has one, 1 the sum over the ancestors without the
// node's own value, 2 and more the sum over the node and its ancestors. A
// td or th without a value ends count 0, and every count when stopAtCells
// is set, with 0 for what lies above.
float CumulativeMarginFloat(html_import_context* context, html_node* node, const char* property, WORD count,
                            int stopAtCells);

// Pixels of inches (times 1440, over pixel_multiplier, as a 32-bit float,
// truncated), held within the range of an int.
int PixelsFromInches(const html_import_context* context, float inches);

// The face of a font element's face value (in platform text): the built-in
// names, else the faces font elements defined already, else a new face of
// the item (cached while the cache has room). False for a value without a
// name, and for a new name without an item.
bool FontElementFace(html_import_context* context, TarvoRTItem* item, const char* value, BYTE* face);

// Points of a font element's size value: "+n" and "-n" move the current
// size, any other value is an HTML size.
BYTE FontElementSize(const html_import_context* context, const char* value, BYTE currentPointSize);

// The font element of the walk. Before its children: the face, size and
// color attributes change the item's current font (and the colour name),
// which is then pushed on the font stack (at most depth 9: further fonts
// overwrite the top). After them: the stack is popped into the item's
// current font and the colour name comes from the nearest font ancestor
// that has one. A null item changes only the stack and the colour name.
void PreProcessFontElement(html_import_context* context, TarvoRTItem* item, html_node* node);
void PostProcessFontElement(html_import_context* context, TarvoRTItem* item, html_node* node);

#endif
