// The end of the document head and the body tag: the style sheet made from
// the paragraph definitions and table cells of the range, the document's
// base font, "</head>", the opening body tag, and the font style mappings
// the item keeps. GenerateXML wrote the head up to its end.
#ifndef RENDER_DOCUMENT_HEAD_H
#define RENDER_DOCUMENT_HEAD_H

#include <string>

#include "platform/types.h"

struct html_generation_context;
struct record_storage;

// Declarations that a paragraph definition's class carries (its style
// string), and those of its list items (empty for ordinary paragraphs).
// A definition too short for a field leaves that field's declaration out.
void DefinitionStyle(const html_generation_context* context, const record_storage* definition,
                     std::string* style, std::string* itemStyle);

// 1 numbered list, 2 bulleted list, 0 neither (also for a short record).
int DefinitionListKind(const record_storage* definition);

// The CSS list-style-type of a list definition ("disc", "circle", "square",
// "decimal", "lower-alpha", "upper-alpha", "lower-roman", "upper-roman"),
// null for a paragraph that is no list. *graphicKind (may be null) names
// the bullet graphic option that serves it: "disc", "circle", "square" or
// "check"; null for numbers.
const char* DefinitionListStyleType(const record_storage* definition, const char** graphicKind);

// The document's base font: the most used face, colour and point size of
// the text of current_record..last_record (counted by characters; the
// colour of text that a colour record follows does not count), with the
// attributes of defaultFont; defaultFont when the range has no text.
DWORD CountBaseFont(const html_generation_context* context, DWORD defaultFont);

// Class code of a table cell's borders, one hex digit per side (top,
// right, bottom, left); empty for the default of 1 on every side or a cell
// record too short to hold its borders.
std::string CellBorderCode(const record_storage* cell);

// The style element over current_record..last_record (nothing when it would
// be empty; the declarations only, without the element, with
// MoveStylesInline=). List definitions are registered on the way.
STATUS WriteStyleSheet(html_generation_context* context);

// "</head>" (unless HeadTag= gave a complete head) and its line end.
STATUS WriteHeadEnd(html_generation_context* context);

// The opening body tag.
STATUS WriteBodyTag(html_generation_context* context);

// The declarations that CalculateXMLFontString gives the font (colour: the
// value of a colour record, or null) against the base font, without writing
// anything, stacking anything or changing current_font. 0 or the output's
// failure.
STATUS FontDeclarations(html_generation_context* context, DWORD font, const BYTE* colour, bool rightToLeft,
                        std::string* declarations);

// The base font (see CountBaseFont) as a body rule in a style element of
// its own, or, with StandardFontTags= in a fragment, as a font tag closed
// by closing_text; base_font becomes it where it is written (elsewhere it
// stays the item's default font, so that every run states its own font).
STATUS WriteBaseFont(html_generation_context* context);

// Gives every font of the range's text that the item keeps no style
// mapping for yet one, made from its declarations. 257 when they cannot be
// made.
STATUS MakeFontStyleMappings(html_generation_context* context);

// All of the above, once per rendering and never for plain text. A
// fragment gets only its lists registered, its base font and the font
// mappings. Sets head_written.
STATUS WriteDocumentHead(html_generation_context* context);

#endif
