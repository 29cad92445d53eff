// Tabbed tables in HTML: a tab row holds the tab's picture and label in a
// small table of its own, and the content row follows it. The marker of a
// tab is an image whose src is "cid:_a_tabletab" or whose alt is "TableTab".
#ifndef HTMLIMPORT_TAB_TABLES_H
#define HTMLIMPORT_TAB_TABLES_H

#include "platform/types.h"

struct html_import_context;
struct html_node;

// Room of a tab label buffer, the terminating zero included.
constexpr WORD HTML_TAB_LABEL_SIZE = 128;

// 1 when the node (a tr, or a table's first child standing for its first
// row) is a tab row: a spacer row first is stepped over; the first table
// below the row must be the first child of a td (directly or through a div
// that is the td's first child), the marker must lie below that cell and a
// text below its row. The label, when label is given, is copied into it in
// the platform character set (HTML_TAB_LABEL_SIZE bytes). Else 0.
int IsTabRow(html_import_context* context, html_node* node, char* label);

// 1 when the table holds a tab marker whose nearest enclosing table is this
// one (or none) and a text follows the marker within the table; the label
// as for IsTabRow. Else 0.
int IsTableRepresentingTab(html_import_context* context, html_node* table, char* label);

#endif
