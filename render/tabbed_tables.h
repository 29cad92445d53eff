// Tabbed and accordion tables as HTML: the tab navigation list and the
// script-switched row divisions (TabbedTablesInCSS=), the tab header row
// above each row (OstrelTabs=) and the accordion panels (SupportRico=). The
// table writer calls these at the table begin, the row start, the Column-0
// cell tag and the table end; switchTab and the accordion library come
// from the document head.
#ifndef RENDER_TABBED_TABLES_H
#define RENDER_TABBED_TABLES_H

#include <string>

#include "platform/types.h"

struct html_generation_context;
struct record_storage;

// Longest label text taken from a tab label record.
constexpr WORD TAB_LABEL_TEXT_MAX = 127;

// The text of a tab label record (0xFFE3 with flag 0x0002): up to its NUL,
// the record's end or TAB_LABEL_TEXT_MAX bytes (whole characters). False
// for any other record, or one too short to hold its flags.
bool ReadTabLabel(const record_storage* node, const char** text, WORD* length);

// The label of the row that cell starts: the first label among the
// records of that cell, at depth 0, before the next cell or table end.
const record_storage* CellTabLabel(const record_storage* cell);

// The tab list of the table that begins at tableBegin and takes number
// tableNumber: a named anchor, then one list item per label at depth 0
// (none: no list). Written right before the table tag.
STATUS WriteTabList(html_generation_context* context, const record_storage* tableBegin, WORD tableNumber);

// After the start tag of a Column-0 cell of a tabbed table: the division
// of row (from 0) that switchTab shows and hides; its "</div>" is stacked
// with the table level as id.
STATUS WriteTabbedRowDivision(html_generation_context* context, WORD tableNumber, DWORD row, WORD tableLevel);

// Before the "<tr" of each row of a tabbed table with OstrelTabs=: the tab
// header row, its tab coloured as the row's first cell (its colour record,
// else its palette background, else tableColour when not empty) and
// labelled with its label. enclosingColour: the background of the cell
// that holds the table (empty: none).
STATUS WriteTabHeaderRow(html_generation_context* context, const record_storage* firstCell, WORD tableLevel,
                         const char* enclosingColour, const std::string& tableColour);

// The accordion in place of the table tag: its division, stacked.
STATUS WriteAccordionBegin(html_generation_context* context, WORD tableNumber);
// At each row start (after the previous row's "</tr>"): the previous
// panel closes (panelOpen: a row was written before), then the panel of
// row (from 0) with its caption (when the row's first cell has a label)
// and its borderless table, all stacked.
STATUS WriteAccordionRowStart(html_generation_context* context, const record_storage* firstCell, WORD tableNumber,
                              DWORD row, DWORD panelOpen);
// At the table end, after the panel's "</table>" is closed: the panel's
// divisions (anyRow: a row panel was opened) and the accordion's own
// close, then the script that drives it.
STATUS WriteAccordionEnd(html_generation_context* context, WORD tableNumber, DWORD anyRow);

#endif
