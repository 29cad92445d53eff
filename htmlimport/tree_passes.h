// The import's own passes over its parse tree, run after libtidy's repair
// and clean-up (the parse set-up's slots, in its order). Each walks the
// tree from the root in document order without recursing on the machine
// stack, and goes on with the node that replaces one it removed.
#ifndef HTMLIMPORT_TREE_PASSES_H
#define HTMLIMPORT_TREE_PASSES_H

#include "htmlimport/html_tree.h"
#include "htmlimport/parse_setup.h"
#include "platform/types.h"

struct html_import_context;

// A div without attributes whose first child is a p gives way to its
// children (memory text).
STATUS NestedDivP(html_import_context* context, html_node* root, html_source_kind kind);
// Row groups (thead, tbody, tfoot) give way to their rows.
STATUS CleanTGROUP(html_import_context* context, html_node* root, html_source_kind kind);
// A cell's or list item's last br (or a font holding only a last br), and
// the blank between a br and a paragraph-starting element.
STATUS StripTrailingBR(html_import_context* context, html_node* root, html_source_kind kind);
// A cell's rowspan cut to the rows that follow it, or removed when it spans
// one row (every source). Numbers saturate rather than overflow.
STATUS CleanRowSpan(html_import_context* context, html_node* root, html_source_kind kind);
// CleanTGROUP, StripTrailingBR and CleanRowSpan in one walk, with the tree
// they leave in turn.
STATUS CleanTablesAndBreaks(html_import_context* context, html_node* root, html_source_kind kind);
// Looks only at the root and its siblings, so it removes nothing; the walk
// copes with form and input elements.
STATUS CleanFormAndInput(html_import_context* context, html_node* root, html_source_kind kind);
// A single blank after a span or font whose first child is a text moves
// into that text (with libtidy's presentational clean-up).
STATUS SpaceAfterSpan(html_import_context* context, html_node* root, html_source_kind kind);

// Discards the node's children one by one, always the first; null is
// ignored. Nothing in the import calls it.
void DiscardChildren(html_node* node);

// The decimal number at the start of text (blanks and a sign allowed),
// saturated to the int range; 0 when there is none.
int SaturatingDecimal(const char* text);

#endif
