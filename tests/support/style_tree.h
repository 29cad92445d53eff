// Small parse trees for the style tests, made node by node: elements with
// their attributes under a root, and text nodes.
#ifndef TESTS_SUPPORT_STYLE_TREE_H
#define TESTS_SUPPORT_STYLE_TREE_H

#include <cstring>
#include <initializer_list>
#include <utility>

#include "htmlimport/html_tree.h"

class StyleTree {
public:
    StyleTree() : root_(NewHtmlTree()) {}
    ~StyleTree() { FreeHtmlTree(root_); }
    StyleTree(const StyleTree&) = delete;
    StyleTree& operator=(const StyleTree&) = delete;

    html_node* root() const { return root_; }

    // An element under parent (the root when null); an attribute value of
    // null is an attribute without value.
    html_node* Element(html_node* parent, const char* name,
                       std::initializer_list<std::pair<const char*, const char*>> attributes = {}) {
        html_node* node = NewHtmlNode(root_, HTML_START_TAG);
        if (!node) return nullptr;
        AppendHtmlChild(parent ? parent : root_, node);
        node->element = NewHtmlString(root_, name, std::strlen(name));
        node->tag = LookupTag(name);
        for (const auto& attribute : attributes) AddHtmlAttribute(node, attribute.first, attribute.second);
        return node;
    }
    // A text node (no text in a buffer: only its place matters).
    html_node* Text(html_node* parent) {
        html_node* node = NewHtmlNode(root_, HTML_TEXT_NODE);
        if (node) AppendHtmlChild(parent ? parent : root_, node);
        return node;
    }

private:
    html_node* root_;
};

#endif
