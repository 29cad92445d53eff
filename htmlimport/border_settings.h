// Border settings of an element as property text (" Key='Value'" pairs):
// the frame of a table, an image or a block, and the borders of a table's
// cells. Every append is bounded by the room left in the caller's buffer: a
// setting that does not fit whole has its value cut so that its closing
// quote still fits, or is left out when not even that fits; a value's own
// single quotes are dropped, as they would end the quoted value.
#ifndef HTMLIMPORT_BORDER_SETTINGS_H
#define HTMLIMPORT_BORDER_SETTINGS_H

#include <stddef.h>

#include "platform/types.h"

struct html_import_context;
struct html_node;

// Longest border attribute text kept.
constexpr size_t BORDER_ATTRIBUTE_TEXT_MAX = 15;

// Clears the buffer (capacity bytes with the NUL) and fills it with the
// frame settings of the node: outer margins of an img, border thickness
// per side (leaving out those that begin with "0" when skipZero is set),
// drop shadow, colour, style, left padding.
void CalculateBorderSettingFromHTML(html_import_context* context, html_node* node, char* buffer, size_t capacity,
                                    int skipZero);

// Appends the cell border colour and style found on the node or below it
// (the first cells or rows in document order that carry them) to the
// buffer; 1 when the buffer then holds both, else 0.
int CalculateCellBorderSettingFromHTML(html_import_context* context, html_node* node, char* buffer,
                                       size_t capacity);

#endif
