/*
 * Fills the accessor table with functions that read and set the tree's own node fields, each
 * taking a null node as having no links and empty text.
 */
#include "htmlimport/html_node_access.h"

#include "htmlimport/html_tree.h"

namespace {

html_node* FirstChild(const html_node* node) { return node ? node->content : nullptr; }
html_node* NextSibling(const html_node* node) { return node ? node->next : nullptr; }
int IsText(const html_node* node) { return node && node->type == HTML_TEXT_NODE; }
DWORD TextStart(const html_node* node) { return node ? node->start : 0; }
DWORD TextEnd(const html_node* node) { return node ? node->end : 0; }
// Stores the pointer only; a list the node already held is overwritten, not freed.
void SetTextRecord(html_node* node, record_storage* records) {
    if (node) node->text_record = records;
}

}  // namespace

html_node_access html_node_accessors = {FirstChild, NextSibling, IsText, TextStart, TextEnd, SetTextRecord};

bool HtmlNodeAccessComplete(const html_node_access& access) {
    return access.first_child && access.next_sibling && access.is_text && access.text_start && access.text_end &&
           access.set_text_record;
}
