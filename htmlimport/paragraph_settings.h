// Paragraph settings of a block element as a paragraph property string
// (spacing above and below, line spacing, alignment, direction, left,
// first-line and right margins), for TarvoRTItem::ParseParagraphString.
#ifndef HTMLIMPORT_PARAGRAPH_SETTINGS_H
#define HTMLIMPORT_PARAGRAPH_SETTINGS_H

#include <stddef.h>

struct html_import_context;
struct html_node;

// Characters of an alignment value kept (its quotes are dropped).
constexpr size_t PARAGRAPH_ALIGN_TEXT_MAX = 31;

// Sets the buffer (capacity bytes with the NUL) to the settings of the
// node, each after one blank. Lengths are inches, the left margin counting
// one inch of page margin outside tables. A setting that does not fit the
// room left is left out whole.
void CalculateParagraphSettingFromHTML(html_import_context* context, html_node* node, char* buffer,
                                       size_t capacity);

#endif
