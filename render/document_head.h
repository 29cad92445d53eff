// The end of the document head and the body tag: the style sheet made from
// the paragraph definitions and table cells of the range, "</head>" and the
// opening body tag. GenerateXML wrote the head up to its end.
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

// The three above, once per rendering and never for a fragment or plain
// text. Sets head_written.
STATUS WriteDocumentHead(html_generation_context* context);

#endif
