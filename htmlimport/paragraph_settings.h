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
// room left is left out whole. A block alike to one of the last worked out
// (the same name and attributes but id and title, level by level up to a
// common ancestor, under the same rules, direction and table depth, no tree
// changed since) takes that one's settings.
void CalculateParagraphSettingFromHTML(html_import_context* context, html_node* node, char* buffer,
                                       size_t capacity);

// Settings worked out from the styles on this thread so far, not taken
// from an alike block.
unsigned long ParagraphSettingsWorkedOut();

#endif
