/*
 * Recognises tables drawn as tabs by their marker image and picks out the text that labels the
 * tab. IsTabRow judges a row by its nesting, marker and text, while IsTableRepresentingTab judges
 * a table by the marker and what follows it. Both write the label only after their tests have
 * passed, so an answer of 0 leaves the buffer untouched. A static initializer hands the row test
 * to the table grid through html_table_tab_row_test; until it has run, the grid sees no tab rows.
 */
#include "htmlimport/tab_tables.h"

#include <strings.h>

#include "htmlimport/html_tree.h"
#include "htmlimport/import_context.h"
#include "htmlimport/table_grid.h"
#include "htmlimport/tree_queries.h"

namespace {

constexpr char kMarkerSource[] = "cid:_a_tabletab";
constexpr char kMarkerAlt[] = "TableTab";

bool Named(const html_node* node, const char* name) {
    return node && node->type == HTML_START_TAG && node->element && strcasecmp(node->element, name) == 0;
}

bool IsFirstChild(const html_node* node) { return node && node->parent && node->parent->content == node; }

// A row that only spaces: no attributes, its first child an empty td.
bool IsSpacerRow(const html_node* row) {
    // Only the first td is looked at, so later cells of the row may hold content.
    return Named(row, "tr") && !row->attributes && Named(row->content, "td") && !row->content->content;
}

// The row after a spacer row when that row has children; else null.
html_node* AfterSpacer(html_node* row) {
    if (!IsSpacerRow(row)) return nullptr;
    html_node* next = row->next;
    return next && next->content ? next : nullptr;
}

html_node* FindMarker(const html_node* start) {
    // A match by src wins over a match by alt, wherever the two images stand.
    html_node* marker = FindTagWithAttributeValue(start, "img", "src", kMarkerSource);
    if (!marker) marker = FindTagWithAttributeValue(start, "img", "alt", kMarkerAlt);
    return marker;
}

bool HasText(const html_node* node) { return node->type == HTML_TEXT_NODE && node->end > node->start; }

// The first text with text after node in document order (its own subtree
// first), never leaving the subtree of within.
html_node* TextAfter(const html_node* node, const html_node* within) {
    const html_node* n = node->content;
    // A childless node is left by climbing to the nearest ancestor with a next sibling. The node
    // must lie below within, which is what stops the climb.
    if (!n) {
        while (node != within && !node->next) node = node->parent;
        if (node == within) return nullptr;
        n = node->next;
    }
    while (n) {
        if (HasText(n)) return const_cast<html_node*>(n);
        if (n->content) {
            n = n->content;
            continue;
        }
        while (n != within && !n->next) n = n->parent;
        if (n == within) return nullptr;
        n = n->next;
    }
    return nullptr;
}

void CopyLabel(html_import_context* context, const html_node* text, char* label) {
    if (label) CopyTranslatedTextNode(context, text, label, HTML_TAB_LABEL_SIZE, nullptr);
}

int HookTabRow(html_import_context* context, html_node* node) { return IsTabRow(context, node, nullptr); }

// The grid's passes ask about tab rows through their hook.
const bool kHookInstalled = (html_table_tab_row_test = HookTabRow, true);

}  // namespace

int IsTabRow(html_import_context* context, html_node* node, char* label) {
    (void)kHookInstalled;
    if (!node || !node->content) return 0;
    html_node* search = node;
    if (Named(node, "table")) {
        if (html_node* next = AfterSpacer(node->content)) search = next;
    } else if (html_node* next = AfterSpacer(node)) {
        search = next;
    }
    if (!search->content) return 0;
    const html_node* inner = FindTagRecursively(search->content, "table", nullptr, nullptr, nullptr);
    // Any earlier sibling, even a text node, rules the row out.
    if (!inner || !IsFirstChild(inner)) return 0;
    html_node* cell = inner->parent;
    // At most one div is stepped over: with td > div > div > table, cell ends at the outer div and
    // the td test fails.
    if (Named(cell, "div") && IsFirstChild(cell)) cell = cell->parent;
    if (!Named(cell, "td")) return 0;
    if (!cell->content || !FindMarker(cell->content)) return 0;
    // Searched from the row, so the label may stand in a different cell from the marker.
    const html_node* text = FindTextBelow(cell->parent, nullptr, 0);
    if (!text) return 0;
    CopyLabel(context, text, label);
    return 1;
}

int IsTableRepresentingTab(html_import_context* context, html_node* table, char* label) {
    if (!table || !table->content) return 0;
    const html_node* marker = FindMarker(table->content);
    if (!marker) return 0;
    const html_node* text = TextAfter(marker, table);
    if (!text) return 0;
    const html_node* owner = FindAncestorTag(marker, "table", nullptr);
    // When a tab table is nested in a layout table, the marker counts for the inner one only, and
    // the outer answers 0.
    if (owner && owner != table) return 0;
    CopyLabel(context, text, label);
    return 1;
}
