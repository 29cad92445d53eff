// Saving an item as HTML (TarvoRTItem::ConvertToHTML, ExportToHTML and
// their worker SaveAsHTMLInternal, declared in core/item.h), exporting it
// through a filter library or as a CD file (TarvoRTItem::Export), and the
// exported sample entry.
//
// Item mode replaces the target all or nothing: the target's old values
// are copied aside before it is deleted and put back when the rendering,
// the append or the commit fails.
#ifndef MIME_HTML_EXPORT_H
#define MIME_HTML_EXPORT_H

#include "core/export.h"
#include "platform/types.h"

class TarvoRTChunk;

// The work block that holds the rendered text of item mode; the text
// starts after the room for two record headers in front of it.
constexpr DWORD HTML_WORK_BLOCK_SIZE = 65406;
constexpr DWORD HTML_TEXT_OFFSET = 16;
// The most the rendering may write there: the text, the pad byte that makes
// the text record even and the 8-byte HTMLEND after it stay in the block.
constexpr DWORD HTML_TEXT_ROOM = HTML_WORK_BLOCK_SIZE - HTML_TEXT_OFFSET - 1 - 8;
static_assert(HTML_TEXT_ROOM == 65381, "room of the rendered text");

// Extended errors of the HTML save: any failure; a file that cannot be
// opened.
constexpr WORD HTML_EXTENDED_ERROR = 20014;
constexpr WORD HTML_EXTENDED_ERROR_FILE = 546;

// The text callback of item mode: appends the piece and a new line to the
// session's current conversion chunk, when there is one. Always 0.
WORD ActOnConvertToHTML(TarvoRTChunk* chunk, char* text, WORD length);

// Twice the number.
extern "C" DOVRA_EXPORT LONG SampleForLOtusScript(WORD number);

#endif
