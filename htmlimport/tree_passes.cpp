#include "htmlimport/tree_passes.h"

#include <climits>
#include <cstdio>
#include <new>
#include <cstring>
#include <unordered_map>

#include "core/status.h"
#include "htmlimport/html_lexer.h"
#include "htmlimport/import_context.h"

namespace {

// The node after the subtree of n in document order, not leaving root.
html_node* AfterSubtree(html_node* n, const html_node* root) {
    while (n && n != root) {
        if (n->next) return n->next;
        n = n->parent;
    }
    return nullptr;
}

// Walks the tree below root in document order. step(node) returns the node
// itself to go on into its children, another node of the same sibling list
// to look at next (the one replacing node, or what follows a removed one),
// or null when node went and nothing follows it in its list.
template <typename Step>
void Walk(html_node* root, Step step) {
    if (!root) return;
    html_node* node = root->content;
    while (node) {
        html_node* parent = node->parent;
        html_node* result = step(node);
        if (result == node)
            node = node->content ? node->content : AfterSubtree(node, root);
        else if (result)
            node = result;
        else
            node = AfterSubtree(parent, root);
    }
}

bool ModelHas(const html_node* node, DWORD bits) {
    return IsHtmlElement(node) && node->tag && (node->tag->model & bits) != 0;
}

bool IsTag(const html_node* node, html_tag_id id) { return IsHtmlTag(node, id) != 0; }

// Puts the node's children in its place and drops it; returns the first of
// them, or what followed the node when it had none.
html_node* RaiseChildren(html_node* node) {
    html_node* first = node->content;
    if (!first) return DiscardElement(node);
    html_node* parent = node->parent;
    html_node* last = node->last;
    for (html_node* child = first; child; child = child->next) child->parent = parent;
    first->prev = node->prev;
    last->next = node->next;
    if (node->prev)
        node->prev->next = first;
    else if (parent)
        parent->content = first;
    if (node->next)
        node->next->prev = last;
    else if (parent)
        parent->last = last;
    node->parent = node->prev = node->next = node->content = node->last = nullptr;
    return first;
}

bool IsSingleBlank(const html_import_context* context, const html_node* node) {
    if (!node || node->type != HTML_TEXT_NODE || node->end != node->start + 1) return false;
    const html_lexer* lexer = context ? context->lexer : nullptr;
    return lexer && lexer->text && node->end <= lexer->length && lexer->text[node->start] == ' ';
}

bool HasText(const html_node* node) { return node && node->type == HTML_TEXT_NODE && node->end > node->start; }

void RemoveAttr(html_node* node, html_attr* gone) { RemoveHtmlAttribute(node, gone); }

}  // namespace

int SaturatingDecimal(const char* text) {
    if (!text) return 0;
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' || *text == '\v') text++;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; text++) {
        value = value * 10 + (*text - '0');
        if (value > (long long)INT_MAX + 1) value = (long long)INT_MAX + 1;
    }
    if (negative) return value > (long long)INT_MAX ? INT_MIN : (int)-value;
    return value > INT_MAX ? INT_MAX : (int)value;
}

void DiscardChildren(html_node* node) {
    if (!node) return;
    while (node->content) DiscardElement(node->content);
    node->content = node->last = nullptr;
}

STATUS NestedDivP(html_import_context*, html_node* root, html_source_kind) {
    Walk(root, [](html_node* node) -> html_node* {
        if (IsTag(node, TAG_DIV) && !node->attributes && IsTag(node->content, TAG_P)) return RaiseChildren(node);
        return node;
    });
    return NOERROR;
}

STATUS CleanTGROUP(html_import_context*, html_node* root, html_source_kind) {
    Walk(root, [](html_node* node) -> html_node* {
        if (ModelHas(node, CM_ROWGRP)) return RaiseChildren(node);
        return node;
    });
    return NOERROR;
}

namespace {

// A cell's or list item's last br (or a font holding only a last br); a
// blank between a br and a paragraph-starting element. True when the node
// is such a br and its blank went.
bool StripBreaksAt(const html_import_context* context, html_node* node) {
    if (IsTag(node, TAG_TD) || IsTag(node, TAG_TH)) {
        html_node* last = node->last;
        if (IsTag(last, TAG_BR)) {
            DiscardElement(last);
        } else if (IsTag(last, TAG_FONT) && IsTag(last->content, TAG_BR) && !last->content->next) {
            DiscardElement(last->content);
            DiscardElement(last);
        }
        return false;
    }
    if (IsTag(node, TAG_BR) && IsSingleBlank(context, node->next) && ModelHas(node->next->next, CM_BLOCKPARA)) {
        DiscardElement(node->next);
        return true;
    }
    if (IsTag(node, TAG_LI) && IsTag(node->last, TAG_BR)) DiscardElement(node->last);
    return false;
}

// Rows from each row to the end of its list, counted once per list so
// that a long table stays linear.
using RowsToEnd = std::unordered_map<const html_node*, long>;

// A cell's rowspan cut to the rows that follow it, or removed when it
// spans one row. 0 or 263; may throw std::bad_alloc.
STATUS CleanRowSpanAt(html_node* node, RowsToEnd& rows_to_end) {
    if (!(IsTag(node, TAG_TD) || IsTag(node, TAG_TH))) return NOERROR;
    html_attr* attr = FindHtmlAttr(node, "rowspan");
    if (!attr) return NOERROR;
    const int n = SaturatingDecimal(attr->value);
    if (n <= 1) {
        RemoveAttr(node, attr);
        return NOERROR;
    }
    html_node* row = node->parent;
    long count = 1;
    if (row && IsTag(row, TAG_TR)) {
        auto found = rows_to_end.find(row);
        if (found == rows_to_end.end()) {
            long following = 0;
            const html_node* list_parent = row->parent;
            for (html_node* r = list_parent ? list_parent->last : row; r; r = r->prev) {
                if (!IsTag(r, TAG_TR)) continue;
                following++;
                rows_to_end[r] = following;
            }
            found = rows_to_end.find(row);
        }
        if (found != rows_to_end.end()) count = found->second;
    }
    if (count >= n) return NOERROR;
    if (count >= 2) {
        char digits[24];
        snprintf(digits, sizeof digits, "%ld", count);
        char* value = NewHtmlString(node, digits, strlen(digits));
        if (!value) return STATUS_OUT_OF_MEMORY;
        attr->value = value;
        return NOERROR;
    }
    RemoveAttr(node, attr);
    return NOERROR;
}

// Row groups among the node's children give way to their rows, row
// groups among those in turn.
void RaiseRowGroups(html_node* node) {
    for (html_node* child = node->content; child;)
        child = ModelHas(child, CM_ROWGRP) ? RaiseChildren(child) : child->next;
}

}  // namespace

STATUS StripTrailingBR(html_import_context* context, html_node* root, html_source_kind) {
    Walk(root, [context](html_node* node) -> html_node* {
        // A br whose blank went: the walk goes on with what followed it.
        return StripBreaksAt(context, node) ? node->next : node;
    });
    return NOERROR;
}

STATUS CleanRowSpan(html_import_context*, html_node* root, html_source_kind) {
    RowsToEnd rows_to_end;
    STATUS status = NOERROR;
    try {
        Walk(root, [&](html_node* node) -> html_node* {
            if (status == NOERROR) status = CleanRowSpanAt(node, rows_to_end);
            return node;
        });
    } catch (const std::bad_alloc&) {
        return STATUS_OUT_OF_MEMORY;
    }
    return status;
}

STATUS CleanTablesAndBreaks(html_import_context* context, html_node* root, html_source_kind) {
    if (!root) return NOERROR;
    // Each node's children are rid of row groups before any rule reads
    // them or the walk steps onto them, so every rule sees the lists as
    // they are once all row groups went. The line-break rules read only a
    // node's own list, its children and a last font's children; the row
    // counts read whole row lists, which nothing but a row group changes.
    RowsToEnd rows_to_end;
    STATUS status = NOERROR;
    try {
        RaiseRowGroups(root);
        // A br whose blank went keeps its children from the line-break
        // rules, as their own walk goes on after it.
        const html_node* breaks_off = nullptr;
        html_node* node = root->content;
        while (node) {
            RaiseRowGroups(node);
            if (!breaks_off) {
                if ((IsTag(node, TAG_TD) || IsTag(node, TAG_TH)) && IsTag(node->last, TAG_FONT))
                    RaiseRowGroups(node->last);
                if (StripBreaksAt(context, node) && node->content) breaks_off = node;
            }
            if (status == NOERROR) status = CleanRowSpanAt(node, rows_to_end);
            if (node->content) {
                node = node->content;
                continue;
            }
            html_node* at = node;
            node = nullptr;
            for (; at && at != root; at = at->parent) {
                if (at == breaks_off) breaks_off = nullptr;
                if (at->next) {
                    node = at->next;
                    break;
                }
            }
        }
    } catch (const std::bad_alloc&) {
        return STATUS_OUT_OF_MEMORY;
    }
    return status;
}

STATUS CleanFormAndInput(html_import_context*, html_node*, html_source_kind) { return NOERROR; }

STATUS SpaceAfterSpan(html_import_context* context, html_node* root, html_source_kind) {
    html_lexer* lexer = context ? context->lexer : nullptr;
    if (!lexer || !lexer->text) return NOERROR;
    Walk(root, [&](html_node* node) -> html_node* {
        if (!(IsTag(node, TAG_SPAN) || IsTag(node, TAG_FONT))) return node;
        html_node* blank = node->next;
        html_node* first = node->content;
        if (!IsSingleBlank(context, blank) || !HasText(first)) return node;
        if (first->end > blank->start || blank->end > lexer->length) return node;
        // Texts stay in document order in the buffer: the bytes between the
        // child's text and the blank (texts inside the span) move up by one.
        const DWORD at = first->end;
        std::memmove(lexer->text + at + 1, lexer->text + at, blank->start - at);
        lexer->text[at] = ' ';
        for (html_node* n = first->next ? first->next : AfterSubtree(first, node); n;) {
            if (n->end > 0 && n->start >= at) {
                n->start++;
                n->end++;
            }
            n = n->content ? n->content : AfterSubtree(n, node);
        }
        first->end++;
        DiscardElement(blank);
        return node;
    });
    return NOERROR;
}
