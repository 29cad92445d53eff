// How the import's own code reaches the parse tree's nodes, whose type is
// the parser's. The entries are those of the import's own tree
// (htmlimport/html_tree.h); code that finds an entry null treats the node as
// unknown. Tests put doubles here.
#ifndef HTMLIMPORT_HTML_NODE_ACCESS_H
#define HTMLIMPORT_HTML_NODE_ACCESS_H

#include "core/body_context.h"
#include "platform/types.h"

struct html_node;

struct html_node_access {
    html_node* (*first_child)(const html_node* node);
    html_node* (*next_sibling)(const html_node* node);
    // Non-zero for a text node.
    int (*is_text)(const html_node* node);
    // Start and end offsets of the node's text in the lexer's text buffer.
    DWORD (*text_start)(const html_node* node);
    DWORD (*text_end)(const html_node* node);
    // The node's text_record word: text records made for it ahead of the
    // walk.
    void (*set_text_record)(html_node* node, record_storage* records);
};

extern html_node_access html_node_accessors;

// True when every entry is set.
bool HtmlNodeAccessComplete(const html_node_access& access);

#endif
